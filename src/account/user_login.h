// UserLogin: the account login query ("aC") by the direct exchange.
#pragma once

#include <cstdint>
#include <optional>

#include "records/account_records.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::account {

// 1, a status byte ('X' 88), -2 to -5, -7 or -9. answer is set whenever the
// exchange completed, -7 included, and left empty on every other failure: on 'O'
// to the reply's text, number parts and values; otherwise to the password as
// passed (cut to its 16 bytes), empty parts and zeros.
ResultCode UserLogin(const transport::CoreSettings& settings, const char* user_id,
                     const char* password, std::optional<records::LoginAnswer>& answer,
                     ReplyStatus* status = nullptr);

}  // namespace brevio::account
