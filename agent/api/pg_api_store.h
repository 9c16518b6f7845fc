// The submit API's part of a PostgreSQL store: its own connections (libpq), one per
// thread that asks. Idempotency keys are rows under a unique index, so that every
// agent sharing the database answers a retry alike. Submissions are written in
// groups, one transaction for all that arrived during the last one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_store.h"
#include "submit_groups.h"

typedef struct pg_conn PGconn;

namespace brevio::agent::api {

class PgApiStore final : public ApiStore {
 public:
  // Opens nothing yet: the first call opens its connection.
  explicit PgApiStore(std::string uri);
  ~PgApiStore() override;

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
  PGconn* Take(std::string& error);
  void Give(PGconn* db);

  const std::string uri_;
  std::mutex mutex_;
  std::vector<PGconn*> idle_;  // connections not in use; one per thread at most in use
  SubmitGroups::Clock::duration WriteGroup(std::span<SubmitJob* const> group);
  std::unique_ptr<SubmitGroups> groups_;
};

}  // namespace brevio::agent::api
