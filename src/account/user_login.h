// UserLogin: the account login query ("aC") by the direct exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transport/result_code.h"
#include "transport/settings.h"

namespace brevio::account {

// What the caller's out-parameters receive once the exchange completed: on 'O' the
// reply's text, number parts and values; otherwise the password as passed (cut to
// its 16 bytes), empty parts and zeros.
struct LoginOutputs {
  std::string text;
  std::string no1, no2, no3;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};

// 1, a status byte ('X' 88), -2 to -5, -7 or -9. outputs is set whenever the
// exchange completed, -7 included, and left empty on every other failure.
ResultCode UserLogin(const transport::Settings& settings, const char* user_id, const char* password,
                     std::optional<LoginOutputs>& outputs);

}  // namespace brevio::account
