// Builders of the URL kinds "IC" and "VC", which keep the common layout's first
// 107 bytes and place message, url and the rest differently after them.
#pragma once

#include "records/gateway_record.h"

namespace brevio::records {

// "IC": one message with a URL. The message may fill all 80 bytes; the URL keeps
// a zero byte inside its field.
GatewayRecord BuildUrlUnitRecord(const MessageFields& fields, const char* url);

// "VC": one list entry with a URL. The message keeps a zero byte; the URL may fill
// all 62 bytes.
GatewayRecord BuildUrlBatchRecord(const MessageFields& fields, const char* url);

}  // namespace brevio::records
