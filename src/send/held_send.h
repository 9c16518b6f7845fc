// SMSSend and SMSSendSecret: one message over the caller's held connection.
#pragma once

#include <cstdint>

#include "records/gateway_record.h"
#include "transport/result_code.h"
#include "transport/settings.h"

namespace brevio::send {

enum class Content { plain, scrambled };

// The two values a held send hands back: from the closing record when one was
// read, else from the full form's reply, else 0.
using records::ReplyValues;

// seq_no 1 sends the full form ("UC", or "QX" scrambled); any other value the
// short form. When seq_count equals seq_no the closing record is read as well.
// Appends "nRet=[..] CALL=[..] " to the transfer log on every path. The message's
// reply status goes to *status when its reply arrived whole.
ResultCode SendOverConnection(const transport::Settings& settings, std::int32_t connection,
                              std::int32_t seq_count, std::int32_t seq_no,
                              const records::MessageFields& fields, Content content,
                              ReplyValues& values, ReplyStatus* status = nullptr);

}  // namespace brevio::send
