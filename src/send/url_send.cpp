/*
 * Sends a message with a URL by handing its record builder to the shared own-connection path,
 * logged under URL.
 */
#include "send/url_send.h"

#include "records/url_records.h"
#include "send/own_connection.h"

namespace brevio::send {

ResultCode UrlUnitSend(const transport::CoreSettings& settings,
                       const records::MessageFields& fields, const char* url, ReplyStatus* status) {
  return SendOverOwnConnection(settings, fields, "URL", &records::BuildUrlUnitRecord, url, status);
}

}  // namespace brevio::send
