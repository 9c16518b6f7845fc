// URLUnitSend.
#include "brevio.h"
#include "exports/export_boundary.h"
#include "exports/message_fields.h"
#include "send/url_send.h"

using namespace brevio;

BREVIO_EXPORT int32_t BREVIO_CALL URLUnitSend(
    const char* user_id, const char* password, const char* user_code, const char* user_extra,
    const char* sender_no1, const char* sender_no2, const char* sender_no3, const char* dest_name,
    const char* dest_no1, const char* dest_no2, const char* dest_no3, const char* message,
    const char* reserve_date, const char* reserve_time, int32_t nMember, const char* url) {
  return exports::Guarded(ExportFamily::unit, [&] {
    return send::UrlUnitSend(
        transport::BuiltinSettings(),
        exports::UnitFields(user_id, password, user_code, user_extra, sender_no1, sender_no2,
                            sender_no3, dest_name, dest_no1, dest_no2, dest_no3, message,
                            reserve_date, reserve_time, nMember),
        exports::Text(url));
  });
}
