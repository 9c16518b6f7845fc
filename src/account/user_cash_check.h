// UserCashCheck: the account balance query ("JC") by the direct exchange.
#pragma once

#include <cstdint>
#include <optional>

#include "records/gateway_record.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::account {

// 1, a status byte ('X' 88), -2 to -5, -7 or -9. balance is set whenever the
// exchange completed (the reply's values on 'O', else zeros), -7 included.
ResultCode UserCashCheck(const transport::CoreSettings& settings, const char* user_id,
                         const char* user_code, std::int32_t query_code,
                         std::optional<records::ReplyValues>& balance,
                         ReplyStatus* status = nullptr);

}  // namespace brevio::account
