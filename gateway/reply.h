// The records the gateway sends back: every reply is its request with the status
// letter set (the password bytes zeroed; no client reads them back) and the fields
// of its kind filled; the closing record ends a held connection's sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "accounts.h"
#include "records/gateway_record.h"
#include "request.h"

namespace brevio::gateway {

using Bytes = std::vector<std::uint8_t>;

using records::ReplyValues;

struct Answer {
  std::uint8_t status = 'O';
  // reply_value1 and reply_value2, for the kinds that have them ("UC", "bC",
  // "BC", "QX", "JC", "aC"); "IC" and "VC" keep dest_name in those bytes.
  std::optional<ReplyValues> values;
  // An "aC" reply with status 'O': the text at the password position and the
  // three-part number at the dest_no positions.
  const LoginAnswer* login = nullptr;
};

// request holds the whole record as it arrived; kind is what KindOf told of it.
Bytes BuildReply(std::span<const std::uint8_t> request, RequestKind kind, const Answer& answer);

// 328 bytes: the kind of the sequence's first record, status 'O' and the values.
Bytes BuildClosingRecord(RequestKind sequence_kind, ReplyValues values);

// Whether replies of this kind carry reply_value1 and reply_value2.
bool HasReplyValues(RequestKind kind);

}  // namespace brevio::gateway
