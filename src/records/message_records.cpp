#include "records/message_records.h"

#include <cstdio>
#include <string_view>

#include "records/content_scrambler.h"

namespace brevio::records {
namespace {

using namespace common;

// The decimal text of seq_count, as "%ld" writes it.
struct DecimalText {
  char digits[16];
  std::string_view view() const { return digits; }
};

DecimalText Decimal(std::int32_t value) {
  DecimalText text{};
  std::snprintf(text.digits, sizeof text.digits, "%ld", static_cast<long>(value));
  return text;
}

// Every field the four kinds fill alike; message and name are left to the kind.
GatewayRecord StartMessage(RecordKind record_kind, const MessageFields& fields) {
  GatewayRecord record{};
  WriteBytes(record, kind, KindCodeOf(record_kind));
  WriteText(record, user_id, fields.account.user_id);
  WriteText(record, password, fields.account.password);
  WriteText(record, user_code, fields.account.user_code);
  WriteText(record, user_extra, fields.account.user_extra);
  record[status] = ReservationStatus(fields.reserve_date);
  WriteText(record, dest_no1, fields.dest.first);
  WriteText(record, dest_no2, fields.dest.second);
  WriteText(record, dest_no3, fields.dest.third);
  WriteText(record, reserve_date, fields.reserve_date);
  WriteText(record, reserve_time, fields.reserve_time);
  WriteText(record, sender_no1, fields.sender.first);
  WriteText(record, sender_no2, fields.sender.second);
  WriteText(record, sender_no3, fields.sender.third);
  return record;
}

GatewayRecord StartPlainMessage(RecordKind record_kind, const MessageFields& fields) {
  GatewayRecord record = StartMessage(record_kind, fields);
  WriteText(record, message, fields.message);
  WriteText(record, dest_name, fields.dest_name);
  return record;
}

}  // namespace

GatewayRecord BuildHeldRecord(const MessageFields& fields, std::int32_t seq_count) {
  GatewayRecord record = StartPlainMessage(RecordKind::held, fields);
  WriteInt(record, member_no, fields.member_no);
  WriteBytes(record, held_aux_text, Decimal(seq_count).view());
  return record;
}

GatewayRecord BuildUnitRecord(const MessageFields& fields) {
  GatewayRecord record = StartPlainMessage(RecordKind::unit, fields);
  WriteInt(record, member_no, fields.member_no);
  return record;
}

GatewayRecord BuildBatchRecord(const MessageFields& fields) {
  GatewayRecord record = StartPlainMessage(RecordKind::batch, fields);
  WriteInt(record, batch_member_no, fields.member_no);
  return record;
}

bool FitsSecretAuxText(std::int32_t seq_count) {
  return Decimal(seq_count).view().size() <= secret_aux_text.capacity;
}

GatewayRecord BuildSecretRecord(const MessageFields& fields, std::optional<std::int32_t> seq_count,
                                const ScrambleTable& table) {
  GatewayRecord record = StartMessage(RecordKind::secret, fields);
  ScrambleBuffer scrambled;
  WriteBytes(record, message, ScrambleMessage(fields.message, scrambled, table));
  WriteBytes(record, dest_name, ScrambleName(fields.dest_name, dest_name.width, scrambled, table));
  WriteInt(record, member_no, fields.member_no);
  WriteInt(record, secret_flag, 1);
  record[secret_mark] = '1';
  if (seq_count) WriteBytes(record, secret_aux_text, Decimal(*seq_count).view());
  return record;
}

}  // namespace brevio::records
