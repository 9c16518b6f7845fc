// One request as the gateway handled it: where it came in, what it asked, and what
// the gateway did. The journal turns it into a JSON line and a console line. It
// holds no password: the raw record has those bytes zeroed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "accounts.h"
#include "outcome.h"
#include "reply.h"
#include "request.h"

namespace brevio::json {
class JsonObject;
}

namespace brevio::gateway {

// How much of a reply (or a closing record) went out on the wire: written whole to
// the connection, cut short, or not at all (the client had gone, or the gateway
// stopped before its time came). not_meant: there was nothing to send.
enum class Delivery : std::uint8_t { not_meant, sent, partial, not_sent };

// "sent", "partial", "not_sent"; null for not_meant.
const char* DeliveryName(Delivery delivery);

// A message's place in the sequence of its held connection.
struct SequencePlace {
  std::int32_t no = 0;
  std::optional<std::int32_t> count;  // unknown when the full form's count did not read
};

struct HandledRequest {
  std::chrono::system_clock::time_point time;
  std::uint64_t number = 0;      // 1, 2, ... over the gateway's run
  std::uint64_t connection = 0;  // 1, 2, ... over the gateway's run
  std::string listener;          // "127.0.0.1:8080"
  Request request;
  std::optional<SequencePlace> sequence;
  Outcome outcome;
  std::optional<ReplyValues> values;   // what the reply carried
  std::optional<LoginAnswer> login;    // what an "aC" reply answered
  std::optional<ReplyValues> closing;  // the closing record sent after the reply
  Bytes raw;                           // the request, password bytes zeroed
  Bytes closing_raw;                   // the closing record as sent; empty when none
  // Known once the reply has gone out or been given up: see RequestObserver.
  Delivery reply_delivery = Delivery::not_meant;
  Delivery closing_delivery = Delivery::not_meant;
};

// One JSON object, without a line end. Texts in UTF-8. with_raw false leaves out
// "raw", the request's hex.
std::string JsonLine(const HandledRequest& handled, bool with_raw = true);
// The members of JsonLine, added to object.
void AddJsonMembers(json::JsonObject& object, const HandledRequest& handled, bool with_raw);
// A --record line: JsonLine and, last, "reply" (and for messages "closing_record"),
// which tell how much of it went out.
std::string RecordLine(const HandledRequest& handled, bool with_raw);

// A short line for people watching the console, without a line end.
std::string ConsoleLine(const HandledRequest& handled);

// 2026-12-22T10:20:30.123Z
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace brevio::gateway
