// SMSSend and SMSSendSecret: one message over the caller's held connection.
#pragma once

#include <cstdint>
#include <span>

#include "records/gateway_record.h"
#include "records/short_record.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::send {

enum class Content { plain, scrambled };

// The two values a held send hands back: from the closing record when one was
// read, else from the full form's reply, else 0.
using records::ReplyValues;

// One held send's request: the full form in the 328-byte buffer, which then takes
// its reply and the closing record, or the short form in its own 200 bytes.
struct HeldRequest {
  records::GatewayRecord buffer{};
  records::ShortRecord short_form{};
  bool full = false;
  bool unsendable = false;  // a scrambled count with no room in "QX": 22, nothing sent
};

// The steps of SendOverConnection, for a sequence that sends several records
// before it reads their replies: the request by seq_no; the send (false: 22);
// the reply, received into the request's bytes (23, or the status mapped); the
// closing record; and the log line with the two values.
HeldRequest BuildHeldRequest(const transport::CoreSettings& settings, std::int32_t seq_count,
                             std::int32_t seq_no, const records::MessageFields& fields,
                             Content content);
bool SendHeldRequest(const transport::CoreSettings& settings, std::int32_t connection,
                     HeldRequest& request);
ResultCode ReceiveHeldReply(const transport::CoreSettings& settings, std::int32_t connection,
                            HeldRequest& request, ReplyStatus* status);
// For a reply read by other means than ReceiveHeldReply: the request's reply
// bytes, cleared, and once they are in (whole or not), its result as
// ReceiveHeldReply gives it.
std::span<std::uint8_t> ClearedReply(HeldRequest& request);
ResultCode HeldReplyResult(const HeldRequest& request, bool whole, ReplyStatus* status);
// True when the closing record arrived whole.
bool ReceiveClosingRecord(const transport::CoreSettings& settings, std::int32_t connection,
                          HeldRequest& request);
void FinishHeldSend(const transport::CoreSettings& settings, ResultCode result,
                    const records::NumberParts& dest, const HeldRequest& request,
                    ReplyValues& values);

// seq_no 1 sends the full form ("UC", or "QX" scrambled); any other value the
// short form. When seq_count equals seq_no the closing record is read as well.
// Appends "nRet=[..] CALL=[..] " to the transfer log on every path. The message's
// reply status goes to *status when its reply arrived whole, and to *closed
// whether a closing record arrived whole.
ResultCode SendOverConnection(const transport::CoreSettings& settings, std::int32_t connection,
                              std::int32_t seq_count, std::int32_t seq_no,
                              const records::MessageFields& fields, Content content,
                              ReplyValues& values, ReplyStatus* status = nullptr,
                              bool* closed = nullptr);

}  // namespace brevio::send
