// The exports' parameter lists turned into the fields of a message request. The
// held sends and the single sends take the same values in different orders.
#pragma once

#include <cstdint>

#include "exports/export_boundary.h"
#include "records/gateway_record.h"

namespace brevio::exports {

// SMSSend and SMSSendSecret: the recipient comes before the sender.
inline records::MessageFields HeldFields(
    std::int32_t nMember, const char* user_id, const char* password, const char* user_code,
    const char* user_extra, const char* dest_no1, const char* dest_no2, const char* dest_no3,
    const char* dest_name, const char* sender_no1, const char* sender_no2, const char* sender_no3,
    const char* message, const char* reserve_date, const char* reserve_time) {
  records::MessageFields fields;
  fields.account = {Text(user_id), Text(password), Text(user_code), Text(user_extra)};
  fields.dest = {Text(dest_no1), Text(dest_no2), Text(dest_no3)};
  fields.sender = {Text(sender_no1), Text(sender_no2), Text(sender_no3)};
  fields.dest_name = Text(dest_name);
  fields.message = Text(message);
  fields.reserve_date = Text(reserve_date);
  fields.reserve_time = Text(reserve_time);
  fields.member_no = nMember;
  return fields;
}

// SMSUnitSend, SMSUnitSendSecret and URLUnitSend: the sender comes first.
inline records::MessageFields UnitFields(
    const char* user_id, const char* password, const char* user_code, const char* user_extra,
    const char* sender_no1, const char* sender_no2, const char* sender_no3, const char* dest_name,
    const char* dest_no1, const char* dest_no2, const char* dest_no3, const char* message,
    const char* reserve_date, const char* reserve_time, std::int32_t nMember) {
  return HeldFields(nMember, user_id, password, user_code, user_extra, dest_no1, dest_no2, dest_no3,
                    dest_name, sender_no1, sender_no2, sender_no3, message, reserve_date,
                    reserve_time);
}

}  // namespace brevio::exports
