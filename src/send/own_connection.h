// One record over a held-style connection of the call's own: the primary gateway
// host, else the secondary one; closed again on every path.
#pragma once

#include "records/gateway_record.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::send {

// 21 when neither host answers, 22 or 23 when the request or the reply does not
// pass whole, else the reply's status mapped ('O' 1, 'X' 99). The reply is left
// in record, and its status byte in *status when one arrived whole.
ResultCode ExchangeOverOwnConnection(const transport::CoreSettings& settings,
                                     records::GatewayRecord& record, ReplyStatus* status = nullptr);

// 80 without connecting when the destination is not acceptable, else as
// ExchangeOverOwnConnection: the shared path of SMSUnitSend and URLUnitSend.
ResultCode SendToDestination(const transport::CoreSettings& settings,
                             const records::NumberParts& dest, records::GatewayRecord& record,
                             ReplyStatus* status = nullptr);

// SMSUnitSend and URLUnitSend: starts the socket library (-99 when it cannot),
// sends the record that build makes from fields as SendToDestination does, and
// appends "[<tag>] nMember=[..] CALL=[..] nRet=[..] " on every path after start-up.
ResultCode SendOverOwnConnection(const transport::CoreSettings& settings,
                                 const records::MessageFields& fields, const char* tag,
                                 records::GatewayRecord (*build)(const records::MessageFields&,
                                                                 const char* url),
                                 const char* url = "", ReplyStatus* status = nullptr);

// Every destination part is filled and does not begin with a blank. Only the
// first byte is looked at: an inner blank or a leading tab passes.
bool DestinationAcceptable(const records::NumberParts& dest);

}  // namespace brevio::send
