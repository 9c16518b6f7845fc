#include "send/held_send.h"

#include "records/message_records.h"
#include "records/short_record.h"
#include "transport/held_connection.h"
#include "transport/transfer_log.h"

namespace brevio::send {
namespace {

using records::GatewayRecord;
using transport::ReceiveAll;
using transport::SendAll;

// Sends the request and receives the reply of the same size into the cleared
// buffer: 22, 23, or the reply's status mapped.
template <typename Record>
ResultCode Exchange(const transport::Settings& settings, std::int32_t connection, Record& record,
                    ReplyStatus* status) {
  const transport::SocketPlatform& sockets = *settings.sockets;
  const transport::TransferLimits limits = transport::HeldLimits(settings);
  const int size = static_cast<int>(record.size());
  if (SendAll(sockets, connection, record.data(), size, limits) != size) {
    return BREVIO_SEND_INCOMPLETE;
  }
  record.fill(0);
  if (ReceiveAll(sockets, connection, record.data(), size, limits) != size) {
    return BREVIO_RECEIVE_INCOMPLETE;
  }
  Note(status, records::StatusOf(record));
  return HeldResult(records::StatusOf(record));
}

}  // namespace

ResultCode SendOverConnection(const transport::Settings& settings, std::int32_t connection,
                              std::int32_t seq_count, std::int32_t seq_no,
                              const records::MessageFields& fields, Content content,
                              ReplyValues& values, ReplyStatus* status) {
  const bool scrambled = content == Content::scrambled;
  // Receives the full form's reply and the closing record; all zero otherwise.
  GatewayRecord buffer{};
  ResultCode result;
  if (seq_no == 1) {
    if (scrambled && !records::FitsSecretAuxText(seq_count)) {
      result = BREVIO_SEND_INCOMPLETE;  // "QX" has no room for it: nothing is sent
    } else {
      buffer = scrambled ? records::BuildSecretRecord(fields, seq_count, *settings.scramble_table)
                         : records::BuildHeldRecord(fields, seq_count);
      result = Exchange(settings, connection, buffer, status);
    }
  } else {
    records::ShortRecord request =
        scrambled ? records::BuildSecretShortRecord(fields, *settings.scramble_table)
                  : records::BuildShortRecord(fields);
    result = Exchange(settings, connection, request, status);
  }

  // The closing record ends a sequence whatever became of this message; what
  // arrives of it overwrites the buffer from its start.
  if (seq_count == seq_no) {
    ReceiveAll(*settings.sockets, connection, buffer.data(), static_cast<int>(buffer.size()),
               transport::HeldLimits(settings));
  }

  transport::AppendTransferLog(settings, "nRet=[%d] CALL=[%s%s%s] \n", result, fields.dest.first,
                               fields.dest.second, fields.dest.third);
  values = records::ReadReplyValues(buffer);
  return result;
}

}  // namespace brevio::send
