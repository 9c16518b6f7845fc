/*
 * Carries one gateway record over a connection opened for that call alone and turns the outcome
 * into a result code. The outermost function starts the socket library, builds the record and logs
 * the result; between those steps it goes through the destination check to the exchange itself.
 * Request and reply share one record buffer, so the request's bytes cannot be relied on
 * afterwards.
 */
#include "send/own_connection.h"

#include "transport/held_connection.h"
#include "transport/socket_library.h"
#include "transport/transfer_log.h"

namespace brevio::send {
namespace {

bool PartAcceptable(const char* part) { return part[0] != '\0' && part[0] != ' '; }

}  // namespace

bool DestinationAcceptable(const records::NumberParts& dest) {
  return PartAcceptable(dest.first) && PartAcceptable(dest.second) && PartAcceptable(dest.third);
}

ResultCode ExchangeOverOwnConnection(const transport::CoreSettings& settings,
                                     records::GatewayRecord& record, ReplyStatus* status) {
  using namespace transport;
  const SocketHandle socket = ConnectEitherHost(settings);
  if (socket == kNoSocket) return BREVIO_NO_GATEWAY;

  // The reply is received into the same bytes, so it has to be exactly as long as the request; a
  // shorter one counts as incomplete.
  const int size = static_cast<int>(record.size());
  const TransferLimits limits = HeldLimits(settings);
  ResultCode result;
  if (SendAll(*settings.sockets, socket, record.data(), size, limits) != size) {
    result = BREVIO_SEND_INCOMPLETE;
  } else if (ReceiveAll(*settings.sockets, socket, record.data(), size, limits) != size) {
    result = BREVIO_RECEIVE_INCOMPLETE;
  } else {
    Note(status, records::StatusOf(record));
    result = HeldResult(records::StatusOf(record));
  }
  // All three branches above end here, so a connected socket is closed once; an early return among
  // them would leak it.
  CloseGatewaySocket(*settings.sockets, socket);
  return result;
}

ResultCode SendToDestination(const transport::CoreSettings& settings,
                             const records::NumberParts& dest, records::GatewayRecord& record,
                             ReplyStatus* status) {
  if (!DestinationAcceptable(dest)) return BREVIO_BAD_DESTINATION;
  return ExchangeOverOwnConnection(settings, record, status);
}

ResultCode SendOverOwnConnection(const transport::CoreSettings& settings,
                                 const records::MessageFields& fields, const char* tag,
                                 records::GatewayRecord (*build)(const records::MessageFields&,
                                                                 const char* url),
                                 const char* url, ReplyStatus* status) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_STARTUP_FAILED;
  records::GatewayRecord record = build(fields, url);
  const ResultCode result = SendToDestination(settings, fields.dest, record, status);
  // The number is taken from fields because record may hold the reply by now. Parts 010, 1234 and
  // 5678 are logged as CALL=[01012345678].
  transport::AppendTransferLog(settings, "[%s] nMember=[%ld] CALL=[%s%s%s] nRet=[%d] \n", tag,
                               static_cast<long>(fields.member_no), fields.dest.first,
                               fields.dest.second, fields.dest.third, result);
  return result;
}

}  // namespace brevio::send
