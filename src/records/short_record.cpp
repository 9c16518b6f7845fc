#include "records/short_record.h"

#include "records/content_scrambler.h"

namespace brevio::records {
namespace {

using namespace short_form;

// Bytes 0 to 51 less the name, alike in both forms; status stays 0 in a request.
ShortRecord StartShort(const MessageFields& fields) {
  ShortRecord record{};
  WriteText(record, dest_no1, fields.dest.first);
  WriteText(record, dest_no2, fields.dest.second);
  WriteText(record, dest_no3, fields.dest.third);
  WriteText(record, sender_no1, fields.sender.first);
  WriteText(record, sender_no2, fields.sender.second);
  WriteText(record, sender_no3, fields.sender.third);
  WriteInt(record, member_no, fields.member_no);
  return record;
}

}  // namespace

ShortRecord BuildShortRecord(const MessageFields& fields) {
  ShortRecord record = StartShort(fields);
  WriteText(record, dest_name, fields.dest_name);
  WriteText(record, message, fields.message);
  WriteText(record, reserve_date, fields.reserve_date);
  WriteText(record, reserve_time, fields.reserve_time);
  return record;
}

ShortRecord BuildSecretShortRecord(const MessageFields& fields, const ScrambleTable& table) {
  ShortRecord record = StartShort(fields);
  ScrambleBuffer scrambled;
  WriteBytes(record, dest_name, ScrambleName(fields.dest_name, dest_name.width, scrambled, table));
  WriteInt(record, secret_flag, 1);
  WriteBytes(record, secret_message, ScrambleMessage(fields.message, scrambled, table));
  record[secret_mark] = '1';
  WriteText(record, secret_reserve_date, fields.reserve_date);
  WriteText(record, secret_reserve_time, fields.reserve_time);
  return record;
}

}  // namespace brevio::records
