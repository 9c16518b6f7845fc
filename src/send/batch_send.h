// SMSBatchSend, SMSBatchSendEx, SMSBatchSendSecret and URLBatchSend: the list loop
// with the record kind and the message rule of each.
#pragma once

#include "records/gateway_record.h"
#include "transport/result_code.h"
#include "transport/settings.h"

namespace brevio::send {

// call carries the fields that every entry shares and the first member number;
// results as SendList.

// "BC" records; a message keeps at most 119 bytes.
ResultCode BatchSend(const transport::Settings& settings, const char* list_path,
                     const records::MessageFields& call);

// As BatchSend, with every tab of a message sent as a line feed.
ResultCode BatchSendEx(const transport::Settings& settings, const char* list_path,
                       const records::MessageFields& call);

// "QX" records: the first 80 bytes of a message, and the name, scrambled.
ResultCode BatchSendSecret(const transport::Settings& settings, const char* list_path,
                           const records::MessageFields& call);

// "VC" records, each carrying url; a message keeps at most 79 bytes.
ResultCode UrlBatchSend(const transport::Settings& settings, const char* list_path,
                        const records::MessageFields& call, const char* url);

}  // namespace brevio::send
