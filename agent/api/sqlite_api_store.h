// The submit API's part of an SQLite store: its own connections to the agent's
// database file, one per thread that asks, in WAL mode with a busy timeout, so that
// the API's writes wait for the agent's instead of failing. Submissions are written
// in groups, one transaction for all that arrived during the last one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_store.h"
#include "submit_groups.h"

struct sqlite3;

namespace brevio::agent::api {

class SqliteApiStore final : public ApiStore {
 public:
  // Opens nothing yet: the first call opens its connection.
  explicit SqliteApiStore(std::string path);
  ~SqliteApiStore() override;

  bool AddToken(std::string_view name, std::string_view id, std::string_view hash,
                std::string& error) override;
  std::optional<std::vector<TokenEntry>> Tokens(std::string& error) override;
  std::optional<bool> RevokeToken(std::string_view name, std::string& error) override;
  std::optional<TokenEntry> FindToken(std::string_view id, std::string& error) override;
  void TouchToken(std::string_view id) override;
  SubmitResult Submit(
      std::string_view token_id, const std::optional<std::string>& key, std::string_view body_hash,
      const std::vector<Submission>& messages,
      const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer) override;
  std::optional<std::optional<MessageEntry>> Message(std::string_view token_id, std::int64_t id,
                                                     std::string& error) override;
  std::optional<std::vector<MessageEntry>> Messages(std::string_view token_id,
                                                    const std::optional<std::string>& state,
                                                    std::int64_t after, std::size_t limit,
                                                    std::string& error) override;

 private:
  class Lease;
  sqlite3* Take(std::string& error);
  void Give(sqlite3* db);

  const std::string path_;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;  // connections not in use; one per thread at most in use
  // One group of submissions at a time holds the database's write lock, and then
  // leaves it to the agent's sending for a while (see kRestShare).
  SubmitGroups::Clock::duration WriteGroup(std::span<SubmitJob* const> jobs);
  std::unique_ptr<SubmitGroups> groups_;
};

}  // namespace brevio::agent::api
