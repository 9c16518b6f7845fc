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

  // Whether the writes of several sessions commit side by side (PostgreSQL), so
  // that an agent gains by a runner with a session of its own for every few
  // connections; SQLite takes one writer at a time.
  virtual bool WritesSideBySide() const = 0;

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
  // The rows of agents that are gone, by the rule above: how many became in_doubt.
  virtual std::optional<std::int64_t> RecoverDeadAgents(std::string& error) = 0;

  // A claim is made in two steps, so that only the second runs once per group of
  // rows sent and that one need not wait for the disk:
  //
  //   * Reserve takes up to limit due queued rows, in id order, for the attached
  //     agent, committed on disk before it returns. They stay queued (nothing has
  //     been sent) and no other agent takes them. It records the epoch it was
  //     made in: the machine's boot (SQLite, a note of the ids it spans, since
  //     one agent holds the file) or the database server's life (PostgreSQL, in
  //     each row, with the agent's name).
  //   * Mark commits reserved rows as sending before any byte of them leaves. Its
  //     commit outlives the agent but, where the store knows its epoch, not
  //     necessarily the machine or the server: so recovery treats a reserved row
  //     of an epoch that has ended as in_doubt, marked or not.
  //
  // Recovery therefore: rows sending -> in_doubt; rows reserved in this epoch ->
  // queued again (never marked, so never sent); rows reserved in an earlier
  // epoch -> in_doubt.
  virtual bool Reserve(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error) = 0;
  // Writes results (as Finish does) and marks reserved rows sending, in one
  // transaction. marked: the ids of ids that were marked, in their order; a row
  // no longer this agent's reserve (recovered by another agent while the
  // connection was away) is left out and must not be sent.
  virtual bool Mark(std::span<const RowResult> results, std::span<const std::int64_t> ids,
                    std::vector<std::int64_t>& marked, std::string& error) = 0;
  // Reserved rows that will not be sent back to the queue, on disk before this
  // returns; with none, once the agent holds no reserve, what it kept of it.
  virtual bool Release(std::span<const std::int64_t> ids, std::string& error) = 0;
  // Writes the results of rows this agent claimed, all in one transaction. A row
  // going back to queued waits its retry_after before it is due again. The
  // results need not reach the disk before this returns: one lost with the
  // machine leaves its row sending, which recovery makes in_doubt.
  virtual bool Finish(std::span<const RowResult> results, std::string& error) = 0;

  // Both steps at once: up to limit rows reserved and marked sending. Rows not
  // marked are released.
  bool Claim(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error);

  // Rows left sending or reserved for this agent that it does not hold (held: the
  // ids it does, sorted), back to queued as they were: a mark or a reserve whose
  // answer was lost with the connection, so that no sender ever had them. How
  // many went back.
  virtual std::optional<std::int64_t> ReleaseUnheld(std::span<const std::int64_t> held,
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

// The ids of found that ids holds, in the order of ids: what a store's mark
// reports of the rows it marked.
std::vector<std::int64_t> InOrderOf(std::span<const std::int64_t> ids,
                                    std::vector<std::int64_t> found);

// Opens the store a URI names: "sqlite:PATH" (the file is created when missing),
// or "postgresql://..." / "postgres://..." (libpq's connection URI). error never
// holds the URI's password.
std::unique_ptr<Store> OpenStore(const std::string& uri, std::string& error);

// The URI for messages: its password, when it has one, as "***".
std::string DisplayUri(const std::string& uri);

}  // namespace brevio::agent
