// Where the outbox lives: a store opened by its URI ("sqlite:PATH" or any libpq
// connection URI, "postgresql://..."), with the schema it creates and upgrades,
// and the few operations the agent and its commands make on the table.
//
// A Store is one database connection: use it from one thread at a time, and open
// one per thread that needs the table. Every operation is one transaction; on
// failure it returns false (or nothing) with the reason in error and has changed
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "outbox.h"

namespace brevio::agent {

class Store {
 public:
  virtual ~Store() = default;

  // "sqlite" or "postgresql".
  virtual const char* kind() const = 0;

  // Creates the schema, or upgrades it to the latest version, in one transaction;
  // on a schema at the latest version it changes nothing. Safe to run from
  // several processes at once.
  virtual bool Init(std::string& error) = 0;
  // The schema's version: 0 for a database without one.
  virtual std::optional<int> SchemaVersion(std::string& error) = 0;

  // Takes the liveness mark of the agent named agent, which it holds as long as
  // this store is open (and, for a server, its session lasts): SQLite a lock on
  // a file beside the database, which a second agent on the same file is refused;
  // PostgreSQL a session advisory lock. Then recovers as RecoverDeadAgents does.
  virtual bool Attach(const std::string& agent, std::string& error) = 0;
  // Rows left sending by agents that are gone become in_doubt: how many did.
  virtual std::optional<std::int64_t> RecoverDeadAgents(std::string& error) = 0;

  // Claims up to limit due queued rows for the attached agent, in id order: they
  // are committed as sending before this returns.
  virtual bool Claim(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error) = 0;
  // Writes the results of rows this agent claimed, all in one transaction. A row
  // going back to queued waits its retry_after before it is due again. The
  // results need not reach the disk before this returns: one lost with the
  // machine leaves its row sending, which recovery makes in_doubt.
  virtual bool Finish(std::span<const RowResult> results, std::string& error) = 0;
  // Finish and Claim in one transaction, committed as Claim commits (on disk
  // before this returns): the results, then up to limit rows claimed.
  virtual bool FinishAndClaim(std::span<const RowResult> results, std::size_t limit,
                              std::vector<ClaimedRow>& rows, std::string& error) = 0;

  // Rows left sending for this agent that it does not hold (in_flight: the ids it
  // does), back to queued as they were: a claim whose answer was lost with the
  // connection, so that no sender ever had them. How many went back.
  virtual std::optional<std::int64_t> ReleaseUnheld(std::span<const std::int64_t> in_flight,
                                                    std::string& error) = 0;

  virtual std::optional<OutboxStatus> Status(std::string& error) = 0;
  // in_doubt rows back to queued: those of ids, or every one when ids is empty.
  virtual std::optional<std::int64_t> RequeueInDoubt(std::span<const std::int64_t> ids,
                                                     std::string& error) = 0;
  // Inserts rows as an application would, returning their ids.
  virtual bool Enqueue(std::span<const NewRow> rows, std::vector<std::int64_t>& ids,
                       std::string& error) = 0;

  // Whether the connection to the database was lost (a server that went away);
  // Reconnect then tries once to get it back, and the liveness mark with it.
  virtual bool Broken() const = 0;
  virtual bool Reconnect(std::string& error) = 0;
};

// Opens the store a URI names: "sqlite:PATH" (the file is created when missing),
// or "postgresql://..." / "postgres://..." (libpq's connection URI). error never
// holds the URI's password.
std::unique_ptr<Store> OpenStore(const std::string& uri, std::string& error);

// The URI for messages: its password, when it has one, as "***".
std::string DisplayUri(const std::string& uri);

}  // namespace brevio::agent
