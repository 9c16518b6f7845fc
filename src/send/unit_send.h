// SMSUnitSend and SMSUnitSendSecret: one message without a connection from the
// caller. The plain one holds a connection of its own and logs; the scrambled one
// goes by the direct exchange and reports on the error stream instead.
#pragma once

#include "records/gateway_record.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::send {

// "bC" over a held-style connection: 1, 99, 80, 21, 22, 23, -99 or a status byte.
// Appends "[SMS] nMember=[..] CALL=[..] nRet=[..] " on every path after start-up.
// Each single send puts the reply's status byte in *status when one arrived.
ResultCode UnitSend(const transport::CoreSettings& settings, const records::MessageFields& fields,
                    ReplyStatus* status = nullptr);

// "QX" by the direct exchange: 1, -1, -2 to -5, -7, -9 or a status byte ('X' 88).
ResultCode UnitSendSecret(const transport::CoreSettings& settings,
                          const records::MessageFields& fields, ReplyStatus* status = nullptr);

}  // namespace brevio::send
