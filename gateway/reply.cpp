#include "reply.h"

#include <algorithm>

#include "records/field.h"
#include "records/record_layout.h"

namespace brevio::gateway {

using namespace records;

bool HasReplyValues(RequestKind kind) {
  return kind != RequestKind::url_unit && kind != RequestKind::url_batch &&
         kind != RequestKind::short_form;
}

Bytes BuildReply(std::span<const std::uint8_t> request, RequestKind kind, const Answer& answer) {
  Bytes reply(request.begin(), request.end());
  if (kind == RequestKind::short_form) {
    reply[short_form::status] = answer.status;
    return reply;
  }
  std::fill_n(reply.begin() + common::password.offset, common::password.width, 0);
  reply[common::status] = answer.status;
  if (answer.values && HasReplyValues(kind)) {
    WriteReplyValues(reply, *answer.values);
  }
  if (answer.login != nullptr) {
    WriteText(reply, common::password, answer.login->text.view());
    for (const TextField* part : {&common::dest_no1, &common::dest_no2, &common::dest_no3}) {
      std::fill_n(reply.begin() + part->offset, part->width, 0);
    }
    WriteText(reply, common::dest_no1, answer.login->no1.view());
    WriteText(reply, common::dest_no2, answer.login->no2.view());
    WriteText(reply, common::dest_no3, answer.login->no3.view());
  }
  return reply;
}

Bytes BuildClosingRecord(RequestKind sequence_kind, ReplyValues values) {
  Bytes record(kGatewayRecordSize, 0);
  WriteBytes(record, common::kind, KindName(sequence_kind));
  record[common::status] = 'O';
  WriteReplyValues(record, values);
  return record;
}

}  // namespace brevio::gateway
