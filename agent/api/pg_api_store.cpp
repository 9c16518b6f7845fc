#include "pg_api_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <span>
#include <utility>

namespace brevio::agent::api {
namespace {

// Groups written at once, each on a connection of its own. More would take more
// submissions a second but more of the server from the agent's sending: with 8
// the sending kept 0.71 of its rate under single submissions from 16 clients, with
// 2 it kept 0.81 to 0.86 while the API still took over 8,000 a second.
constexpr unsigned kWriters = 2;

// Times leave the database as the API writes them: UTC, RFC 3339, whole seconds.
std::string Utc(const std::string& column) {
  return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
}

// One query's result, cleared on every path.
class Answer {
 public:
  explicit Answer(PGresult* result) : result_(result) {}
  ~Answer() { PQclear(result_); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  bool ok() const {
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(result_); }
  // The rows an INSERT, UPDATE or DELETE changed.
  std::int64_t changed() const {
    const char* count = PQcmdTuples(result_);
    return count && *count ? std::stoll(count) : 0;
  }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  std::optional<std::string> OptionalText(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return std::nullopt;
    return Text(row, column);
  }
  std::int64_t Integer(int row, int column) const {
    return std::stoll(PQgetvalue(result_, row, column));
  }
  std::optional<std::int64_t> OptionalInteger(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return std::nullopt;
    return Integer(row, column);
  }
  std::string error() const {
    std::string text = PQresultErrorMessage(result_);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "the query failed" : text;
  }
  PGresult* get() const { return result_; }
  std::string state() const {
    const char* code = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
    return code ? code : "";
  }

 private:
  PGresult* result_;
};

// Runs sql with text parameters (nullopt: NULL).
PGresult* Run(PGconn* db, const std::string& sql,
              const std::vector<std::optional<std::string>>& params = {}) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  return PQexecParams(db, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                      nullptr, nullptr, 0);
}

const std::string kRowColumns = "id, state, outcome, code, detail, attempts, " + Utc("created_at") +
                                ", " + Utc("send_after") + ", " + Utc("claimed_at") + ", " +
                                Utc("finished_at");

MessageEntry ReadRow(const Answer& answer, int row) {
  MessageEntry entry;
  entry.id = answer.Integer(row, 0);
  entry.state = answer.Text(row, 1);
  entry.outcome = answer.OptionalText(row, 2);
  entry.code = answer.OptionalInteger(row, 3);
  entry.detail = answer.OptionalText(row, 4);
  entry.attempts = answer.OptionalInteger(row, 5);
  entry.created_at = answer.OptionalText(row, 6);
  entry.send_after = answer.OptionalText(row, 7);
  entry.claimed_at = answer.OptionalText(row, 8);
  entry.finished_at = answer.OptionalText(row, 9);
  return entry;
}

std::string Array(const std::vector<std::optional<std::string>>& items) {
  // A text[] literal: every element quoted, '"' and '\' escaped, NULL unquoted.
  std::string text = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    if (!items[i]) {
      text += "NULL";
      continue;
    }
    text += '"';
    for (const char c : *items[i]) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "}";
}

}  // namespace

class PgApiStore::Lease {
 public:
  Lease(PgApiStore& store, std::string& error) : store_(store), db_(store.Take(error)) {}
  ~Lease() {
    if (db_) store_.Give(db_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PGconn* get() const { return db_; }

 private:
  PgApiStore& store_;
  PGconn* db_;
};

PgApiStore::PgApiStore(std::string uri)
    : uri_(std::move(uri)),
      groups_(std::make_unique<SubmitGroups>(
          [this](std::span<SubmitJob* const> jobs) { return WriteGroup(jobs); }, kWriters)) {}

PgApiStore::~PgApiStore() {
  for (PGconn* db : idle_) PQfinish(db);
}

PGconn* PgApiStore::Take(std::string& error) {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      PGconn* db = idle_.back();
      idle_.pop_back();
      return db;
    }
  }
  PGconn* db = PQconnectdb(uri_.c_str());
  if (PQstatus(db) != CONNECTION_OK) {
    error = db ? PQerrorMessage(db) : "out of memory";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    PQfinish(db);
    return nullptr;
  }
  return db;
}

void PgApiStore::Give(PGconn* db) {
  // A connection that broke is let go; the next call opens a new one.
  if (PQstatus(db) != CONNECTION_OK || PQtransactionStatus(db) != PQTRANS_IDLE) {
    PQfinish(db);
    return;
  }
  const std::lock_guard lock(mutex_);
  idle_.push_back(db);
}

bool PgApiStore::AddToken(std::string_view name, std::string_view id, std::string_view hash,
                          std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return false;
  const Answer insert(Run(db.get(),
                          "INSERT INTO brevio_api_tokens (id, name, hash) VALUES ($1, $2, $3)",
                          {std::string(id), std::string(name), std::string(hash)}));
  if (insert.ok()) return true;
  error = insert.state() == "23505" ? "a token named \"" + std::string(name) + "\" is in use"
                                    : insert.error();
  return false;
}

std::optional<std::vector<TokenEntry>> PgApiStore::Tokens(std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  const Answer select(Run(db.get(), "SELECT id, name, hash, " + Utc("created_at") + ", " +
                                        Utc("last_used_at") + ", " + Utc("revoked_at") +
                                        " FROM brevio_api_tokens ORDER BY created_at, name"));
  if (!select.ok()) {
    error = select.error();
    return std::nullopt;
  }
  std::vector<TokenEntry> tokens;
  for (int row = 0; row < select.rows(); ++row) {
    tokens.push_back({select.Text(row, 0), select.Text(row, 1), select.Text(row, 2),
                      select.Text(row, 3), select.OptionalText(row, 4),
                      select.OptionalText(row, 5)});
  }
  return tokens;
}

std::optional<bool> PgApiStore::RevokeToken(std::string_view name, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  const Answer update(Run(db.get(),
                          "UPDATE brevio_api_tokens SET revoked_at = now() "
                          "WHERE name = $1 AND revoked_at IS NULL",
                          {std::string(name)}));
  if (!update.ok()) {
    error = update.error();
    return std::nullopt;
  }
  return update.changed() > 0;
}

std::optional<TokenEntry> PgApiStore::FindToken(std::string_view id, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  const Answer select(Run(db.get(),
                          "SELECT id, name, hash, " + Utc("created_at") + ", " +
                              Utc("last_used_at") +
                              " FROM brevio_api_tokens WHERE id = $1 AND revoked_at IS NULL",
                          {std::string(id)}));
  if (!select.ok()) {
    error = select.error();
    return std::nullopt;
  }
  if (select.rows() == 0) return std::nullopt;
  return TokenEntry{select.Text(0, 0), select.Text(0, 1),         select.Text(0, 2),
                    select.Text(0, 3), select.OptionalText(0, 4), std::nullopt};
}

void PgApiStore::TouchToken(std::string_view id) {
  std::string error;
  Lease db(*this, error);
  if (!db.get()) return;
  // last_used is a hint for people: a failure here changes no answer.
  const Answer update(Run(db.get(),
                          "UPDATE brevio_api_tokens SET last_used_at = now() WHERE id = $1",
                          {std::string(id)}));
}

namespace {

// The rows of every job in one statement, in order: each job's rows, or nothing
// (with the reason in error) when the statement failed. The sequence numbers the
// rows in the order of the ordinality, so the ids sorted are the elements in order.
std::optional<std::vector<std::vector<InsertedRow>>> InsertRows(
    PGconn* db, std::span<const SubmitJob* const> jobs, std::string& error) {
  std::vector<std::optional<std::string>> to, from, text, name, url, secret, send_after, reserve_at,
      token;
  for (const SubmitJob* job : jobs) {
    for (const Submission& message : job->messages) {
      to.emplace_back(message.to);
      from.emplace_back(message.from);
      text.emplace_back(message.text);
      name.push_back(message.name);
      url.push_back(message.url);
      secret.emplace_back(message.secret ? "1" : "0");
      send_after.push_back(message.send_after);
      reserve_at.push_back(message.reserve_at);
      token.emplace_back(job->token_id);
    }
  }
  const Answer insert(
      Run(db,
          "INSERT INTO brevio_outbox (dest_no, sender_no, message, dest_name, url, secret, "
          "send_after, reserve_at, api_token, created_at) "
          "SELECT m.to_no, m.from_no, m.body, m.name, m.url, m.secret::int <> 0, "
          "m.send_after::timestamptz, m.reserve_at::timestamptz, m.token, now() "
          "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::text[], "
          "$7::text[], $8::text[], $9::text[]) WITH ORDINALITY "
          "AS m(to_no, from_no, body, name, url, secret, send_after, reserve_at, token, n) "
          "ORDER BY m.n RETURNING id, state",
          {Array(to), Array(from), Array(text), Array(name), Array(url), Array(secret),
           Array(send_after), Array(reserve_at), Array(token)}));
  if (!insert.ok()) {
    error = insert.error();
    return std::nullopt;
  }
  std::vector<InsertedRow> rows;
  rows.reserve(static_cast<std::size_t>(insert.rows()));
  for (int row = 0; row < insert.rows(); ++row) {
    rows.push_back({insert.Integer(row, 0), insert.Text(row, 1)});
  }
  if (rows.size() != to.size()) {
    error = "the rows were not all added";
    return std::nullopt;
  }
  std::sort(rows.begin(), rows.end(),
            [](const InsertedRow& a, const InsertedRow& b) { return a.id < b.id; });
  std::vector<std::vector<InsertedRow>> each;
  auto next = rows.begin();
  for (const SubmitJob* job : jobs) {
    each.emplace_back(next, next + static_cast<std::ptrdiff_t>(job->messages.size()));
    next += static_cast<std::ptrdiff_t>(job->messages.size());
  }
  return each;
}

// One job's part of its group's transaction: its key claimed (or found), its rows
// and its answer added. Failed, with the reason, when a statement failed (the
// caller rolls its part back).
SubmitResult WriteJob(PGconn* db, const SubmitJob& job) {
  const SubmitJob* const job_pointer = &job;
  SubmitResult result;
  const auto fail = [&](std::string why) {
    result.kind = SubmitResult::Kind::failed;
    result.error = std::move(why);
    return result;
  };
  const std::string token_id(job.token_id);
  if (job.key) {
    // The unique index decides between retries at once, on this agent or another:
    // the second waits for the first to commit, then finds its key.
    const Answer claim(Run(db,
                           "INSERT INTO brevio_api_keys (token_id, key, body_hash, status, answer) "
                           "VALUES ($1, $2, $3, 0, '') "
                           "ON CONFLICT (token_id, key) DO NOTHING",
                           {token_id, *job.key, std::string(job.body_hash)}));
    if (!claim.ok()) return fail(claim.error());
    if (claim.changed() == 0) {
      const Answer kept(Run(db,
                            "SELECT body_hash, status, answer FROM brevio_api_keys "
                            "WHERE token_id = $1 AND key = $2",
                            {token_id, *job.key}));
      if (!kept.ok() || kept.rows() != 1)
        return fail(kept.ok() ? "the key vanished" : kept.error());
      result.kind = kept.Text(0, 0) == job.body_hash ? SubmitResult::Kind::replayed
                                                     : SubmitResult::Kind::conflict;
      result.answer = {static_cast<int>(kept.Integer(0, 1)), kept.Text(0, 2)};
      return result;
    }
  }
  std::optional<std::vector<std::vector<InsertedRow>>> rows =
      InsertRows(db, std::span(&job_pointer, 1), result.error);
  if (!rows) return fail(std::move(result.error));
  result.answer = job.answer(rows->at(0));
  if (job.key) {
    const Answer keep(
        Run(db,
            "UPDATE brevio_api_keys SET status = $3, answer = $4 "
            "WHERE token_id = $1 AND key = $2",
            {token_id, *job.key, std::to_string(result.answer.status), result.answer.body}));
    if (!keep.ok()) return fail(keep.error());
  }
  result.kind = SubmitResult::Kind::added;
  return result;
}

// A statement without parameters; the reason in error when it failed.
bool Execute(PGconn* db, const char* sql, std::string& error) {
  const Answer done(PQexec(db, sql));
  if (done.ok()) return true;
  error = done.error();
  return false;
}

}  // namespace

SubmitResult PgApiStore::Submit(
    std::string_view token_id, const std::optional<std::string>& key, std::string_view body_hash,
    const std::vector<Submission>& messages,
    const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer) {
  SubmitJob job{token_id, key, body_hash, messages, answer, {}};
  return groups_->Submit(job);
}

namespace {

enum class Written {
  committed,   // every job's result is what was kept
  job_failed,  // a job failed: everything was rolled back, the others may be written alone
  failed,      // the transaction could not be begun or committed: error says why
};

// The jobs in one transaction. Without savepoints, which would cost two more round
// trips a job: a job that fails fails the group, which is then written job by job.
Written WriteTogether(PGconn* db, std::span<SubmitJob* const> jobs, std::string& error) {
  const auto job_failed = [&] {
    if (PQtransactionStatus(db) != PQTRANS_IDLE) {
      const Answer rollback(PQexec(db, "ROLLBACK"));
    }
    return Written::job_failed;
  };
  // The jobs without a key are one INSERT, which alone is a transaction of its own.
  std::vector<SubmitJob*> keyless;
  for (SubmitJob* job : jobs) {
    if (!job->key) keyless.push_back(job);
  }
  const bool alone = keyless.size() == jobs.size();
  if (!alone && !Execute(db, "BEGIN", error)) return Written::failed;
  for (SubmitJob* job : jobs) {
    if (!job->key) continue;
    job->result = WriteJob(db, *job);
    if (job->result.kind == SubmitResult::Kind::failed) return job_failed();
  }
  if (!keyless.empty()) {
    std::string why;
    const std::optional<std::vector<std::vector<InsertedRow>>> rows =
        InsertRows(db, std::vector<const SubmitJob*>(keyless.begin(), keyless.end()), why);
    if (!rows) {
      for (SubmitJob* job : keyless) job->result = FailedSubmit(why);
      return job_failed();
    }
    for (std::size_t i = 0; i < keyless.size(); ++i) {
      keyless[i]->result.kind = SubmitResult::Kind::added;
      keyless[i]->result.answer = keyless[i]->answer((*rows)[i]);
    }
  }
  if (alone) return Written::committed;
  // A transaction that failed answers COMMIT with ROLLBACK, and no error.
  const Answer commit(PQexec(db, "COMMIT"));
  if (commit.ok() && std::string_view(PQcmdStatus(commit.get())) == "COMMIT") {
    return Written::committed;
  }
  error = commit.ok() ? "the transaction was rolled back" : commit.error();
  if (PQtransactionStatus(db) != PQTRANS_IDLE) {
    const Answer rollback(PQexec(db, "ROLLBACK"));
  }
  return Written::failed;
}

}  // namespace

SubmitGroups::Clock::duration PgApiStore::WriteGroup(std::span<SubmitJob* const> group) {
  // Keys are claimed in one order by every group, so that two groups (of this
  // agent or another) holding keys the other wants wait, never deadlock.
  std::vector<SubmitJob*> jobs(group.begin(), group.end());
  std::stable_sort(jobs.begin(), jobs.end(), [](const SubmitJob* a, const SubmitJob* b) {
    if (a->key.has_value() != b->key.has_value()) return a->key.has_value();
    return a->key && *a->key != *b->key ? *a->key < *b->key : a->token_id < b->token_id;
  });
  std::string error;
  Lease db(*this, error);
  bool usable = db.get() != nullptr;
  if (usable && jobs.size() > 1) {
    const Written together = WriteTogether(db.get(), jobs, error);
    if (together == Written::committed) return {};
    usable = together == Written::job_failed;  // else the error is everyone's
  }
  // Alone, each in a transaction of its own: one that fails fails by itself.
  for (SubmitJob* job : jobs) {
    if (!usable || WriteTogether(db.get(), std::span(&job, 1), error) == Written::failed) {
      job->result = FailedSubmit(error);
    }
  }
  return {};
}

std::optional<std::optional<MessageEntry>> PgApiStore::Message(std::string_view token_id,
                                                               std::int64_t id,
                                                               std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  const Answer select(Run(
      db.get(), "SELECT " + kRowColumns + " FROM brevio_outbox WHERE id = $1 AND api_token = $2",
      {std::to_string(id), std::string(token_id)}));
  if (!select.ok()) {
    error = select.error();
    return std::nullopt;
  }
  if (select.rows() == 0) return std::optional<MessageEntry>();
  return std::optional<MessageEntry>(ReadRow(select, 0));
}

std::optional<std::vector<MessageEntry>> PgApiStore::Messages(
    std::string_view token_id, const std::optional<std::string>& state, std::int64_t after,
    std::size_t limit, std::string& error) {
  Lease db(*this, error);
  if (!db.get()) return std::nullopt;
  const Answer select(
      Run(db.get(),
          "SELECT " + kRowColumns +
              " FROM brevio_outbox WHERE api_token = $1 AND id > $2 AND "
              "($3::text IS NULL OR state = $3) ORDER BY id LIMIT $4",
          {std::string(token_id), std::to_string(after), state, std::to_string(limit)}));
  if (!select.ok()) {
    error = select.error();
    return std::nullopt;
  }
  std::vector<MessageEntry> page;
  for (int row = 0; row < select.rows(); ++row) page.push_back(ReadRow(select, row));
  return page;
}

}  // namespace brevio::agent::api
