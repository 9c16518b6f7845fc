// The account queries: "JC" asks for the balance, "aC" logs an account in. Both use
// the common layout and fill only a few of its fields; their replies carry answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/gateway_record.h"

namespace brevio::records {

// "JC": user_id, user_code and the query code's low byte in status.
GatewayRecord BuildCashQuery(const char* user_id, const char* user_code, std::int32_t query_code);

// "aC": user_id and password.
GatewayRecord BuildLoginQuery(const char* user_id, const char* password);

// The text of a reply field of Width bytes, with the zero byte after it: what
// the caller's out-buffer receives.
template <std::size_t Width>
class FieldText {
 public:
  static constexpr std::size_t kSize = Width + 1;

  FieldText() = default;
  // The first Width bytes of value, as they are; cutting at a character boundary
  // is the caller's.
  explicit FieldText(std::string_view value) {
    const std::size_t length = value.size() < Width ? value.size() : Width;
    value.copy(bytes_.data(), length);
  }

  std::string_view view() const { return bytes_.data(); }
  // The text and its zero byte: kSize bytes at most.
  const char* c_str() const { return bytes_.data(); }

 private:
  std::array<char, kSize> bytes_{};
};

// What an "aC" reply with status 'O' answers: the 16-byte text at the password
// position, the three 4-byte number parts, and the two values.
struct LoginAnswer {
  FieldText<common::password.width> text;
  FieldText<common::dest_no1.width> no1, no2, no3;
  ReplyValues values;
};

static_assert(decltype(LoginAnswer::text)::kSize == limits::login_text_size);
static_assert(decltype(LoginAnswer::no1)::kSize == limits::login_number_size);

LoginAnswer ReadLoginAnswer(const GatewayRecord& reply);

}  // namespace brevio::records
