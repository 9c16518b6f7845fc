/*
 * Turns a JSON request body into Submissions, or into one FieldError at the first fault found.
 * ReadSubmissions parses the text, tells a single object from an array and hands each element to
 * ReadMessage, which holds it against kFields and then passes it to CheckWithInterface for a trial
 * run through a dry client. The same FieldError travels through all of these steps, and only
 * ReadSubmissions knows the index to put in it. The dry client is a single static shared by every
 * call.
 */
#include "submission.h"

#include <array>
#include <cstdint>

#include "brevio/brevio.hpp"
#include "json.h"
#include "message_time.h"

namespace brevio::agent::api {
namespace {

enum class Kind { text, flag, time, reservation };

struct FieldRule {
  std::string_view name;
  Kind kind;
  bool required;
};

// A row's position is also its index in the seen array of ReadMessage. A new text field needs a
// row here and a branch in that function's chain of names, because the chain's last else stores
// whatever is left over as reserve_at.
constexpr std::array<FieldRule, 8> kFields{{
    {"to", Kind::text, true},
    {"from", Kind::text, true},
    {"text", Kind::text, true},
    {"name", Kind::text, false},
    {"url", Kind::text, false},
    {"secret", Kind::flag, false},
    {"send_after", Kind::time, false},
    {"reserve_at", Kind::reservation, false},
}};

const char* TypeName(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::null:
      return "null";
    case JsonValue::Type::boolean:
      return "a boolean";
    case JsonValue::Type::number:
      return "a number";
    case JsonValue::Type::string:
      return "a string";
    case JsonValue::Type::array:
      return "an array";
    case JsonValue::Type::object:
      return "an object";
  }
  return "a value";
}

// The interface names the record field a text goes into; the client knows the
// API's names.
std::string_view ApiField(std::string_view detail) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNames{{
      {"dest_no", "to"},
      {"sender_no", "from"},
      {"dest_name", "name"},
      {"message", "text"},
      {"reserve_date", "reserve_at"},
      {"reserve_time", "reserve_at"},
      {"url", "url"},
  }};
  // The detail only has to begin with a record name, so words after the name do no harm. No name
  // here is a prefix of another, so the order of the rows does not matter. The date and the time
  // of a reservation both lead back to the one field the client wrote.
  for (const auto& [record, api] : kNames) {
    if (detail.starts_with(record)) return api;
  }
  return {};
}

// Every message is built as the agent will send it, by a client that sends
// nothing: the interface's own checks decide.
const Client& DryClient() {
  // Built on the first call and kept; C++ runs the initializer of a local static once even when
  // several threads arrive together.
  static const Client client = [] {
    Settings settings;
    settings.dry_run = true;
    settings.log_dir.reset();
    settings.failure_reports = nullptr;
    return Client(settings);
  }();
  return client;
}

// Over held sessions a message goes first in a session (the full form) or after
// the first (the short form), as the senders' sessions fill: it is posted in both,
// by a session that sends nothing, in the content its session will have. A
// message with a url is sent on a connection of its own in either mode.
Result CheckInSession(const Client& client, const Message& message, bool secret) {
  SessionOptions options;
  options.window = 2;  // no reply is awaited between the two
  Session session =
      client.OpenSession(Account{}, 2, secret ? Content::secret : Content::plain, options);
  Result why;
  // Post returning 0 is a refusal, and why then holds its cause. The default Result returned below
  // stands for a pass, so its outcome has to be not_attempted, the one value CheckWithInterface
  // accepts.
  if (session.Post(message, &why) == 0 || session.Post(message, &why) == 0) return why;
  return {};
}

bool CheckWithInterface(const Submission& submission, Sending sending, FieldError& error) {
  Message message;
  message.dest = PhoneNumber(std::string_view(submission.to));
  message.sender = PhoneNumber(std::string_view(submission.from));
  if (submission.name) message.dest_name = *submission.name;
  message.message = submission.text;
  if (submission.reserve_at) {
    const ReserveFields reserve = GatewayReservation(*submission.reserve_at);
    message.reserve_date = reserve.date;
    message.reserve_time = reserve.time;
  }
  if (submission.url) message.url = *submission.url;
  const Account account{};
  const Client& client = DryClient();
  // The url is tested first because such a message takes the same path in both modes. The secret
  // flag plays no part in that branch: ReadMessage has already refused a message with both.
  const Result result = submission.url ? client.SendUrl(account, message)
                        : sending == Sending::held
                            ? CheckInSession(client, message, submission.secret)
                        : submission.secret ? client.SendUnitSecret(account, message)
                                            : client.SendUnit(account, message);
  // The client sends nothing, so a message that passes all the checks ends as not attempted; every
  // other outcome is a refusal.
  if (result.outcome == Outcome::not_attempted) return true;
  if (result.outcome == Outcome::bad_destination) {
    error.field = "to";
    error.reason =
        "is not a telephone number the gateway takes (three parts of up to four "
        "characters, or the digits of a Korean number)";
    return false;
  }
  error.field = std::string(ApiField(result.detail));
  error.reason = result.detail.empty() ? result.text() : result.detail;
  return false;
}

bool ReadMessage(const JsonValue& value, Sending sending, Submission& out, FieldError& error) {
  if (value.type != JsonValue::Type::object) {
    error.reason = std::string("a message must be an object, not ") + TypeName(value.type);
    return false;
  }
  // Presence is tracked apart from the values, so that "text": "" counts as given and a second
  // "text" is caught even when the first was empty.
  std::array<bool, kFields.size()> seen{};
  for (const JsonMember& member : value.members) {
    std::size_t rule = 0;
    while (rule < kFields.size() && kFields[rule].name != member.name) ++rule;
    if (rule == kFields.size()) {
      error.field = member.name;
      error.reason = "is not a field of a message";
      return false;
    }
    // Set before the checks, so that each refusal below has only its reason to fill in.
    error.field = member.name;
    if (seen[rule]) {
      error.reason = "is given twice";
      return false;
    }
    seen[rule] = true;
    const JsonValue& field = member.value;
    switch (kFields[rule].kind) {
      case Kind::flag:
        if (field.type != JsonValue::Type::boolean) {
          error.reason = std::string("must be true or false, not ") + TypeName(field.type);
          return false;
        }
        out.secret = field.boolean;
        break;
      case Kind::text:
      case Kind::time:
      case Kind::reservation: {
        // JSON null is refused here too: "name": null gives "must be a string, not null". An
        // optional field without a value has to be left out.
        if (field.type != JsonValue::Type::string) {
          error.reason = std::string("must be a string, not ") + TypeName(field.type);
          return false;
        }
        std::string text = field.string;
        if (kFields[rule].kind == Kind::time) {
          std::string why;
          const std::optional<std::string> time = ReadMessageTime(text, why);
          if (!time) {
            error.reason = why;
            return false;
          }
          // What is stored is the form ReadMessageTime returns, not the text the client wrote.
          text = *time;
        }
        if (kFields[rule].kind == Kind::reservation && !ReadReservation(text, error.reason)) {
          return false;
        }
        if (member.name == "to") {
          out.to = std::move(text);
        } else if (member.name == "from") {
          out.from = std::move(text);
        } else if (member.name == "text") {
          out.text = std::move(text);
        } else if (member.name == "name") {
          out.name = std::move(text);
        } else if (member.name == "url") {
          out.url = std::move(text);
        } else if (member.name == "send_after") {
          out.send_after = std::move(text);
        } else {
          out.reserve_at = std::move(text);
        }
        break;
      }
    }
  }
  // Runs after all members are read, so a wrong type or an unknown name is reported before a
  // missing field. The table's order decides which missing field is named: {} is told that "to" is
  // missing.
  for (std::size_t rule = 0; rule < kFields.size(); ++rule) {
    if (kFields[rule].required && !seen[rule]) {
      error.field = std::string(kFields[rule].name);
      error.reason = "is missing";
      return false;
    }
  }
  if (out.to.empty()) {
    error.field = "to";
    error.reason = "is empty";
    return false;
  }
  // Has to come before CheckWithInterface, whose url branch would drop the secret flag without a
  // word.
  if (out.url && out.secret) {
    error.field = "secret";
    error.reason = "a message with a url cannot be scrambled";
    return false;
  }
  // The field still names the last member read. Left so, it would outlive a good element: in
  // [{...}, 5] the refusal of 5 sets only a reason, and would appear to blame a field of the first
  // message.
  error.field.clear();
  return CheckWithInterface(out, sending, error);
}

}  // namespace

std::optional<SubmissionBody> ReadSubmissions(std::string_view body, FieldError& error,
                                              Sending sending) {
  error = {};
  std::string why;
  const std::optional<JsonValue> document = ParseJson(body, why);
  if (!document) {
    error.reason = "the body is not JSON: " + why;
    return std::nullopt;
  }
  SubmissionBody read;
  // Scalars take this path as well, and ReadMessage refuses them: the body 5 gives "a message must
  // be an object, not a number".
  if (document->type != JsonValue::Type::array) {
    read.messages.emplace_back();
    if (!ReadMessage(*document, sending, read.messages.back(), error)) return std::nullopt;
    return read;
  }
  read.batch = true;
  if (document->items.empty()) {
    error.reason = "the array holds no message";
    return std::nullopt;
  }
  // Checked before the resize and the trial runs, so an oversized array costs no more than its
  // parsing.
  if (document->items.size() > kMaxBatch) {
    error.reason = "the array holds " + std::to_string(document->items.size()) +
                   " messages, more than the limit of " + std::to_string(kMaxBatch);
    return std::nullopt;
  }
  read.messages.resize(document->items.size());
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    if (!ReadMessage(document->items[i], sending, read.messages[i], error)) {
      // Counted from 0, and set only for arrays. The first bad element ends the reading, so faults
      // in later ones are not reported.
      error.index = i;
      return std::nullopt;
    }
  }
  return read;
}

}  // namespace brevio::agent::api
