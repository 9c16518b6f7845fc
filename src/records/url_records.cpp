#include "records/url_records.h"

namespace brevio::records {
namespace {

GatewayRecord BuildUrlRecord(RecordKind record_kind, const TextField& message_field,
                             const TextField& url_field, const MessageFields& fields,
                             const char* url) {
  GatewayRecord record{};
  WriteBytes(record, common::kind, KindCodeOf(record_kind));
  WriteText(record, common::user_id, fields.account.user_id);
  WriteText(record, common::password, fields.account.password);
  WriteText(record, common::user_code, fields.account.user_code);
  WriteText(record, common::user_extra, fields.account.user_extra);
  record[common::status] = ReservationStatus(fields.reserve_date);
  WriteText(record, common::dest_no1, fields.dest.first);
  WriteText(record, common::dest_no2, fields.dest.second);
  WriteText(record, common::dest_no3, fields.dest.third);
  WriteText(record, message_field, fields.message);
  WriteText(record, url_field, url);
  WriteText(record, url_layout::reserve_date, fields.reserve_date);
  WriteText(record, url_layout::reserve_time, fields.reserve_time);
  WriteText(record, url_layout::sender_no1, fields.sender.first);
  WriteText(record, url_layout::sender_no2, fields.sender.second);
  WriteText(record, url_layout::sender_no3, fields.sender.third);
  WriteText(record, url_layout::dest_name, fields.dest_name);
  WriteInt(record, url_layout::member_no, fields.member_no);
  return record;
}

}  // namespace

GatewayRecord BuildUrlUnitRecord(const MessageFields& fields, const char* url) {
  return BuildUrlRecord(RecordKind::url_unit, url_layout::unit_message, url_layout::unit_url,
                        fields, url);
}

GatewayRecord BuildUrlBatchRecord(const MessageFields& fields, const char* url) {
  return BuildUrlRecord(RecordKind::url_batch, url_layout::batch_message, url_layout::batch_url,
                        fields, url);
}

}  // namespace brevio::records
