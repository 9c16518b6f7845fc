// URLUnitSend: one message that carries a URL, over a connection of its own.
#pragma once

#include "records/gateway_record.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::send {

// "IC" over a held-style connection: 1, 99, 80, 21, 22, 23, -99 or a status byte.
// Appends "[URL] nMember=[..] CALL=[..] nRet=[..] " on every path after start-up.
ResultCode UrlUnitSend(const transport::CoreSettings& settings,
                       const records::MessageFields& fields, const char* url,
                       ReplyStatus* status = nullptr);

}  // namespace brevio::send
