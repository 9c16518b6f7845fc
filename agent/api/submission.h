// What a client submits through the API: one message, or an array of them, read
// from a JSON body and checked as a whole before any of it is stored. A message
// is checked by the C++ interface itself (numbers split, texts converted to code
// page 949 and fitted to their fields), so that what the API accepts is what the
// agent can send, and what it refuses gets a field and a reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::agent::api {

// The most messages one request holds.
inline constexpr std::size_t kMaxBatch = 1000;

struct Submission {
  std::string to;
  std::string from;
  std::string text;
  std::optional<std::string> name;
  std::optional<std::string> url;
  bool secret = false;
  std::optional<std::string> send_after;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::optional<std::string> reserve_at;  // YYYYMMDD[HHMM[SS]], as the outbox keeps it
};

// Why a body was refused: the element of an array (when the body is one), the
// field ("to", "text"...; empty for the body itself) and the reason in words.
struct FieldError {
  std::optional<std::size_t> index;
  std::string field;
  std::string reason;
};

struct SubmissionBody {
  std::vector<Submission> messages;
  bool batch = false;  // the body was an array, and the answer is one too
};

// How the agent sends what the API accepts: each message on a connection of its
// own, or over held sessions (--window), where a message goes in the full form
// when it opens a session and in the short form, with narrower fields, after.
enum class Sending { unit, held };

// Reads and checks the whole body, every element against the forms it can be
// sent in: every element or none.
std::optional<SubmissionBody> ReadSubmissions(std::string_view body, FieldError& error,
                                              Sending sending = Sending::unit);

}  // namespace brevio::agent::api
