/*
 * Answers the submit API's requests, with Handle as the one way in. It settles path and method
 * first, then authenticates, charges the token's rate and notes the token's use, and only then
 * submits, reads one message or reads a page. The order matters: Authenticate yields the token_id
 * that the rate, the touch and the calls for messages all depend on. JSON is put together by hand,
 * with text values passed through JsonString. The touch times are the only state these methods
 * change in the object itself, and they have their own mutex.
 */
#include "submit_api.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "api_token.h"
#include "json.h"
#include "query.h"

namespace brevio::agent::api {
namespace {

constexpr std::string_view kMessages = "/v1/messages";
constexpr std::string_view kHealth = "/v1/health";
// ReadPage repeats these names in the words of its refusal, so the two lists have to change
// together.
constexpr std::array<std::string_view, 7> kStates{"queued", "sending",  "accepted", "refused",
                                                  "failed", "rejected", "in_doubt"};
// last_used is written at most this often per token, so that reads stay reads.
constexpr auto kTouchEvery = std::chrono::seconds(10);

ApiAnswer Error(int status, std::string_view reason, std::string_view field = {},
                std::optional<std::size_t> index = std::nullopt) {
  return {status, ErrorBody(reason, field, index), {}};
}

ApiAnswer NotAllowed(std::string_view allow) {
  ApiAnswer answer = Error(405, "this method is not served here");
  answer.headers.emplace_back("Allow", std::string(allow));
  return answer;
}

std::optional<std::int64_t> ReadId(std::string_view text) {
  std::int64_t value = 0;
  // Eighteen digits at most keep the value below the int64 limit of 9223372036854775807, so no
  // accepted length can overflow. "0" passes and "007" does not.
  if (text.empty() || text.size() > 18 || (text.front() == '0' && text.size() > 1))
    return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12a" is caught by comparing end,
  // and "-5", which it does parse, by the sign.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string OptionalText(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

std::string OptionalNumber(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : "null";
}

std::string MessageJson(const MessageEntry& entry) {
  return "{\"id\":" + std::to_string(entry.id) + ",\"state\":" + JsonString(entry.state) +
         ",\"outcome\":" + OptionalText(entry.outcome) + ",\"code\":" + OptionalNumber(entry.code) +
         ",\"detail\":" + OptionalText(entry.detail) +
         ",\"attempts\":" + OptionalNumber(entry.attempts) +
         ",\"created_at\":" + OptionalText(entry.created_at) +
         ",\"send_after\":" + OptionalText(entry.send_after) +
         ",\"claimed_at\":" + OptionalText(entry.claimed_at) +
         ",\"finished_at\":" + OptionalText(entry.finished_at) + "}";
}

std::string RowJson(const InsertedRow& row) {
  return "{\"id\":" + std::to_string(row.id) + ",\"state\":" + JsonString(row.state) + "}";
}

// Refuses control bytes, tab among them, and DEL. The cast matters where char is signed: bytes
// from 0x80 up would otherwise compare as negative and be refused.
bool KeyIsText(std::string_view key) {
  // Header values are visible ASCII and blanks; the server hands them on as sent.
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

}  // namespace

// A field or index that does not apply is left out, not written as null. The reason "to is
// missing" with field "to" and index 2 gives {"error":"to is missing","field":"to","index":2}.
std::string ErrorBody(std::string_view reason, std::string_view field,
                      std::optional<std::size_t> index) {
  std::string body = "{\"error\":" + JsonString(reason);
  if (!field.empty()) body += ",\"field\":" + JsonString(field);
  if (index) body += ",\"index\":" + std::to_string(*index);
  return body + "}";
}

ApiAnswer SubmitApi::Handle(const ApiRequest& request) {
  // Static, so that the reference below has something to bind to when the request has no query.
  static const QueryPairs kNone;
  const QueryPairs& query = request.query ? *request.query : kNone;
  // Comes before the routing, so a credential in the URL is refused on every path, the health
  // check included.
  if (QueryHoldsCredential(query)) {
    return Error(400,
                 "credentials are not taken in the URL, where logs keep them: send the token in "
                 "an Authorization: Bearer header, and make a new one if this one was shared");
  }
  if (request.path == kHealth) {
    if (request.method != "GET" && request.method != "HEAD") return NotAllowed("GET, HEAD");
    return {200, "{\"status\":\"ok\"}", {}};
  }
  const bool collection = request.path == kMessages;
  // The slash is required: "/v1/messagesx" is no resource. "/v1/messages/" does pass as one
  // message, with an empty id that ReadId turns down later.
  const bool one = request.path.starts_with(kMessages) && request.path.size() > kMessages.size() &&
                   request.path[kMessages.size()] == '/';
  if (!collection && !one) return Error(404, "no such resource");
  if (collection && request.method != "GET" && request.method != "POST") {
    return NotAllowed("GET, POST");
  }
  if (one && request.method != "GET") return NotAllowed("GET");

  std::string token_id;
  if (std::optional<ApiAnswer> refused = Authenticate(request, token_id)) return *refused;
  // Charged after authentication, so a request with a bad token uses up nobody's rate. A value
  // here means refused, and is the wait to announce.
  if (const std::optional<std::int64_t> wait = rate_.Admit(token_id)) {
    ApiAnswer answer = Error(429, "more requests than this token's rate allows");
    answer.headers.emplace_back("Retry-After", std::to_string(*wait));
    return answer;
  }
  // Placed after the rate check, so a request refused for its rate does not count as a use of the
  // token.
  Touch(token_id);
  if (one) return ReadOne(request.path.substr(kMessages.size() + 1), token_id);
  if (request.method == "GET") return ReadPage(query, token_id);
  return Submit(request, token_id);
}

std::optional<ApiAnswer> SubmitApi::Authenticate(const ApiRequest& request, std::string& token_id) {
  // Built once and returned for a missing header, another scheme, a malformed token, an unknown id
  // and a wrong hash alike, so the answer does not tell which it was.
  ApiAnswer refused = Error(401, "a valid token is needed: Authorization: Bearer TOKEN");
  refused.headers.emplace_back("WWW-Authenticate", "Bearer");
  if (!request.authorization) return refused;
  std::string_view value = *request.authorization;
  constexpr std::string_view kScheme = "Bearer ";
  // The length test refuses a bare "Bearer " and also keeps std::equal from reading past the end
  // of a shorter value. The scheme matches in any case, so "bearer" works; the casts are there
  // because tolower is undefined for negative values.
  if (value.size() <= kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), value.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      })) {
    return refused;
  }
  value.remove_prefix(kScheme.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  const std::optional<std::string> id = TokenId(value);
  if (!id) return refused;
  std::string error;
  const std::optional<TokenEntry> entry = store_.FindToken(*id, error);
  // A store failure is a 503, so that a client does not take a good token for a bad one. It has to
  // be tested before entry, which may be empty for either cause.
  if (!error.empty()) return Error(503, "the store cannot be read: " + error);
  // The hash is computed and compared whether or not the id was found, so that
  // the answer's time tells nothing about which tokens exist.
  const std::string presented = TokenHash(value);
  // The filler for an unknown id has the length of the presented hash. In the test below !entry
  // comes last, because the other order would skip the comparison.
  const std::string kept = entry ? entry->hash : std::string(presented.size(), '0');
  if (!SameTokenHash(presented, kept) || !entry) return refused;
  token_id = *id;
  return std::nullopt;
}

// With requests from one token at 0, 4 and 11 seconds, the store is written at 0 and 11. The time
// is moved forward under the lock before the write, so of several requests at once only one
// writes; the lock is released before the store is called, so a slow write does not hold up other
// tokens here.
void SubmitApi::Touch(const std::string& token_id) {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(touched_mutex_);
    auto [it, added] = touched_.try_emplace(token_id, now);
    if (!added) {
      if (now - it->second < kTouchEvery) return;
      it->second = now;
    }
  }
  store_.TouchToken(token_id);
}

ApiAnswer SubmitApi::Submit(const ApiRequest& request, const std::string& token_id) {
  std::optional<std::string> key;
  if (request.idempotency_key) {
    const std::string_view given = *request.idempotency_key;
    // An empty header is refused and not treated as absent: a client that sent one expects its
    // retries to be recognized.
    if (given.empty() || given.size() > kMaxIdempotencyKey || !KeyIsText(given)) {
      return Error(400,
                   "must be 1 to " + std::to_string(kMaxIdempotencyKey) + " bytes of visible text",
                   "Idempotency-Key");
    }
    key.emplace(given);
  }
  if (request.body.size() > kMaxBodyBytes) {
    return Error(413, "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
  }
  FieldError why;
  const std::optional<SubmissionBody> body = ReadSubmissions(request.body, why, sending_);
  if (!body)
    return Error(400, why.field.empty() ? why.reason : why.field + " " + why.reason, why.field,
                 why.index);
  const bool batch = body->batch;
  // The hash covers the bytes as sent, so the same JSON with other spacing counts as a different
  // body. The answer is built in a callback because it needs the ids of the inserted rows, which
  // do not exist until the store has added them.
  const SubmitResult result = store_.Submit(token_id, key, Sha256Hex(request.body), body->messages,
                                            [batch](const std::vector<InsertedRow>& rows) {
                                              if (!batch)
                                                return StoredAnswer{201, RowJson(rows.at(0))};
                                              std::string text = "{\"messages\":[";
                                              for (std::size_t i = 0; i < rows.size(); ++i) {
                                                if (i > 0) text += ',';
                                                text += RowJson(rows[i]);
                                              }
                                              return StoredAnswer{201, text + "]}"};
                                            });
  switch (result.kind) {
    case SubmitResult::Kind::added:
      return {result.answer.status, result.answer.body, {}};
    // Same status and body as the first time; only the header tells the client that nothing new
    // was added.
    case SubmitResult::Kind::replayed:
      return {result.answer.status, result.answer.body, {{"Idempotent-Replayed", "true"}}};
    case SubmitResult::Kind::conflict:
      return Error(409, "this Idempotency-Key was used before with another body: nothing added",
                   "Idempotency-Key");
    case SubmitResult::Kind::failed:
      break;
  }
  ApiAnswer answer = Error(503, "nothing was added: the store cannot be written (" + result.error +
                                    "); retry with the same Idempotency-Key");
  answer.headers.emplace_back("Retry-After", "1");
  return answer;
}

ApiAnswer SubmitApi::ReadOne(std::string_view id_text, const std::string& token_id) {
  const std::optional<std::int64_t> id = ReadId(id_text);
  if (!id) return Error(404, "no such message");
  std::string error;
  // Two layers: the outer optional is empty when the store failed, the inner one when there is no
  // such row for this token.
  const std::optional<std::optional<MessageEntry>> entry = store_.Message(token_id, *id, error);
  if (!entry) return Error(503, "the store cannot be read: " + error);
  // Another token's row reads as no row at all.
  if (!*entry) return Error(404, "no such message");
  return {200, MessageJson(**entry), {}};
}

ApiAnswer SubmitApi::ReadPage(const QueryPairs& query, const std::string& token_id) {
  std::optional<std::string> state;
  std::int64_t after = 0;
  std::size_t limit = kDefaultPage;
  // A parameter given twice is checked each time and the last one holds: limit=5&limit=9 reads 9
  // rows.
  for (const auto& [name, value] : query) {
    if (name == "state") {
      if (std::find(kStates.begin(), kStates.end(), value) == kStates.end()) {
        return Error(400,
                     "is not a state (queued, sending, accepted, refused, failed, "
                     "rejected, in_doubt)",
                     "state");
      }
      state = value;
    } else if (name == "after") {
      const std::optional<std::int64_t> id = ReadId(value);
      if (!id) return Error(400, "must be a row id, 0 or more", "after");
      after = *id;
    } else if (name == "limit") {
      const std::optional<std::int64_t> count = ReadId(value);
      // The lower bound matters beyond this check: the end of this method calls page->back() when
      // the page size equals limit, which with a limit of 0 would happen on an empty page.
      if (!count || *count < 1 || *count > static_cast<std::int64_t>(kMaxPage)) {
        return Error(400, "must be 1 to " + std::to_string(kMaxPage), "limit");
      }
      limit = static_cast<std::size_t>(*count);
    } else {
      return Error(400, "is not a parameter of this list (state, after, limit)", name);
    }
  }
  std::string error;
  const std::optional<std::vector<MessageEntry>> page =
      store_.Messages(token_id, state, after, limit, error);
  if (!page) return Error(503, "the store cannot be read: " + error);
  std::string body = "{\"messages\":[";
  for (std::size_t i = 0; i < page->size(); ++i) {
    if (i > 0) body += ',';
    body += MessageJson((*page)[i]);
  }
  body += "],\"next_after\":";
  // A full page may have more behind it, so its last id is offered as the next "after". If exactly
  // 100 rows exist and limit is 100, the client gets an id, asks once more and receives an empty
  // page with null.
  body += page->size() == limit ? std::to_string(page->back().id) : "null";
  return {200, body + "}", {}};
}

}  // namespace brevio::agent::api
