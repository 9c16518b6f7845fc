// SMSBatchSend, SMSBatchSendEx, SMSBatchSendSecret and URLBatchSend: the list loop
// with the record kind and the message rule of each.
#pragma once

#include "records/gateway_record.h"
#include "send/list_send.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::send {

enum class ListVariant {
  plain,               // "BC"; a message keeps at most 119 bytes
  tabs_as_line_feeds,  // as plain, with every tab of a message sent as a line feed
  scrambled,           // "QX": the first 80 bytes of a message, and the name, scrambled
  url,                 // "VC", each carrying the URL; a message keeps at most 79 bytes
};

// The record kind and message rule of a variant; url is read by the url variant
// only and must outlive the kind, as must settings' scramble table.
ListKind ListKindOf(const transport::CoreSettings& settings, ListVariant variant, const char* url);

// call carries the fields that every entry shares and the first member number;
// results as SendList.
ResultCode BatchSend(const transport::CoreSettings& settings, const char* list_path,
                     const records::MessageFields& call);
ResultCode BatchSendEx(const transport::CoreSettings& settings, const char* list_path,
                       const records::MessageFields& call);
ResultCode BatchSendSecret(const transport::CoreSettings& settings, const char* list_path,
                           const records::MessageFields& call);
ResultCode UrlBatchSend(const transport::CoreSettings& settings, const char* list_path,
                        const records::MessageFields& call, const char* url);

}  // namespace brevio::send
