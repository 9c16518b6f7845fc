// What the submit API keeps, in the agent's store: its tokens, its idempotency
// keys with the first answer given to each, and the outbox rows each token
// submitted. Each store (SQLite, PostgreSQL) implements it over its own
// connections; every call is safe from many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "submission.h"

namespace brevio::agent::api {

struct TokenEntry {
  std::string id;
  std::string name;
  std::string hash;
  std::string created_at;                   // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::optional<std::string> last_used_at;  // likewise
  std::optional<std::string> revoked_at;
};

// One outbox row as a token may read it.
struct MessageEntry {
  std::int64_t id = 0;
  std::string state;
  std::optional<std::string> outcome;
  std::optional<std::int64_t> code;
  std::optional<std::string> detail;
  std::optional<std::int64_t> attempts;
  std::optional<std::string> created_at, send_after, claimed_at, finished_at;
};

struct InsertedRow {
  std::int64_t id = 0;
  std::string state;
};

// An answer as it was first given, replayed to every retry of its key.
struct StoredAnswer {
  int status = 0;
  std::string body;
};

struct SubmitResult {
  enum class Kind {
    added,     // rows added; answer holds what the caller made of them, now kept with the key
    replayed,  // the key was used before with the same body: answer is the first one
    conflict,  // the key was used before with another body: nothing added
    failed,    // the store could not be written: nothing added (error says why)
  };
  Kind kind = Kind::failed;
  StoredAnswer answer;
  std::string error;
};

class ApiStore {
 public:
  virtual ~ApiStore() = default;

  // Tokens. AddToken refuses a name in use by a token not revoked.
  virtual bool AddToken(std::string_view name, std::string_view id, std::string_view hash,
                        std::string& error) = 0;
  virtual std::optional<std::vector<TokenEntry>> Tokens(std::string& error) = 0;
  // Whether a token of that name was there to revoke.
  virtual std::optional<bool> RevokeToken(std::string_view name, std::string& error) = 0;
  // A token not revoked, by its id.
  virtual std::optional<TokenEntry> FindToken(std::string_view id, std::string& error) = 0;
  virtual void TouchToken(std::string_view id) = 0;

  // Adds the messages as queued rows of the token in one transaction, together
  // with the idempotency key (when given) and the answer that answer() makes of the
  // rows: all of them or none. A key already kept for the token is not added
  // again; its first answer comes back, or a conflict when body_hash differs.
  virtual SubmitResult Submit(
      std::string_view token_id, const std::optional<std::string>& key, std::string_view body_hash,
      const std::vector<Submission>& messages,
      const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer) = 0;

  // The token's rows only.
  virtual std::optional<std::optional<MessageEntry>> Message(std::string_view token_id,
                                                             std::int64_t id,
                                                             std::string& error) = 0;
  virtual std::optional<std::vector<MessageEntry>> Messages(std::string_view token_id,
                                                            const std::optional<std::string>& state,
                                                            std::int64_t after, std::size_t limit,
                                                            std::string& error) = 0;
};

}  // namespace brevio::agent::api
