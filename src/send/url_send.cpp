#include "send/url_send.h"

#include "records/url_records.h"
#include "send/own_connection.h"
#include "transport/socket_library.h"
#include "transport/transfer_log.h"

namespace brevio::send {

ResultCode UrlUnitSend(const transport::Settings& settings, const records::MessageFields& fields,
                       const char* url) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_STARTUP_FAILED;
  records::GatewayRecord record = records::BuildUrlUnitRecord(fields, url);
  const ResultCode result = SendToDestination(settings, fields.dest, record);
  transport::AppendTransferLog(settings, "[URL] nMember=[%ld] CALL=[%s%s%s] nRet=[%d] \n",
                               static_cast<long>(fields.member_no), fields.dest.first,
                               fields.dest.second, fields.dest.third, result);
  return result;
}

}  // namespace brevio::send
