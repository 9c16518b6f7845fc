/*
 * Keeps API tokens, submitted messages and idempotency keys in an SQLite database. Each call
 * leases a connection from the idle list, opening one when the list is empty, and gives it back on
 * return. Submissions take a longer path: Submit hands its job to the group writer, which calls
 * back into WriteGroup, and there WriteJob handles each job inside one shared transaction. A job's
 * result counts only once that transaction has committed, since a failed commit overwrites the
 * results of the whole group.
 */
#include "sqlite_api_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

namespace brevio::agent::api {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// After each group the writer leaves the write lock free for this many times as
// long as it held it (at most kLongestRest): the agent's claims and results, which
// wait in SQLite's busy loop, get most of the writing time however busy the API
// is, and what arrives meanwhile joins the next group.
constexpr int kRestShare = 4;
constexpr auto kLongestRest = std::chrono::milliseconds(100);
// The store's times are UTC text with milliseconds; the API shows them as RFC 3339.
constexpr char kNow[] = "strftime('%Y-%m-%d %H:%M:%f', 'now')";
// Wraps a column so that 12:34:56.789 is read as 12:34:56Z, without its milliseconds. NULL stays
// NULL through strftime, which lets the optional columns stay absent. The name goes into the SQL
// unquoted, so pass constant column names only, not input.
std::string Utc(const std::string& column) {
  return "strftime('%Y-%m-%dT%H:%M:%SZ', " + column + ")";
}

// One prepared statement, finalized on every path.
class Statement {
 public:
  // A failed prepare leaves statement_ null instead of throwing. Step then returns SQLITE_ERROR,
  // so callers that check only the step still notice it.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  // sqlite3_reset alone keeps the old bindings. Clearing them too makes each parameter NULL until
  // it is bound again, so no value of one row can slip into the next.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Statement& Text(int at, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view need not outlive
    // it.
    sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& OptionalText(int at, const std::optional<std::string>& text) {
    if (text) return Text(at, *text);
    sqlite3_bind_null(statement_, at);
    return *this;
  }
  Statement& Integer(int at, std::int64_t value) {
    sqlite3_bind_int64(statement_, at, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its size. NULL comes back as an empty string; use ColumnOptionalText where the two must
  // differ.
  std::string ColumnText(int at) const {
    const unsigned char* text = sqlite3_column_text(statement_, at);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, at)))
                : std::string();
  }
  std::optional<std::string> ColumnOptionalText(int at) const {
    if (sqlite3_column_type(statement_, at) == SQLITE_NULL) return std::nullopt;
    return ColumnText(at);
  }
  std::int64_t ColumnInteger(int at) const { return sqlite3_column_int64(statement_, at); }
  std::optional<std::int64_t> ColumnOptionalInteger(int at) const {
    // SQLite reads a NULL integer as 0, so the type has to be checked to tell a missing value from
    // a real zero.
    if (sqlite3_column_type(statement_, at) == SQLITE_NULL) return std::nullopt;
    return ColumnInteger(at);
  }
  // Reports the connection's latest error, not this statement's own, so read it before anything
  // else runs on the same connection.
  std::string error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

bool Execute(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // sqlite3_exec may fail without allocating a message, hence the fallback to the connection's
  // error. A message it did allocate is the caller's to free; freeing null does nothing.
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// ReadRow takes these by position, 0 for id up to 9 for finished_at, so a column added or moved
// here must be changed there as well.
const std::string kRowColumns = "id, state, outcome, code, detail, attempts, " + Utc("created_at") +
                                ", " + Utc("send_after") + ", " + Utc("claimed_at") + ", " +
                                Utc("finished_at");

MessageEntry ReadRow(const Statement& row) {
  MessageEntry entry;
  entry.id = row.ColumnInteger(0);
  entry.state = row.ColumnText(1);
  entry.outcome = row.ColumnOptionalText(2);
  entry.code = row.ColumnOptionalInteger(3);
  entry.detail = row.ColumnOptionalText(4);
  entry.attempts = row.ColumnOptionalInteger(5);
  entry.created_at = row.ColumnOptionalText(6);
  entry.send_after = row.ColumnOptionalText(7);
  entry.claimed_at = row.ColumnOptionalText(8);
  entry.finished_at = row.ColumnOptionalText(9);
  return entry;
}

}  // namespace

// A connection of the pool for the length of one call.
class SqliteApiStore::Lease {
 public:
  // Declare the lease before any Statement that uses it: locals are destroyed in reverse order, so
  // statements are finalized before the connection returns to the pool for another thread. When
  // Take fails, get() is null and error holds the reason.
  Lease(SqliteApiStore& store, std::string& error) : store_(store), db_(store.Take(error)) {}
  ~Lease() {
    if (db_) store_.Give(db_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  sqlite3* get() const { return db_; }

 private:
  SqliteApiStore& store_;
  sqlite3* db_;
};

SqliteApiStore::SqliteApiStore(std::string path)
    : path_(std::move(path)),
      groups_(std::make_unique<SubmitGroups>(
          [this](std::span<SubmitJob* const> jobs) { return WriteGroup(jobs); })) {}

// Closes just the connections in idle_. One that is still leased is not there, so calls on the
// store must have ended before it is destroyed.
SqliteApiStore::~SqliteApiStore() {
  for (sqlite3* db : idle_) sqlite3_close(db);
}

// The mutex covers only the list. Opening happens outside it, so a slow open doesn't hold up
// threads that could reuse an idle connection.
sqlite3* SqliteApiStore::Take(std::string& error) {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      sqlite3* db = idle_.back();
      idle_.pop_back();
      return db;
    }
  }
  sqlite3* db = nullptr;
  // Without the CREATE flag a missing database file is an error, not a new empty database. NOMUTEX
  // drops SQLite's own locking on the connection, which holds as long as one thread at a time uses
  // it: Take removes it from idle_ before handing it out.
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    // A failed open usually still yields a handle, which must be closed too; closing null does
    // nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // A locked database is asked again every millisecond (SQLite's own timeout
  // waits up to 100 ms between tries), so that a submission goes in as soon as
  // the agent's transaction ends.
  sqlite3_busy_handler(
      db,
      [](void*, int tries) {
        // Each try sleeps at least 1 ms, so 10000 tries come to 10 seconds or somewhat more before
        // the statement fails as busy.
        if (tries >= kBusyTimeoutMs) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      nullptr);
  // FULL: a 201 is given only for rows on disk, so that a power cut after it
  // loses no message the client was told is queued.
  if (!Execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON",
               error)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// A connection must come back with no open transaction or live statement, since the next caller
// uses it as it is. The list has no limit: it grows to the largest number leased at the same time.
void SqliteApiStore::Give(sqlite3* db) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(db);
}

bool SqliteApiStore::AddToken(std::string_view name, std::string_view id, std::string_view hash,
                              std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return false;
  Statement insert(db.get(), "INSERT INTO brevio_api_tokens (id, name, hash) VALUES (?, ?, ?)");
  insert.Text(1, id).Text(2, name).Text(3, hash);
  const int step = insert.Step();
  if (step == SQLITE_DONE) return true;
  // The insert itself finds the clash, with no lookup beforehand that another writer could outrun.
  error = step == SQLITE_CONSTRAINT ? "a token named \"" + std::string(name) + "\" is in use"
                                    : insert.error();
  return false;
}

std::optional<std::vector<TokenEntry>> SqliteApiStore::Tokens(std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  Statement select(db.get(), "SELECT id, name, hash, " + Utc("created_at") + ", " +
                                 Utc("last_used_at") + ", " + Utc("revoked_at") +
                                 " FROM brevio_api_tokens ORDER BY created_at, name");
  std::vector<TokenEntry> tokens;
  int step;
  while ((step = select.Step()) == SQLITE_ROW) {
    tokens.push_back({select.ColumnText(0), select.ColumnText(1), select.ColumnText(2),
                      select.ColumnText(3), select.ColumnOptionalText(4),
                      select.ColumnOptionalText(5)});
  }
  // An error midway discards the tokens read so far, so a partial list is never taken for the full
  // one.
  if (step != SQLITE_DONE) {
    error = select.error();
    return std::nullopt;
  }
  return tokens;
}

std::optional<bool> SqliteApiStore::RevokeToken(std::string_view name, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  // The revoked_at IS NULL condition keeps the time of the first revocation. An unknown name and
  // an already revoked one both change no row and return false.
  Statement update(db.get(), std::string("UPDATE brevio_api_tokens SET revoked_at = ") + kNow +
                                 " WHERE name = ? AND revoked_at IS NULL");
  update.Text(1, name);
  if (update.Step() != SQLITE_DONE) {
    error = update.error();
    return std::nullopt;
  }
  return sqlite3_changes(db.get()) > 0;
}

std::optional<TokenEntry> SqliteApiStore::FindToken(std::string_view id, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  Statement select(db.get(), "SELECT id, name, hash, " + Utc("created_at") + ", " +
                                 Utc("last_used_at") +
                                 " FROM brevio_api_tokens WHERE id = ? AND revoked_at IS NULL");
  select.Text(1, id);
  const int step = select.Step();
  if (step == SQLITE_ROW) {
    return TokenEntry{select.ColumnText(0), select.ColumnText(1),         select.ColumnText(2),
                      select.ColumnText(3), select.ColumnOptionalText(4), std::nullopt};
  }
  // Nothing is returned both for an unknown or revoked id and for a failure. Only a failure sets
  // error, so the caller should pass it in empty to tell them apart.
  if (step != SQLITE_DONE) error = select.error();
  return std::nullopt;
}

void SqliteApiStore::TouchToken(std::string_view id) {
  std::string error;
  Lease db(*this, error);
  if (!db.get()) return;
  Statement update(db.get(), std::string("UPDATE brevio_api_tokens SET last_used_at = ") + kNow +
                                 " WHERE id = ?");
  update.Text(1, id);
  update.Step();  // last_used is a hint for people: a busy store may skip it
}

namespace {

// One job's part of its group's transaction: its key looked up, its rows and its
// key added. Failed, with the reason, when a statement failed (the caller rolls
// its part back).
SubmitResult WriteJob(sqlite3* db, const SubmitJob& job) {
  SubmitResult result;
  const auto fail = [&](std::string why) {
    result.kind = SubmitResult::Kind::failed;
    result.error = std::move(why);
    return result;
  };
  if (job.key) {
    Statement kept(db,
                   "SELECT body_hash, status, answer FROM brevio_api_keys "
                   "WHERE token_id = ? AND key = ?");
    kept.Text(1, job.token_id).Text(2, *job.key);
    const int step = kept.Step();
    if (step == SQLITE_ROW) {
      // The same key with the same body replays the stored answer; with another body it is a
      // conflict. Either way no message is inserted. The lookup also sees keys added earlier in
      // this transaction, so of two equal submissions in one group the first is added and the
      // second replayed.
      result.kind = kept.ColumnText(0) == job.body_hash ? SubmitResult::Kind::replayed
                                                        : SubmitResult::Kind::conflict;
      result.answer = {static_cast<int>(kept.ColumnInteger(1)), kept.ColumnText(2)};
      return result;
    }
    if (step != SQLITE_DONE) return fail(kept.error());
  }
  std::vector<InsertedRow> rows;
  rows.reserve(job.messages.size());
  Statement one(db,
                "INSERT INTO brevio_outbox (dest_no, sender_no, message, dest_name, url, secret, "
                "send_after, reserve_at, api_token) VALUES (?, ?, ?, ?, ?, ?, "
                "strftime('%Y-%m-%d %H:%M:%f', ?), ?, ?) RETURNING id, state");
  if (!one.ok()) return fail(one.error());
  for (const Submission& message : job.messages) {
    one.Reset();
    one.Text(1, message.to)
        .Text(2, message.from)
        .Text(3, message.text)
        .OptionalText(4, message.name)
        .OptionalText(5, message.url)
        .Integer(6, message.secret ? 1 : 0)
        .OptionalText(7, message.send_after)
        .OptionalText(8, message.reserve_at)
        .Text(9, job.token_id);
    if (one.Step() != SQLITE_ROW) return fail(one.error());
    rows.push_back({one.ColumnInteger(0), one.ColumnText(1)});
    // RETURNING yields its row on the first step; this second one runs the insert to its end and
    // catches an error there.
    if (one.Step() != SQLITE_DONE) return fail(one.error());
  }
  // Built before the commit because it needs the new ids and is stored with the key. Rows, key and
  // answer thus become visible together or not at all.
  result.answer = job.answer(rows);
  if (job.key) {
    Statement keep(db,
                   "INSERT INTO brevio_api_keys (token_id, key, body_hash, status, answer) "
                   "VALUES (?, ?, ?, ?, ?)");
    keep.Text(1, job.token_id)
        .Text(2, *job.key)
        .Text(3, job.body_hash)
        .Integer(4, result.answer.status)
        .Text(5, result.answer.body);
    if (keep.Step() != SQLITE_DONE) return fail(keep.error());
  }
  result.kind = SubmitResult::Kind::added;
  return result;
}

}  // namespace

SubmitResult SqliteApiStore::Submit(
    std::string_view token_id, const std::optional<std::string>& key, std::string_view body_hash,
    const std::vector<Submission>& messages,
    const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer) {
  // The job lives on this call's stack, and WriteGroup reaches it through a pointer to read the
  // input and fill in the result.
  SubmitJob job{token_id, key, body_hash, messages, answer, {}};
  return groups_->Submit(job);
}

SubmitGroups::Clock::duration SqliteApiStore::WriteGroup(std::span<SubmitJob* const> jobs) {
  const auto fail_all = [&](const std::string& why) {
    for (SubmitJob* job : jobs) job->result = FailedSubmit(why);
  };
  std::string error;
  Lease db(*this, error);
  if (!db.get()) {
    fail_all(error);
    // No rest is asked for here or after a failed BEGIN, because the write lock was never held.
    return {};
  }
  // IMMEDIATE: the write lock first, so that the group's key lookups see every
  // key committed before it.
  if (!Execute(db.get(), "BEGIN IMMEDIATE", error)) {
    fail_all(error);
    return {};
  }
  const auto locked = SubmitGroups::Clock::now();
  // Called after COMMIT or ROLLBACK has run, so the time of the disk sync counts as well. A lock
  // held for 10 ms gives a rest of 40 ms; from 25 ms on, the limit of 100 ms applies.
  const auto rest = [&] {
    return std::min<SubmitGroups::Clock::duration>(
        kRestShare * (SubmitGroups::Clock::now() - locked), kLongestRest);
  };
  for (SubmitJob* job : jobs) {
    // Each job in a savepoint of its own: one that fails is undone alone.
    if (!Execute(db.get(), "SAVEPOINT submit", error)) break;
    job->result = WriteJob(db.get(), *job);
    // ROLLBACK TO undoes the job's changes but leaves the savepoint open, so the RELEASE below is
    // needed for failed jobs too. The job keeps its own failed result while the others go on.
    if (job->result.kind == SubmitResult::Kind::failed &&
        !Execute(db.get(), "ROLLBACK TO submit", error)) {
      break;
    }
    if (!Execute(db.get(), "RELEASE submit", error)) break;
    error.clear();
  }
  // A non-empty error means the loop broke off early, so the group must not be committed.
  if (error.empty() && Execute(db.get(), "COMMIT", error)) return rest();
  std::string ignored;
  // Ends the transaction before the lease returns the connection; left open, it would make the
  // next BEGIN on it fail. The rollback's own error is kept apart so that the jobs report the
  // original cause.
  Execute(db.get(), "ROLLBACK", ignored);
  fail_all(error);
  return rest();
}

std::optional<std::optional<MessageEntry>> SqliteApiStore::Message(std::string_view token_id,
                                                                   std::int64_t id,
                                                                   std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  Statement select(db.get(),
                   "SELECT " + kRowColumns + " FROM brevio_outbox WHERE id = ? AND api_token = ?");
  select.Integer(1, id).Text(2, token_id);
  const int step = select.Step();
  if (step == SQLITE_ROW) return std::optional<MessageEntry>(ReadRow(select));
  // The outer optional is set and the inner one empty: the query worked but found no such message.
  // A message of another token gives the same result. A plain std::nullopt here would read as a
  // failure.
  if (step == SQLITE_DONE) return std::optional<MessageEntry>();
  error = select.error();
  return std::nullopt;
}

std::optional<std::vector<MessageEntry>> SqliteApiStore::Messages(
    std::string_view token_id, const std::optional<std::string>& state, std::int64_t after,
    std::size_t limit, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  // Pages by id, not by offset: with ids 3, 7 and 9, after 3 and limit 1 give 7, and after 7 then
  // gives 9. Rows added meanwhile don't shift the pages. The numbered ?3 is bound once and used
  // twice; NULL there turns the state filter off.
  Statement select(db.get(), "SELECT " + kRowColumns +
                                 " FROM brevio_outbox WHERE api_token = ?1 AND id > ?2 AND "
                                 "(?3 IS NULL OR state = ?3) ORDER BY id LIMIT ?4");
  select.Text(1, token_id)
      .Integer(2, after)
      .OptionalText(3, state)
      .Integer(4, static_cast<std::int64_t>(limit));
  std::vector<MessageEntry> page;
  int step;
  while ((step = select.Step()) == SQLITE_ROW) page.push_back(ReadRow(select));
  if (step != SQLITE_DONE) {
    error = select.error();
    return std::nullopt;
  }
  return page;
}

}  // namespace brevio::agent::api
