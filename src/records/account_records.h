// The account queries: "JC" asks for the balance, "aC" logs an account in. Both use
// the common layout and fill only a few of its fields; their replies carry answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/gateway_record.h"

namespace brevio::records {

// "JC": user_id, user_code and the query code's low byte in status.
GatewayRecord BuildCashQuery(const char* user_id, const char* user_code, std::int32_t query_code);

// "aC": user_id and password.
GatewayRecord BuildLoginQuery(const char* user_id, const char* password);

// What an "aC" reply with status 'O' answers: the 16-byte text at the password
// position, the three 4-byte number parts, and the two values.
struct LoginAnswer {
  std::string_view text;
  std::string_view no1, no2, no3;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};

LoginAnswer ReadLoginAnswer(const GatewayRecord& reply);

}  // namespace brevio::records
