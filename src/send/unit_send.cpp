/*
 * Sends one message in either of two ways. The plain send hands a record builder to the shared
 * own-connection path, while the scrambled send starts the socket library itself, checks the
 * destination and runs one direct exchange, reading the status from the record afterwards.
 */
#include "send/unit_send.h"

#include "records/message_records.h"
#include "send/own_connection.h"
#include "transport/direct_exchange.h"
#include "transport/socket_library.h"

namespace brevio::send {

ResultCode UnitSend(const transport::CoreSettings& settings, const records::MessageFields& fields,
                    ReplyStatus* status) {
  return SendOverOwnConnection(
      settings, fields, "SMS",
      [](const records::MessageFields& message, const char*) {
        // The lambda must capture nothing, or it would not convert to the plain function pointer
        // expected here.
        return records::BuildUnitRecord(message);
      },
      "", status);
}

ResultCode UnitSendSecret(const transport::CoreSettings& settings,
                          const records::MessageFields& fields, ReplyStatus* status) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  if (!DestinationAcceptable(fields.dest)) return BREVIO_DIRECT_BAD_INPUT;
  records::GatewayRecord record =
      records::BuildSecretRecord(fields, std::nullopt, *settings.scramble_table);
  if (const ResultCode exchanged = transport::ExchangeSingleRecord(settings, record);
      exchanged != BREVIO_OK) {
    return exchanged;
  }
  // Noted before the completion step, so the caller gets the status byte whatever code that step
  // returns.
  Note(status, records::StatusOf(record));
  return transport::CompleteDirectCall(library, records::StatusOf(record));
}

}  // namespace brevio::send
