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

template <typename Record>
bool SendRecord(const transport::CoreSettings& settings, std::int32_t connection, Record& record) {
  const int size = static_cast<int>(record.size());
  return SendAll(*settings.sockets, connection, record.data(), size,
                 transport::HeldLimits(settings)) == size;
}

// 23 for a reply that did not arrive whole, else the reply's status mapped.
template <typename Record>
ResultCode ReplyResult(const Record& record, bool whole, ReplyStatus* status) {
  if (!whole) return BREVIO_RECEIVE_INCOMPLETE;
  Note(status, records::StatusOf(record));
  return HeldResult(records::StatusOf(record));
}

}  // namespace

HeldRequest BuildHeldRequest(const transport::CoreSettings& settings, std::int32_t seq_count,
                             std::int32_t seq_no, const records::MessageFields& fields,
                             Content content) {
  const bool scrambled = content == Content::scrambled;
  HeldRequest request;
  request.full = seq_no == 1;
  if (request.full) {
    if (scrambled && !records::FitsSecretAuxText(seq_count)) {
      request.unsendable = true;  // "QX" has no room for it: nothing is sent
    } else {
      request.buffer = scrambled
                           ? records::BuildSecretRecord(fields, seq_count, *settings.scramble_table)
                           : records::BuildHeldRecord(fields, seq_count);
    }
  } else {
    request.short_form = scrambled
                             ? records::BuildSecretShortRecord(fields, *settings.scramble_table)
                             : records::BuildShortRecord(fields);
  }
  return request;
}

bool SendHeldRequest(const transport::CoreSettings& settings, std::int32_t connection,
                     HeldRequest& request) {
  if (request.unsendable) return false;
  return request.full ? SendRecord(settings, connection, request.buffer)
                      : SendRecord(settings, connection, request.short_form);
}

std::span<std::uint8_t> ClearedReply(HeldRequest& request) {
  if (request.full) {
    request.buffer.fill(0);
    return request.buffer;
  }
  request.short_form.fill(0);
  return request.short_form;
}

ResultCode HeldReplyResult(const HeldRequest& request, bool whole, ReplyStatus* status) {
  return request.full ? ReplyResult(request.buffer, whole, status)
                      : ReplyResult(request.short_form, whole, status);
}

// The reply of the request's size, received into its cleared buffer.
ResultCode ReceiveHeldReply(const transport::CoreSettings& settings, std::int32_t connection,
                            HeldRequest& request, ReplyStatus* status) {
  const std::span<std::uint8_t> reply = ClearedReply(request);
  const int size = static_cast<int>(reply.size());
  return HeldReplyResult(request,
                         ReceiveAll(*settings.sockets, connection, reply.data(), size,
                                    transport::HeldLimits(settings)) == size,
                         status);
}

// The closing record ends a sequence whatever became of its last message; what
// arrives of it overwrites the buffer from its start.
bool ReceiveClosingRecord(const transport::CoreSettings& settings, std::int32_t connection,
                          HeldRequest& request) {
  const int size = static_cast<int>(request.buffer.size());
  return ReceiveAll(*settings.sockets, connection, request.buffer.data(), size,
                    transport::HeldLimits(settings)) == size;
}

void FinishHeldSend(const transport::CoreSettings& settings, ResultCode result,
                    const records::NumberParts& dest, const HeldRequest& request,
                    ReplyValues& values) {
  transport::AppendTransferLog(settings, "nRet=[%d] CALL=[%s%s%s] \n", result, dest.first,
                               dest.second, dest.third);
  values = records::ReadReplyValues(request.buffer);
}

ResultCode SendOverConnection(const transport::CoreSettings& settings, std::int32_t connection,
                              std::int32_t seq_count, std::int32_t seq_no,
                              const records::MessageFields& fields, Content content,
                              ReplyValues& values, ReplyStatus* status, bool* closed) {
  HeldRequest request = BuildHeldRequest(settings, seq_count, seq_no, fields, content);
  const ResultCode result = SendHeldRequest(settings, connection, request)
                                ? ReceiveHeldReply(settings, connection, request, status)
                                : BREVIO_SEND_INCOMPLETE;
  const bool closing = seq_count == seq_no && ReceiveClosingRecord(settings, connection, request);
  if (closed != nullptr) *closed = closing;
  FinishHeldSend(settings, result, fields.dest, request, values);
  return result;
}

}  // namespace brevio::send
