// SMSConnect, SMSClose, SMSSend and SMSSendSecret.
#include "brevio.h"
#include "exports/export_boundary.h"
#include "exports/message_fields.h"
#include "send/held_send.h"
#include "transport/held_session.h"

namespace {

using namespace brevio;
using exports::HeldFields;

ResultCode HeldSend(send::Content content, std::int32_t connection, std::int32_t seq_count,
                    std::int32_t seq_no, const records::MessageFields& fields,
                    std::int32_t* value1_out, std::int32_t* value2_out) {
  send::ReplyValues values;
  const ResultCode result = send::SendOverConnection(transport::BuiltinSettings(), connection,
                                                     seq_count, seq_no, fields, content, values);
  exports::Put(value1_out, values.value1);
  exports::Put(value2_out, values.value2);
  return result;
}

}  // namespace

BREVIO_EXPORT int32_t BREVIO_CALL SMSConnect(int32_t* connection) {
  if (connection == nullptr) return BREVIO_STARTUP_FAILED;
  return exports::Guarded(ExportFamily::connect, [&] {
    return transport::OpenHeldConnection(transport::BuiltinSettings(), *connection);
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL SMSClose(int32_t connection) {
  return exports::Guarded(ExportFamily::close, [&] {
    return transport::CloseHeldConnection(transport::BuiltinSettings(), connection);
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL SMSSend(
    int32_t connection, int32_t seq_count, int32_t seq_no, int32_t nMember, const char* user_id,
    const char* password, const char* user_code, const char* user_extra, const char* dest_no1,
    const char* dest_no2, const char* dest_no3, const char* dest_name, const char* sender_no1,
    const char* sender_no2, const char* sender_no3, const char* message, const char* reserve_date,
    const char* reserve_time, int32_t* value1_out, int32_t* value2_out) {
  return exports::Guarded(ExportFamily::held, [&] {
    return HeldSend(send::Content::plain, connection, seq_count, seq_no,
                    HeldFields(nMember, user_id, password, user_code, user_extra, dest_no1,
                               dest_no2, dest_no3, dest_name, sender_no1, sender_no2, sender_no3,
                               message, reserve_date, reserve_time),
                    value1_out, value2_out);
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL SMSSendSecret(
    int32_t connection, int32_t seq_count, int32_t seq_no, int32_t nMember, const char* user_id,
    const char* password, const char* user_code, const char* user_extra, const char* dest_no1,
    const char* dest_no2, const char* dest_no3, const char* dest_name, const char* sender_no1,
    const char* sender_no2, const char* sender_no3, const char* message, const char* reserve_date,
    const char* reserve_time, int32_t* value1_out, int32_t* value2_out) {
  return exports::Guarded(ExportFamily::held, [&] {
    return HeldSend(send::Content::scrambled, connection, seq_count, seq_no,
                    HeldFields(nMember, user_id, password, user_code, user_extra, dest_no1,
                               dest_no2, dest_no3, dest_name, sender_no1, sender_no2, sender_no3,
                               message, reserve_date, reserve_time),
                    value1_out, value2_out);
  });
}
