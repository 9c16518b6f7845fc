#include "pg_api_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <utility>

namespace brevio::agent::api {
namespace {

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

PgApiStore::PgApiStore(std::string uri) : uri_(std::move(uri)) {}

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

SubmitResult PgApiStore::Submit(
    std::string_view token_id, const std::optional<std::string>& key, std::string_view body_hash,
    const std::vector<Submission>& messages,
    const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer) {
  SubmitResult result;
  Lease db(*this, result.error);
  if (!db.get()) return result;
  const auto fail = [&](std::string why) {
    if (PQtransactionStatus(db.get()) != PQTRANS_IDLE) {
      const Answer rollback(PQexec(db.get(), "ROLLBACK"));
    }
    result.kind = SubmitResult::Kind::failed;
    result.error = std::move(why);
    return result;
  };
  // Without a key the rows are one INSERT, which is a transaction of its own.
  if (key) {
    const Answer begin(PQexec(db.get(), "BEGIN"));
    if (!begin.ok()) return fail(begin.error());
  }
  if (key) {
    // The unique index decides between retries at once, on this agent or another:
    // the second waits for the first to commit, then finds its key.
    const Answer claim(Run(db.get(),
                           "INSERT INTO brevio_api_keys (token_id, key, body_hash, status, answer) "
                           "VALUES ($1, $2, $3, 0, '') "
                           "ON CONFLICT (token_id, key) DO NOTHING",
                           {std::string(token_id), *key, std::string(body_hash)}));
    if (!claim.ok()) return fail(claim.error());
    if (claim.changed() == 0) {
      const Answer kept(Run(db.get(),
                            "SELECT body_hash, status, answer FROM brevio_api_keys "
                            "WHERE token_id = $1 AND key = $2",
                            {std::string(token_id), *key}));
      if (!kept.ok() || kept.rows() != 1)
        return fail(kept.ok() ? "the key vanished" : kept.error());
      result.kind = kept.Text(0, 0) == body_hash ? SubmitResult::Kind::replayed
                                                 : SubmitResult::Kind::conflict;
      result.answer = {static_cast<int>(kept.Integer(0, 1)), kept.Text(0, 2)};
      const Answer rollback(PQexec(db.get(), "ROLLBACK"));
      return result;
    }
  }
  // One statement for the whole batch; the sequence numbers the rows in the order
  // of the ordinality, so the ids sorted are the elements in order.
  std::vector<std::optional<std::string>> to, from, text, name, url, secret, send_after, reserve_at;
  for (const Submission& message : messages) {
    to.emplace_back(message.to);
    from.emplace_back(message.from);
    text.emplace_back(message.text);
    name.push_back(message.name);
    url.push_back(message.url);
    secret.emplace_back(message.secret ? "1" : "0");
    send_after.push_back(message.send_after);
    reserve_at.push_back(message.reserve_at);
  }
  const Answer insert(
      Run(db.get(),
          "INSERT INTO brevio_outbox (dest_no, sender_no, message, dest_name, url, secret, "
          "send_after, reserve_at, api_token, created_at) "
          "SELECT m.to_no, m.from_no, m.body, m.name, m.url, m.secret::int <> 0, "
          "m.send_after::timestamptz, m.reserve_at::timestamptz, $9, now() "
          "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::text[], "
          "$7::text[], $8::text[]) WITH ORDINALITY "
          "AS m(to_no, from_no, body, name, url, secret, send_after, reserve_at, n) ORDER BY m.n "
          "RETURNING id, state",
          {Array(to), Array(from), Array(text), Array(name), Array(url), Array(secret),
           Array(send_after), Array(reserve_at), std::string(token_id)}));
  if (!insert.ok()) return fail(insert.error());
  std::vector<InsertedRow> rows;
  rows.reserve(static_cast<std::size_t>(insert.rows()));
  for (int row = 0; row < insert.rows(); ++row) {
    rows.push_back({insert.Integer(row, 0), insert.Text(row, 1)});
  }
  std::sort(rows.begin(), rows.end(),
            [](const InsertedRow& a, const InsertedRow& b) { return a.id < b.id; });
  if (rows.size() != messages.size()) return fail("the rows were not all added");
  result.answer = answer(rows);
  if (key) {
    const Answer keep(Run(
        db.get(),
        "UPDATE brevio_api_keys SET status = $3, answer = $4 "
        "WHERE token_id = $1 AND key = $2",
        {std::string(token_id), *key, std::to_string(result.answer.status), result.answer.body}));
    if (!keep.ok()) return fail(keep.error());
  }
  if (key) {
    const Answer commit(PQexec(db.get(), "COMMIT"));
    if (!commit.ok()) return fail(commit.error());
  }
  result.kind = SubmitResult::Kind::added;
  return result;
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
