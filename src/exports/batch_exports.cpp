// SMSBatchSend, SMSBatchSendEx, SMSBatchSendSecret and URLBatchSend.
#include "brevio.h"
#include "exports/export_boundary.h"
#include "send/batch_send.h"

namespace {

using namespace brevio;
using exports::Text;

// The fields that every entry's record shares; the list file gives the rest.
records::MessageFields CallFields(const char* user_id, const char* password, const char* user_code,
                                  const char* user_extra, const char* sender_no1,
                                  const char* sender_no2, const char* sender_no3,
                                  const char* reserve_date, const char* reserve_time,
                                  std::int32_t nMember) {
  records::MessageFields fields;
  fields.account = {Text(user_id), Text(password), Text(user_code), Text(user_extra)};
  fields.sender = {Text(sender_no1), Text(sender_no2), Text(sender_no3)};
  fields.reserve_date = Text(reserve_date);
  fields.reserve_time = Text(reserve_time);
  fields.member_no = nMember;
  return fields;
}

}  // namespace

BREVIO_EXPORT int32_t BREVIO_CALL SMSBatchSend(const char* user_id, const char* password,
                                               const char* user_code, const char* user_extra,
                                               const char* sender_no1, const char* sender_no2,
                                               const char* sender_no3, const char* list_path,
                                               const char* reserve_date, const char* reserve_time,
                                               int32_t nMember) {
  return exports::Guarded(ExportFamily::list, [&] {
    return send::BatchSend(transport::BuiltinSettings(), Text(list_path),
                           CallFields(user_id, password, user_code, user_extra, sender_no1,
                                      sender_no2, sender_no3, reserve_date, reserve_time, nMember));
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL SMSBatchSendEx(const char* user_id, const char* password,
                                                 const char* user_code, const char* user_extra,
                                                 const char* sender_no1, const char* sender_no2,
                                                 const char* sender_no3, const char* list_path,
                                                 const char* reserve_date, const char* reserve_time,
                                                 int32_t nMember) {
  return exports::Guarded(ExportFamily::list, [&] {
    return send::BatchSendEx(
        transport::BuiltinSettings(), Text(list_path),
        CallFields(user_id, password, user_code, user_extra, sender_no1, sender_no2, sender_no3,
                   reserve_date, reserve_time, nMember));
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL SMSBatchSendSecret(const char* user_id, const char* password,
                                                     const char* user_code, const char* user_extra,
                                                     const char* sender_no1, const char* sender_no2,
                                                     const char* sender_no3, const char* list_path,
                                                     const char* reserve_date,
                                                     const char* reserve_time, int32_t nMember) {
  return exports::Guarded(ExportFamily::list, [&] {
    return send::BatchSendSecret(
        transport::BuiltinSettings(), Text(list_path),
        CallFields(user_id, password, user_code, user_extra, sender_no1, sender_no2, sender_no3,
                   reserve_date, reserve_time, nMember));
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL URLBatchSend(const char* user_id, const char* password,
                                               const char* user_code, const char* user_extra,
                                               const char* sender_no1, const char* sender_no2,
                                               const char* sender_no3, const char* list_path,
                                               const char* reserve_date, const char* reserve_time,
                                               int32_t nMember, const char* url) {
  return exports::Guarded(ExportFamily::list, [&] {
    return send::UrlBatchSend(
        transport::BuiltinSettings(), Text(list_path),
        CallFields(user_id, password, user_code, user_extra, sender_no1, sender_no2, sender_no3,
                   reserve_date, reserve_time, nMember),
        Text(url));
  });
}
