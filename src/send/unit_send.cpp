#include "send/unit_send.h"

#include "records/message_records.h"
#include "send/own_connection.h"
#include "transport/direct_exchange.h"
#include "transport/socket_library.h"
#include "transport/transfer_log.h"

namespace brevio::send {

ResultCode UnitSend(const transport::Settings& settings, const records::MessageFields& fields) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_STARTUP_FAILED;
  records::GatewayRecord record = records::BuildUnitRecord(fields);
  const ResultCode result = SendToDestination(settings, fields.dest, record);
  transport::AppendTransferLog(settings, "[SMS] nMember=[%ld] CALL=[%s%s%s] nRet=[%d] \n",
                               static_cast<long>(fields.member_no), fields.dest.first,
                               fields.dest.second, fields.dest.third, result);
  return result;
}

ResultCode UnitSendSecret(const transport::Settings& settings,
                          const records::MessageFields& fields) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  if (!DestinationAcceptable(fields.dest)) return BREVIO_DIRECT_BAD_INPUT;
  records::GatewayRecord record = records::BuildSecretRecord(fields);
  if (const ResultCode exchanged = transport::ExchangeSingleRecord(settings, record);
      exchanged != BREVIO_OK) {
    return exchanged;
  }
  return transport::CompleteDirectCall(library, records::StatusOf(record));
}

}  // namespace brevio::send
