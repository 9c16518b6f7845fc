/*
 * Keeps the outbox in an SQLite file, for one sending agent at a time, and commits each change in
 * a transaction of its own. A row goes from queued to sending to its result: Reserve reads due
 * rows and commits only a note of the span of ids held, Mark turns them to sending, and Finish or
 * a later Mark writes what became of them. The set of reserved ids in memory ties these calls
 * together, since a reserved row still reads queued in the table. Attach comes before them,
 * because it takes the file lock, sets the agent's name and puts in doubt what an earlier agent
 * left. Before a transaction, Durable or Lazy chooses whether its commit waits for the disk; the
 * note and the boot id make up for marks that did not.
 */
#include "sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "schema.h"

namespace brevio::agent {
namespace {

// How long a statement waits for another connection's lock before it fails as busy. Mostly BEGIN
// IMMEDIATE waits, as it asks for the write lock.
constexpr int kBusyTimeoutMs = 10000;
// An SQL expression, pasted into statements rather than bound. It gives the same form as NowText,
// so times from either compare correctly as text.
constexpr char kNow[] = "strftime('%Y-%m-%d %H:%M:%f', 'now')";
constexpr char kInDoubtDetail[] =
    "the agent that claimed it stopped while it was in flight; check the gateway, then "
    "requeue it or leave it";
constexpr char kRebootDetail[] =
    "the machine restarted while an agent held it, which may have sent it; check the gateway, "
    "then requeue it or leave it";
// Linux makes a new random id here at each boot. Where the file is missing, BootId returns an
// empty string and marks are committed to the disk instead.
constexpr char kBootIdPath[] = "/proc/sys/kernel/random/boot_id";
// How often a reserve looks from the first queued row again, however long the
// queue after the rows it took last.
constexpr std::chrono::seconds kRescanEvery{1};

// The time now as the table writes it: UTC, "YYYY-MM-DD HH:MM:SS.SSS".
std::string NowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same reading of the clock as the seconds, so the two belong together:
  // 1700000000123 ms gives 123.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  // Zero-padded fixed widths make the order of the texts the order of the times, which the
  // send_after comparisons in SQL rely on.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// "[1,2,3]": ids for json_each.
template <typename Ids>
std::string JsonIds(const Ids& ids) {
  std::string list = "[";
  for (const std::int64_t id : ids) {
    // A size of 1 means the bracket alone, so the first id gets no comma. No ids give "[]", for
    // which json_each yields no rows.
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  return list;
}

// This boot's id: a commit that has not reached the disk lives as long as it.
// Empty where the system does not say.
std::string BootId() {
  std::string id;
  if (std::FILE* file = std::fopen(kBootIdPath, "re")) {
    char line[64];
    if (std::fgets(line, sizeof line, file)) id = line;
    std::fclose(file);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// "+1.500000 seconds", the time modifier of a retry's wait.
std::string RetryModifier(std::chrono::milliseconds wait) {
  std::string modifier(1, '+');
  modifier += std::to_string(static_cast<double>(wait.count()) / 1000.0);
  modifier += " seconds";
  return modifier;
}

// Owns one prepared statement. When preparing fails the pointer stays null, so callers check ok()
// before they bind or step; finalizing null does nothing. A statement used again must be Reset
// first, as SQLite refuses to bind to one that has been stepped and not reset.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void Bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as JsonIds(ids) may be
    // gone by the time the statement is stepped.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, const std::optional<std::string>& value) {
    if (value) {
      Bind(index, *value);
    } else {
      sqlite3_bind_null(stmt_, index);
    }
  }
  int Step() { return sqlite3_step(stmt_); }
  // The result of the reset is dropped because it repeats the last step's error; callers keep the
  // code from Step and reset before they look at it. Clearing the bindings also lets go of the
  // copied texts in statements that are kept.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    // The text is fetched before its length, so that the length is that of the UTF-8 form. NULL
    // reads as an empty string here; OptionalText tells the two apart.
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::optional<std::string> OptionalText(int column) const {
    // The type is asked for before Text, since reading a column as text may convert it and leave
    // its type undefined.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Holds one connection, the statements kept prepared on it and the ids reserved. The connection is
// opened without SQLite's own mutex and nothing here locks, so one thread at a time may use a
// store.
class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)), epoch_(BootId()) {}
  ~SqliteStore() override {
    // The kept statements go before the connection: close_v2 would otherwise put off the real
    // close until the last of them is finalized. The file lock goes last, so the next agent gets
    // it after this one is done with the database.
    finish_.reset();
    reserve_.reset();
    mark_.reset();
    sqlite3_close_v2(db_);
    if (lock_fd_ >= 0) close(lock_fd_);
  }

  // SQLite lets one connection write at a time, in WAL mode too, so writers side by side would
  // just wait for each other.
  bool WritesSideBySide() const override { return false; }

  // Reads the version and applies the missing steps under one write lock, so two of these at once
  // cannot both run a step. A database at version 2 with steps up to 4 gets steps 3 and 4; a new
  // one reads as 0 and gets each step. A failing step rolls back those before it.
  bool Init(std::string& error) override {
    if (!Durable(error)) return false;
    return InTransaction(error, [&](std::string& why) {
      if (!Exec("CREATE TABLE IF NOT EXISTS brevio_schema (version INTEGER NOT NULL)", why)) {
        return false;
      }
      const std::optional<int> version = ReadVersion(why);
      if (!version) return false;
      if (*version > LatestSchemaVersion()) {
        why = "the outbox schema is version " + std::to_string(*version) +
              ", newer than this agent's " + std::to_string(LatestSchemaVersion());
        return false;
      }
      for (const SchemaStep& step : SchemaSteps()) {
        if (step.version <= *version) continue;
        if (!Exec(step.sqlite, why)) return false;
      }
      if (*version == LatestSchemaVersion()) return true;
      // The old version row is replaced, so the table holds a single row after an upgrade.
      return Exec("DELETE FROM brevio_schema", why) &&
             Exec("INSERT INTO brevio_schema (version) VALUES (" +
                      std::to_string(LatestSchemaVersion()) + ")",
                  why);
    });
  }

  std::optional<int> SchemaVersion(std::string& error) override {
    Statement exists(db_,
                     "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'brevio_schema'");
    if (!exists.ok()) return Fail(error);
    const int step = exists.Step();
    // No version table means a database that Init has not set up: version 0, which differs from
    // the nullopt of a failed read.
    if (step == SQLITE_DONE) return 0;
    if (step != SQLITE_ROW) return Fail(error);
    return ReadVersion(error);
  }

  // The lock is held on a file beside the database, not on the database itself. The system drops
  // it when the process ends, however it ends, so a lock file left behind does not block the next
  // agent.
  bool Attach(const std::string& agent, std::string& error) override {
    const std::string lock_path = path_ + ".agent-lock";
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot open " + lock_path + ": " + std::strerror(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept at once, as close may change errno before the message is made.
      const int why = errno;
      close(fd);
      error = why == EWOULDBLOCK
                  ? "another brevio-agent is running on " + path_ + " (it holds " + lock_path +
                        "); one agent at a time sends from an SQLite outbox"
                  : "cannot lock " + lock_path + ": " + std::strerror(why);
      return false;
    }
    // Set before recovery, which does nothing without the lock.
    lock_fd_ = fd;
    agent_ = agent;
    return RecoverDeadAgents(error).has_value();
  }

  std::optional<std::int64_t> RecoverDeadAgents(std::string& error) override {
    // Holding the file lock, this agent is the only one: every row left sending
    // or reserved when it took the lock was claimed by an agent that is gone, and
    // none can be later. Without it, an agent may be alive.
    if (lock_fd_ < 0 || recovered_) return 0;
    std::int64_t recovered = 0;
    if (!Durable(error)) return std::nullopt;
    const bool done = InTransaction(error, [&](std::string&) {
      Statement sending(db_, std::string("UPDATE brevio_outbox SET state = 'in_doubt', "
                                         "finished_at = ") +
                                 kNow +
                                 ", outcome = NULL, code = NULL, detail = ?1 WHERE state = "
                                 "'sending'");
      if (!sending.ok()) return false;
      sending.Bind(1, std::string(kInDoubtDetail));
      if (sending.Step() != SQLITE_DONE) return false;
      recovered += sqlite3_changes64(db_);
      // A mark made in an earlier boot may have been lost with it after its row
      // was sent: every row the last reserve of an agent then spans that was due
      // by then and reads queued is in doubt.
      Statement earlier(db_, std::string("UPDATE brevio_outbox SET state = 'in_doubt', "
                                         "finished_at = ") +
                                 kNow +
                                 ", outcome = NULL, code = NULL, detail = ?1, agent = r.agent "
                                 "FROM brevio_reserve r WHERE brevio_outbox.state = 'queued' AND "
                                 "brevio_outbox.id BETWEEN r.first_id AND r.last_id AND "
                                 "(brevio_outbox.send_after IS NULL OR brevio_outbox.send_after "
                                 "<= r.reserved_at) AND r.epoch IS NOT NULL AND r.epoch IS NOT ?2");
      // For example, a note spans ids 10 to 20, reserved at 12:00. Queued row 15 with no
      // send_after becomes in_doubt, since its mark may be lost; with send_after 12:05 it stays
      // queued, because that reserve could not have taken it. IS NOT compares safely with NULL,
      // and a note without an epoch is passed over: its marks waited for the disk.
      if (!earlier.ok()) return false;
      earlier.Bind(1, std::string(kRebootDetail));
      earlier.Bind(2, epoch_);
      if (earlier.Step() != SQLITE_DONE) return false;
      recovered += sqlite3_changes64(db_);
      // The notes go in the same commit as the rows they put in doubt. Left behind, they would put
      // those rows in doubt again after an operator had requeued them.
      return Exec("DELETE FROM brevio_reserve", error);
    });
    if (!done) return std::nullopt;
    // Set after the commit, so that a recovery that failed is done again at the next call.
    recovered_ = true;
    return recovered;
  }

  bool Reserve(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error) override {
    rows.clear();
    if (limit == 0) return true;
    if (!Durable(error)) return false;
    // The rows are read and the note written under one write lock, so no other writer can change a
    // row between the two. The rows themselves are not updated.
    const bool done = InTransaction(
        error, [&](std::string&) { return ReserveRows(limit, rows) && WriteNote(rows); });
    if (!done) {
      rows.clear();
      return false;
    }
    // A pass that starts again at the front adds low ids after high ones: 90, 91, 5 becomes 5, 90,
    // 91.
    std::sort(rows.begin(), rows.end(),
              [](const ClaimedRow& a, const ClaimedRow& b) { return a.id < b.id; });
    // Added after the commit, so a reserve that failed leaves no ids behind in memory.
    for (const ClaimedRow& row : rows) reserved_.insert(row.id);
    return true;
  }

  bool Mark(std::span<const RowResult> results, std::span<const std::int64_t> ids,
            std::vector<std::int64_t>& marked, std::string& error) override {
    marked.clear();
    if (results.empty() && ids.empty()) return true;
    // Without this boot's id a mark must reach the disk: recovery could not tell
    // a mark lost with the machine from a row never marked.
    if (!(epoch_.empty() ? Durable(error) : Lazy(error))) return false;
    // Results and marks share one commit: either both hold or neither does, and the caller keeps
    // its results to try again.
    const bool done = InTransaction(
        error, [&](std::string&) { return WriteResults(results) && MarkRows(ids, marked); });
    // The commit can fail after MarkRows has filled the list. It is emptied so that the caller
    // sends no row whose mark did not hold.
    if (!done) marked.clear();
    return done;
  }

  bool Release(std::span<const std::int64_t> ids, std::string& error) override {
    // A reserved row still reads queued, so forgetting its id is enough to give it back. While
    // other ids are held the note stays, and it may span more than they need.
    for (const std::int64_t id : ids) reserved_.erase(id);
    if (!reserved_.empty()) return true;
    // Nothing reserved is left to mark: the note goes, in a commit that reaches
    // the disk with every mark before it.
    if (!Durable(error)) return false;
    return InTransaction(error, [&](std::string&) {
      Statement drop(db_, "DELETE FROM brevio_reserve WHERE agent = ?1");
      if (!drop.ok()) return false;
      drop.Bind(1, agent_);
      return drop.Step() == SQLITE_DONE;
    });
  }

  bool Finish(std::span<const RowResult> results, std::string& error) override {
    if (results.empty()) return true;
    // A result need not reach the disk at once. If the machine goes down first, its row reads
    // sending, or queued within the note's span, and recovery puts it in doubt rather than have it
    // sent again.
    if (!Lazy(error)) return false;
    return InTransaction(error, [&](std::string&) { return WriteResults(results); });
  }

  std::optional<std::int64_t> ReleaseUnheld(std::span<const std::int64_t> in_flight,
                                            std::string& error) override {
    std::int64_t released = 0;
    if (!Durable(error)) return std::nullopt;
    const bool done = InTransaction(error, [&](std::string&) {
      // A temporary table belongs to this connection and outlives the call, hence the check for
      // one that exists and the emptying. It takes a list of held ids of any length.
      if (!Exec("CREATE TEMP TABLE IF NOT EXISTS brevio_held (id INTEGER PRIMARY KEY)", error) ||
          !Exec("DELETE FROM brevio_held", error)) {
        return false;
      }
      Statement hold(db_, "INSERT INTO brevio_held (id) VALUES (?1)");
      if (!hold.ok()) return false;
      for (const std::int64_t id : in_flight) {
        hold.Bind(1, id);
        const int step = hold.Step();
        hold.Reset();
        if (step != SQLITE_DONE) return false;
      }
      // Taking one from attempts undoes what the mark added: a row marked from 0 to 1 goes back to
      // 0, so an attempt that was never made does not count against its limit.
      Statement release(db_,
                        "UPDATE brevio_outbox SET state = 'queued', agent = NULL, claimed_at = "
                        "NULL, attempts = attempts - 1 WHERE state = 'sending' "
                        "AND agent = ?1 AND id NOT IN (SELECT id FROM brevio_held)");
      if (!release.ok()) return false;
      release.Bind(1, agent_);
      if (release.Step() != SQLITE_DONE) return false;
      released = sqlite3_changes64(db_);
      return true;
    });
    if (!done) return std::nullopt;
    return released;
  }

  std::optional<OutboxStatus> Status(std::string& error) override {
    OutboxStatus status;
    // GROUP BY gives no line for a state without rows, so each known state starts at 0.
    for (const RowState state : kAllStates) status.counts[state] = 0;
    Statement counts(db_, "SELECT state, count(*) FROM brevio_outbox GROUP BY state");
    if (!counts.ok()) return Fail(error);
    int step;
    while ((step = counts.Step()) == SQLITE_ROW) {
      if (const std::optional<RowState> state = StateFromName(counts.Text(0))) {
        status.counts[*state] = counts.Int(1);
      }
    }
    if (step != SQLITE_DONE) return Fail(error);
    // Oldest means the lowest id, whether or not its send_after has passed. With nothing queued,
    // both fields keep their defaults.
    Statement oldest(db_,
                     "SELECT id, created_at FROM brevio_outbox WHERE state = 'queued' ORDER BY id "
                     "LIMIT 1");
    if (!oldest.ok()) return Fail(error);
    step = oldest.Step();
    if (step == SQLITE_ROW) {
      status.oldest_queued_id = oldest.Int(0);
      status.oldest_queued = oldest.Text(1);
    } else if (step != SQLITE_DONE) {
      return Fail(error);
    }
    // Rows reserved and not yet marked are counted as well, since the table still has them as
    // queued.
    Statement due(db_, std::string("SELECT count(*) FROM brevio_outbox WHERE state = 'queued' AND "
                                   "(send_after IS NULL OR send_after <= ") +
                           kNow + ")");
    if (!due.ok() || due.Step() != SQLITE_ROW) return Fail(error);
    status.due = due.Int(0);
    status.agents_alive = AgentAlive() ? 1 : 0;
    return status;
  }

  std::optional<std::int64_t> RequeueInDoubt(std::span<const std::int64_t> ids,
                                             std::string& error) override {
    std::int64_t changed = 0;
    if (!Durable(error)) return std::nullopt;
    const bool done = InTransaction(error, [&](std::string&) {
      // Without ids, this takes every row in doubt. With ids, one that is not in doubt changes
      // nothing and is not counted, nor is the second of a duplicate. The attempts already made
      // are kept.
      Statement update(db_, std::string("UPDATE brevio_outbox SET state = 'queued', agent = NULL, "
                                        "outcome = NULL, code = NULL, finished_at = NULL, detail = "
                                        "'requeued after in_doubt' WHERE state = 'in_doubt'") +
                                (ids.empty() ? "" : " AND id = ?1"));
      if (!update.ok()) return false;
      if (ids.empty()) {
        if (update.Step() != SQLITE_DONE) return false;
        changed = sqlite3_changes64(db_);
        return true;
      }
      for (const std::int64_t id : ids) {
        update.Bind(1, id);
        if (update.Step() != SQLITE_DONE) return false;
        // SQLite's count is for the latest finished change on the connection, so it is read after
        // each step, before the next one replaces it.
        changed += sqlite3_changes64(db_);
        update.Reset();
      }
      return true;
    });
    if (!done) return std::nullopt;
    return changed;
  }

  bool Enqueue(std::span<const NewRow> rows, std::vector<std::int64_t>& ids,
               std::string& error) override {
    ids.clear();
    if (!Durable(error)) return false;
    // All rows go in or none do; ids are in the order of rows, and are emptied again when the
    // transaction fails.
    const bool done = InTransaction(error, [&](std::string&) {
      Statement insert(db_,
                       "INSERT INTO brevio_outbox (dest_no, sender_no, message, dest_name, url, "
                       "secret, reserve_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      if (!insert.ok()) return false;
      for (const NewRow& row : rows) {
        insert.Bind(1, row.dest_no);
        insert.Bind(2, row.sender_no);
        insert.Bind(3, row.message);
        insert.Bind(4, row.dest_name);
        insert.Bind(5, row.url);
        insert.Bind(6, std::int64_t{row.secret ? 1 : 0});
        insert.Bind(7, row.reserve_at);
        if (insert.Step() != SQLITE_DONE) return false;
        // This is the connection's own last insert, so rows that other processes add meanwhile do
        // not disturb it.
        ids.push_back(sqlite3_last_insert_rowid(db_));
        insert.Reset();
      }
      return true;
    });
    if (!done) ids.clear();
    return done;
  }

  // There is no server connection to lose, so the runner's StoreConnected returns at once with
  // this store. A statement that fails is reported by its own call and tried again.
  bool Broken() const override { return false; }
  bool Reconnect(std::string&) override { return true; }

  // One statement for every run of results alike (most are accepted), the rows
  // named by a JSON array of their ids. (A mark lost with the machine went with
  // the agent, which was on it.)
  bool WriteResults(std::span<const RowResult> results) {
    if (results.empty()) return true;
    if (!finish_) {
      // A result of queued is a retry: the row loses its agent and finish time and is due again
      // after the wait, 1500 ms setting send_after 1.5 seconds ahead. Other states get a finish
      // time and keep the agent. The conditions on agent and state leave alone a row that has
      // since passed to someone else, while a late answer can still settle one in doubt. Matching
      // no row is not a failure.
      finish_ = std::make_unique<Statement>(
          db_,
          std::string("UPDATE brevio_outbox SET state = ?2, outcome = ?3, code = ?4, detail = ?5, "
                      "finished_at = CASE WHEN ?2 = 'queued' THEN NULL ELSE ?8 END, send_after = "
                      "CASE WHEN ?2 = 'queued' THEN strftime('%Y-%m-%d %H:%M:%f', 'now', ?6) "
                      "ELSE send_after END, agent = CASE WHEN ?2 = 'queued' THEN NULL ELSE agent "
                      "END WHERE id IN (SELECT value FROM json_each(?1)) AND agent = ?7 AND state "
                      "IN ('sending', 'in_doubt')"));
    }
    Statement& update = *finish_;
    if (!update.ok()) return false;
    const std::string now = NowText();
    const auto alike = [](const RowResult& a, const RowResult& b) {
      return a.state == b.state && a.outcome == b.outcome && a.code == b.code &&
             a.detail == b.detail && a.retry_after == b.retry_after;
    };
    // Each pass gathers the results equal to the first one not yet written, neighbours or not.
    // Rows 1, 2 and 4 accepted and 3 rejected take two updates: [1,2,4], then [3].
    std::vector<bool> written(results.size(), false);
    for (std::size_t first = 0; first < results.size(); ++first) {
      if (written[first]) continue;
      std::vector<std::int64_t> ids;
      for (std::size_t i = first; i < results.size(); ++i) {
        if (written[i] || !alike(results[first], results[i])) continue;
        written[i] = true;
        ids.push_back(results[i].id);
      }
      const RowResult& result = results[first];
      update.Bind(1, JsonIds(ids));
      update.Bind(2, std::string(StateName(result.state)));
      update.Bind(3, result.outcome);
      update.Bind(4, std::int64_t{result.code});
      update.Bind(5, result.detail);
      update.Bind(6, RetryModifier(result.retry_after));
      update.Bind(7, agent_);
      update.Bind(8, now);
      const int step = update.Step();
      update.Reset();
      if (step != SQLITE_DONE) return false;
    }
    return true;
  }

  // The due queued rows after those reserved already, read, not written: the
  // note (WriteNote) is the reserve.
  bool ReserveRows(std::size_t limit, std::vector<ClaimedRow>& rows) {
    if (!reserve_) {
      // INDEXED BY makes preparing fail if the index cannot be used, instead of quietly scanning
      // the table. The ids held already must be left out by name, as they still read queued.
      // attempts + 1 is the number the row will have once MarkRows has marked it.
      reserve_ = std::make_unique<Statement>(
          db_,
          "SELECT id, dest_no, sender_no, message, dest_name, url, secret, reserve_at, attempts + "
          "1 "
          "FROM brevio_outbox INDEXED BY brevio_outbox_queued WHERE state = 'queued' AND "
          "(send_after IS NULL OR send_after <= ?1) AND id > ?4 AND id NOT IN (SELECT value "
          "FROM json_each(?2)) ORDER BY id LIMIT ?3");
    }
    Statement& reserve = *reserve_;
    if (!reserve.ok()) return false;
    note_time_ = NowText();
    // On from the last row reserved; once that reaches the end of the queue, or a
    // second after the last look from the first row, from the first again: for
    // rows due since (a retry, a send_after passed, a requeue).
    const auto now = std::chrono::steady_clock::now();
    if (now >= rescan_at_) {
      scan_from_ = 0;
      rescan_at_ = now + kRescanEvery;
    }
    // At most two passes. With a limit of 5 and a start after id 40, a first pass that finds 41
    // and 42 runs out of rows, so a second starts from 0 for 3 more, skipping those two. A pass
    // from 0 ends the search, even with fewer rows than asked for.
    for (;;) {
      const std::int64_t from = scan_from_;
      // Ids up to the start are ruled out by id > ?4 already, so leaving them out keeps the list
      // short.
      std::set<std::int64_t> skip(reserved_.upper_bound(from), reserved_.end());
      for (const ClaimedRow& row : rows) skip.insert(row.id);
      reserve.Bind(1, note_time_);
      reserve.Bind(2, JsonIds(skip));
      reserve.Bind(3, static_cast<std::int64_t>(limit - rows.size()));
      reserve.Bind(4, from);
      int step;
      while ((step = reserve.Step()) == SQLITE_ROW) {
        ClaimedRow row;
        row.id = reserve.Int(0);
        row.content.dest_no = reserve.Text(1);
        row.content.sender_no = reserve.Text(2);
        row.content.message = reserve.Text(3);
        row.content.dest_name = reserve.OptionalText(4);
        row.content.url = reserve.OptionalText(5);
        row.content.secret = reserve.Int(6) != 0;
        row.content.reserve_at = reserve.OptionalText(7);
        row.attempts = static_cast<std::int32_t>(reserve.Int(8));
        // Moved on with each row, so when the limit is reached the next reserve goes on after the
        // last one taken.
        scan_from_ = row.id;
        rows.push_back(std::move(row));
      }
      reserve.Reset();
      if (step != SQLITE_DONE) return false;
      if (rows.size() == limit) return true;
      scan_from_ = 0;
      rescan_at_ = now + kRescanEvery;
      if (from == 0) return true;
    }
  }

  // The note of this agent's reserve: the ids from the first to the last it holds
  // unmarked, new rows included, and the time they were due by. Every mark until
  // the next note is of one of them; the commit of the next one (on disk) takes
  // every mark before it to the disk too.
  bool WriteNote(const std::vector<ClaimedRow>& rows) {
    // With nothing held the earlier note must stay: this transaction then writes nothing, so it
    // takes no earlier mark to the disk, and recovery may still need that note for them.
    if (rows.empty() && reserved_.empty()) return true;
    // Each new row is compared because they are not sorted yet at this point. Holding 30 and 45
    // and adding 46, 50 and 5 gives a span of 5 to 50.
    std::int64_t first = reserved_.empty() ? rows.front().id : *reserved_.begin();
    std::int64_t last = reserved_.empty() ? rows.front().id : *reserved_.rbegin();
    for (const ClaimedRow& row : rows) {
      first = std::min(first, row.id);
      last = std::max(last, row.id);
    }
    Statement note(db_,
                   "INSERT OR REPLACE INTO brevio_reserve (agent, epoch, reserved_at, first_id, "
                   "last_id) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!note.ok()) return false;
    note.Bind(1, agent_);
    // A NULL epoch tells recovery to pass this note over, as marks made without a boot id are
    // committed to the disk.
    note.Bind(2, epoch_.empty() ? std::optional<std::string>() : epoch_);
    // The very time the rows were selected by, so recovery's test of send_after agrees with the
    // choice made here.
    note.Bind(3, note_time_);
    note.Bind(4, first);
    note.Bind(5, last);
    return note.Step() == SQLITE_DONE;
  }

  bool MarkRows(std::span<const std::int64_t> ids, std::vector<std::int64_t>& marked) {
    if (ids.empty()) return true;
    if (!mark_) {
      // A reserve locks no rows, so one may have changed since. The test for queued skips it, and
      // RETURNING names those that were really marked.
      mark_ = std::make_unique<Statement>(
          db_,
          "UPDATE brevio_outbox SET state = 'sending', agent = ?2, claimed_at = ?3, attempts = "
          "attempts + 1 WHERE id IN (SELECT value FROM json_each(?1)) AND state = 'queued' "
          "RETURNING id");
    }
    Statement& mark = *mark_;
    if (!mark.ok()) return false;
    // Only rows of this agent's reserve.
    std::set<std::int64_t> mine;
    for (const std::int64_t id : ids) {
      if (reserved_.contains(id)) mine.insert(id);
    }
    mark.Bind(1, JsonIds(mine));
    mark.Bind(2, agent_);
    mark.Bind(3, NowText());
    std::vector<std::int64_t> done;
    int step;
    while ((step = mark.Step()) == SQLITE_ROW) done.push_back(mark.Int(0));
    mark.Reset();
    if (step != SQLITE_DONE) return false;
    // Ids that could not be marked are dropped too: those rows are no longer queued, and the note
    // need not cover them.
    for (const std::int64_t id : ids) reserved_.erase(id);
    // SQLite promises no order for RETURNING, while the runner walks its pool and this list side
    // by side and needs them in the same order.
    marked = InOrderOf(ids, std::move(done));
    return true;
  }

  // How far the next commits go before they return: to the disk, or (Lazy) to
  // the operating system, which keeps them when the agent dies.
  bool Durable(std::string& error) { return Synchronous(true, error); }
  bool Lazy(std::string& error) { return Synchronous(false, error); }
  bool Synchronous(bool full, std::string& error) {
    if (synchronous_full_ == full) return true;
    if (!Exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", error)) {
      // After a failure the setting counts as unknown, so the next call sets it again whichever
      // value it wants.
      synchronous_full_.reset();
      return false;
    }
    synchronous_full_ = full;
    return true;
  }

  bool Exec(const std::string& sql, std::string& error) {
    char* message = nullptr;
    // sqlite3_exec runs each statement in the text, which lets one schema step hold several.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = path_ + ": " + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
  }

  // BEGIN IMMEDIATE, the body, COMMIT. A body that fails rolls everything back; one that
  // fails without saying why leaves the connection's last error in error.
  template <typename Body>
  bool InTransaction(std::string& error, Body&& body) {
    // Taking the write lock at the start puts the wait for other writers here. A body that reads
    // first and writes later then cannot fail halfway because another writer got in between.
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    std::string why;
    if (!body(why)) {
      if (why.empty()) {
        // Read before the ROLLBACK, which would replace the connection's last error. The
        // rollback's own error is dropped in favour of the one that caused it.
        Fail(error);
      } else {
        error = why;
      }
      std::string ignored;
      Exec("ROLLBACK", ignored);
      return false;
    }
    return Exec("COMMIT", error);
  }

 private:
  // Returns nullopt so that a function with an optional result can set the error and return in one
  // statement.
  std::nullopt_t Fail(std::string& error) const {
    error = path_ + ": " + sqlite3_errmsg(db_);
    return std::nullopt;
  }

  std::optional<int> ReadVersion(std::string& error) {
    // max() over an empty table still gives one row, holding NULL, which reads as version 0.
    Statement select(db_, "SELECT max(version) FROM brevio_schema");
    if (!select.ok() || select.Step() != SQLITE_ROW) return Fail(error);
    return static_cast<int>(select.Int(0));
  }

  bool AgentAlive() const {
    // Answered without a probe: this process's own lock would refuse a second open of the file
    // just as another agent's does.
    if (lock_fd_ >= 0) return true;
    const int fd = open((path_ + ".agent-lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is refused while an agent holds the exclusive one, but not by another probe,
    // so two status calls do not take each other for an agent. Closing the file gives the probe's
    // lock back.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
  }

  // Prepared once: the statements of every reserve, mark and result.
  std::unique_ptr<Statement> finish_;
  std::unique_ptr<Statement> reserve_;
  std::unique_ptr<Statement> mark_;
  sqlite3* db_;
  std::string path_;
  const std::string epoch_;               // this boot's id; empty: every mark waits for the disk
  std::optional<bool> synchronous_full_;  // as last set; unknown at first
  std::string agent_;
  // Below 0 until Attach has the lock; recovery and AgentAlive go by it.
  int lock_fd_ = -1;
  bool recovered_ = false;                           // the rows of the agents before this one
  std::set<std::int64_t> reserved_;                  // reserved, neither marked nor released
  std::string note_time_;                            // of the reserve being made
  std::int64_t scan_from_ = 0;                       // where the next reserve looks from
  std::chrono::steady_clock::time_point rescan_at_;  // and when it looks from the first row
};

}  // namespace

// Creates the file when there is none, but no tables: those come from Init. Returns null with the
// reason in error.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "sqlite: needs a file path (sqlite:PATH)";
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
    // SQLite usually hands out a connection even when opening fails, to carry the message, and it
    // has to be closed; closing null does nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Set before the first statement, so that the change to WAL waits for other connections too.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // From here the store owns the connection, and an early return closes it.
  auto store = std::make_unique<SqliteStore>(db, path);
  // WAL lets others read while the agent writes, and Lazy's commits count on it: its log is what
  // keeps them when the agent dies before they reach the disk.
  if (!store->Exec("PRAGMA journal_mode = WAL", error)) return nullptr;
  return store;
}

}  // namespace brevio::agent
