/*
 * Keeps the outbox in PostgreSQL, with one libpq connection per store, and moves rows along by
 * single SQL statements. A row is first reserved by Reserve (still queued, but with agent and
 * claim_epoch set), turns sending in Mark, and gets its result in a later Mark or in Finish;
 * Release and ReleaseUnheld undo claims. Attach must come before these, since it sets the agent
 * name, id, lock and epoch they use, and Reconnect renews them in the new session.
 * RecoverDeadAgents settles the rows of agents whose lock is free, telling by claim_epoch which
 * reservations predate an abrupt server stop.
 */
#include "postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "schema.h"

namespace brevio::agent {
namespace {

// The advisory lock keys: (kLockClass, agent id) marks a live agent;
// (kLockClass, kInitKey) serializes schema upgrades.
constexpr int kLockClass = 0x62726576;  // "brev"
// Must differ from every id in brevio_agent, because both are second keys under kLockClass.
constexpr int kInitKey = 0;
// Written by RecoverDeadAgents to rows found sending.
constexpr char kInDoubtDetail[] =
    "the agent that claimed it stopped while it was in flight; check the gateway, then "
    "requeue it or leave it";
// Written by RecoverDeadAgents to rows that still read queued but were reserved in another epoch.
constexpr char kRestartDetail[] =
    "the database server stopped abruptly while an agent held it, which may have sent it; check "
    "the gateway, then requeue it or leave it";

// One result, freed on every path.
class PgResult {
 public:
  // Takes ownership of result, which may be null: PQclear ignores null and PQresultStatus reports
  // it as a fatal error.
  explicit PgResult(PGresult* result) : result_(result) {}
  ~PgResult() { PQclear(result_); }
  // A copy would clear the same result twice. Query and Prepared can still return one by value,
  // since a returned temporary is built in place.
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PGresult* get() const { return result_; }
  ExecStatusType status() const { return PQresultStatus(result_); }
  int rows() const { return PQntuples(result_); }
  // SQL NULL reads as an empty string here; use OptionalText where the two must be told apart.
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  std::optional<std::string> OptionalText(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return std::nullopt;
    return Text(row, column);
  }
  // Relies on results coming in text format. NULL or text that is not a number leaves 0, so "42"
  // gives 42 and NULL gives 0.
  std::int64_t Int(int row, int column) const {
    std::int64_t value = 0;
    const char* text = PQgetvalue(result_, row, column);
    std::from_chars(text, text + PQgetlength(result_, row, column), value);
    return value;
  }

 private:
  PGresult* result_;
};

// A PostgreSQL array literal, "{...}", of texts (nullopt as NULL) or numbers.
class ArrayLiteral {
 public:
  // Texts are quoted even when empty, so that the text NULL, an empty text and commas or braces
  // inside a text keep their meaning. Quotes and backslashes get a backslash: a"b becomes "a\"b".
  void Add(const std::optional<std::string>& value) {
    Separator();
    if (!value) {
      text_ += "NULL";
      return;
    }
    text_ += '"';
    for (const char c : *value) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += '"';
  }
  void Add(std::int64_t value) {
    Separator();
    text_ += std::to_string(value);
  }
  // A bare const char* would land in this overload, as pointer to bool beats the conversion to
  // optional; callers therefore wrap texts in std::optional<std::string>.
  void Add(bool value) {
    Separator();
    text_ += value ? "t" : "f";
  }
  std::string Done() const { return text_ + "}"; }

 private:
  // A size of 1 is the opening brace alone, so the first element gets no comma: adding 3 and 4
  // gives {3,4}, and adding nothing gives {}.
  void Separator() { text_ += text_.size() > 1 ? "," : ""; }
  std::string text_ = "{";
};

// The array literal of ids.
std::string IdArray(std::span<const std::int64_t> ids) {
  ArrayLiteral list;
  for (const std::int64_t id : ids) list.Add(id);
  return list.Done();
}

// A statement's first part: its commit does not wait for the disk. What it
// writes is visible to every session at once and outlives this one; it may be
// lost only with the server, which then starts a new epoch.
constexpr char kLazyCommit[] =
    "WITH lazy AS (SELECT set_config('synchronous_commit', 'off', true) AS setting)";
// The results of this agent's rows, a part to follow kLazyCommit: $1 to $6 the
// result arrays (ResultArrays), $7 the agent. A row it sent may read queued: its
// mark was lost with the server.
constexpr char kWriteResults[] =
    ", written AS (UPDATE brevio_outbox o SET state = v.state, outcome = v.outcome, code = "
    "v.code, detail = v.detail, finished_at = CASE WHEN v.state = 'queued' THEN NULL ELSE now() "
    "END, send_after = CASE WHEN v.state = 'queued' THEN now() + v.retry_ms * interval '1 "
    "millisecond' ELSE o.send_after END, agent = CASE WHEN v.state = 'queued' THEN NULL ELSE "
    "o.agent END, claim_epoch = CASE WHEN v.state = 'queued' THEN NULL ELSE o.claim_epoch END "
    "FROM unnest($1::bigint[], $2::text[], $3::text[], $4::integer[], $5::text[], "
    "$6::bigint[]) AS v(id, state, outcome, code, detail, retry_ms) WHERE o.id = v.id AND "
    "o.agent = $7 AND o.state IN ('sending', 'in_doubt', 'queued'))";

// One store is one session, to which the advisory lock and the prepared statements belong. It has
// no mutex, and libpq runs one command at a time on a connection, so calls on one store must not
// overlap.
class PostgresStore final : public Store {
 public:
  // Takes ownership of conn; closing it in the destructor ends the session, which also drops the
  // agent's lock.
  explicit PostgresStore(PGconn* conn) : conn_(conn) {}
  ~PostgresStore() override { PQfinish(conn_); }

  bool WritesSideBySide() const override { return true; }

  // Runs the missing schema steps in one transaction, so a failing step leaves the old schema in
  // place, provided no step commits by itself. With version 2 stored and steps 1 to 4 known, steps
  // 3 and 4 run and 4 is stored.
  bool Init(std::string& error) override {
    if (!Command("BEGIN", {}, error)) return false;
    const bool done = [&] {
      // The lock comes before the first CREATE, because two sessions creating the same table at
      // once can collide even with IF NOT EXISTS. It belongs to the transaction, so COMMIT or
      // ROLLBACK releases it.
      if (!Command("SELECT pg_advisory_xact_lock($1, $2)",
                   {std::to_string(kLockClass), std::to_string(kInitKey)}, error) ||
          !Command("CREATE TABLE IF NOT EXISTS brevio_schema (version INTEGER NOT NULL)", {},
                   error)) {
        return false;
      }
      // Read under the lock: an agent that waited here sees the version the other one committed
      // and skips its steps.
      const std::optional<int> version = ReadVersion(error);
      if (!version) return false;
      if (*version > LatestSchemaVersion()) {
        error = "the outbox schema is version " + std::to_string(*version) +
                ", newer than this agent's " + std::to_string(LatestSchemaVersion());
        return false;
      }
      for (const SchemaStep& step : SchemaSteps()) {
        // The steps run in the order SchemaSteps gives them, so that order must be ascending by
        // version.
        if (step.version <= *version) continue;
        if (!Script(step.postgresql, error)) return false;
      }
      if (*version == LatestSchemaVersion()) return true;
      // The old version is deleted first, so the table keeps a single row.
      return Command("DELETE FROM brevio_schema", {}, error) &&
             Command("INSERT INTO brevio_schema (version) VALUES ($1)",
                     {std::to_string(LatestSchemaVersion())}, error);
    }();
    if (!done) {
      // Rollback discards its own error, so the caller gets the one that made the step fail.
      Rollback();
      return false;
    }
    return Command("COMMIT", {}, error);
  }

  std::optional<int> SchemaVersion(std::string& error) override {
    // to_regclass gives NULL for a table that does not exist instead of raising an error, so a
    // database without a schema reads as version 0.
    const PgResult exists = Query("SELECT to_regclass('brevio_schema') IS NOT NULL", {});
    if (!Ok(exists, error)) return std::nullopt;
    if (exists.Text(0, 0) != "t") return 0;
    return ReadVersion(error);
  }

  bool Attach(const std::string& agent, std::string& error) override {
    // Set first, because Register stores the agent under this name; recovery then needs the id and
    // epoch that Register learns.
    agent_ = agent;
    return Register(error) && RecoverDeadAgents(error).has_value();
  }

  // Returns how many rows became in_doubt. Each dead agent is settled in a transaction of its own,
  // so those done before a failure stay settled. Suppose its row 5 is sending, row 6 is queued
  // from an earlier epoch and row 7 is queued from the present one: 5 and 6 become in_doubt, 7
  // only loses its claim, and the count is 2.
  std::optional<std::int64_t> RecoverDeadAgents(std::string& error) override {
    // Our own id must be left out: a session can take its own advisory lock again, so this agent
    // would look dead to itself and lose its live rows.
    const PgResult agents =
        Query("SELECT id, name FROM brevio_agent WHERE id <> $1", {std::to_string(agent_id_)});
    if (!Ok(agents, error)) return std::nullopt;
    std::int64_t recovered = 0;
    for (int i = 0; i < agents.rows(); ++i) {
      const std::string id = agents.Text(i, 0);
      // Holding another agent's lock means its session is gone.
      const PgResult taken =
          Query("SELECT pg_try_advisory_lock($1, $2::integer)", {std::to_string(kLockClass), id});
      if (!Ok(taken, error)) return std::nullopt;
      // Another session holds the lock: the agent is alive, or someone else is recovering it.
      if (taken.Text(0, 0) != "t") continue;
      const bool done = [&] {
        if (!Command("BEGIN", {}, error)) return false;
        // Its rows sending, and those it reserved before the server last stopped
        // abruptly (their marks may have been lost after they were sent), are in
        // doubt; those reserved since were never marked, so never sent.
        const PgResult update = Query(
            "WITH sending AS (UPDATE brevio_outbox SET state = 'in_doubt', finished_at = now(), "
            "outcome = NULL, code = NULL, detail = $2 WHERE state = 'sending' AND agent = $1 "
            "RETURNING 1), earlier AS (UPDATE brevio_outbox SET state = 'in_doubt', finished_at "
            "= now(), outcome = NULL, code = NULL, detail = $3 WHERE state = 'queued' AND agent "
            "= $1 AND claim_epoch IS DISTINCT FROM $4 RETURNING 1), unmarked AS (UPDATE "
            "brevio_outbox SET agent = NULL, claim_epoch = NULL WHERE state = 'queued' AND agent "
            "= $1 AND claim_epoch = $4) SELECT (SELECT count(*) FROM sending) + (SELECT count(*) "
            "FROM earlier)",
            {agents.Text(i, 1), kInDoubtDetail, kRestartDetail, epoch_});
        if (!Ok(update, error)) return false;
        // Counted before the commit, which does no harm: if the commit fails, the whole count is
        // dropped for nullopt.
        recovered += update.Int(0, 0);
        // The agent's row goes in the same transaction as its claims. Lock relies on this deletion
        // to notice that an agent was recovered while it was registering.
        return Command("DELETE FROM brevio_agent WHERE id = $1", {id}, error) &&
               Command("COMMIT", {}, error);
      }();
      // Must come before the unlock, since a failed transaction refuses further statements until
      // it is rolled back. The rollback does not free the lock, which belongs to the session.
      if (!done) Rollback();
      // Keeps a failed unlock from overwriting the error that stopped the recovery.
      std::string ignored;
      Command("SELECT pg_advisory_unlock($1, $2::integer)", {std::to_string(kLockClass), id},
              ignored);
      if (!done) return std::nullopt;
    }
    return recovered;
  }

  // Claims up to limit due rows without changing their state, skipping rows another session has
  // locked instead of waiting for them. The claim must be durable: if the server stops abruptly
  // and loses a later mark, the stored agent and claim_epoch are what lets recovery find the row.
  bool Reserve(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error) override {
    rows.clear();
    if (limit == 0) return true;
    // Its commit waits for the disk.
    const PgResult reserved = Prepared(
        "brevio_reserve",
        "UPDATE brevio_outbox SET agent = $1, claim_epoch = $3 WHERE id IN (SELECT id FROM "
        "brevio_outbox WHERE state = 'queued' AND agent IS NULL AND (send_after IS NULL OR "
        "send_after <= now()) ORDER BY id LIMIT $2 FOR UPDATE SKIP LOCKED) RETURNING id, "
        "dest_no, sender_no, message, dest_name, url, secret, reserve_at, attempts + 1",
        {agent_, std::to_string(limit), epoch_});
    if (!Ok(reserved, error)) return false;
    for (int i = 0; i < reserved.rows(); ++i) {
      ClaimedRow row;
      row.id = reserved.Int(i, 0);
      row.content.dest_no = reserved.Text(i, 1);
      row.content.sender_no = reserved.Text(i, 2);
      row.content.message = reserved.Text(i, 3);
      row.content.dest_name = reserved.OptionalText(i, 4);
      row.content.url = reserved.OptionalText(i, 5);
      row.content.secret = reserved.Text(i, 6) == "t";
      row.content.reserve_at = reserved.OptionalText(i, 7);
      // The stored count plus one, so it includes the try about to be made; the table itself is
      // raised only by Mark.
      row.attempts = static_cast<std::int32_t>(reserved.Int(i, 8));
      rows.push_back(std::move(row));
    }
    // RETURNING promises no order, whatever the inner ORDER BY says, so the rows are put back into
    // id order here.
    std::sort(rows.begin(), rows.end(),
              [](const ClaimedRow& a, const ClaimedRow& b) { return a.id < b.id; });
    return true;
  }

  // Writes the results of earlier rows and turns reserved rows into sending ones. Only ids put in
  // marked may be sent: one missing there was no longer this agent's queued row. The results and
  // ids must name different rows, because PostgreSQL does not support updating a row twice in one
  // statement. After false the marks may still have been committed, if the connection broke late;
  // ReleaseUnheld can take them back.
  bool Mark(std::span<const RowResult> results, std::span<const std::int64_t> ids,
            std::vector<std::int64_t>& marked, std::string& error) override {
    marked.clear();
    if (results.empty() && ids.empty()) return true;
    std::vector<std::string> params = ResultArrays(results);
    // Becomes $8, behind the seven parameters of ResultArrays.
    params.push_back(IdArray(ids));
    // One statement: one round trip and one commit.
    const PgResult done = Prepared(
        "brevio_mark",
        std::string(kLazyCommit) + kWriteResults +
            ", marked AS (UPDATE brevio_outbox SET state = 'sending', claimed_at = now(), "
            "attempts = attempts + 1 WHERE id = ANY($8::bigint[]) AND agent = $7 AND state = "
            "'queued' RETURNING id) SELECT marked.id FROM lazy LEFT JOIN marked ON true",
        params);
    if (!Ok(done, error)) return false;
    std::vector<std::int64_t> found;
    for (int i = 0; i < done.rows(); ++i) {
      // The final SELECT must read from lazy, or PostgreSQL would skip that part and its setting.
      // The left join therefore gives one row with a NULL id when nothing was marked.
      if (!PQgetisnull(done.get(), i, 0)) found.push_back(done.Int(i, 0));
    }
    marked = InOrderOf(ids, std::move(found));
    return true;
  }

  // Gives back reserved rows. A row already marked sending is left alone, as it may have gone out.
  bool Release(std::span<const std::int64_t> ids, std::string& error) override {
    if (ids.empty()) return true;
    return Command(
        "UPDATE brevio_outbox SET agent = NULL, claim_epoch = NULL WHERE id = ANY($2::bigint[]) "
        "AND agent = $1 AND state = 'queued'",
        {agent_, IdArray(ids)}, error);
  }

  // Success means the statement ran, not that each result found its row. A result still replaces
  // an in_doubt set by another agent's recovery, since that leaves the agent column as it was;
  // after a requeue the column is NULL and the late result changes nothing.
  bool Finish(std::span<const RowResult> results, std::string& error) override {
    if (results.empty()) return true;
    // The results need not wait for the disk: one lost with the server leaves its
    // row sending, which recovery makes in_doubt.
    return Ok(Prepared("brevio_finish",
                       std::string(kLazyCommit) + kWriteResults + " SELECT setting FROM lazy",
                       ResultArrays(results)),
              error);
  }

  // Takes back this agent's rows that are not in in_flight, for instance after a Mark whose answer
  // was lost. The list must hold each row that may have been sent, or that row could go out twice;
  // an empty list takes back all of them. With 3 and 4 sending, 5 reserved and 3 in flight, rows 4
  // and 5 are released and the result is 2. Only sending rows get their attempt back, since
  // reserving counted none.
  std::optional<std::int64_t> ReleaseUnheld(std::span<const std::int64_t> in_flight,
                                            std::string& error) override {
    const PgResult released = Query(
        "WITH sending AS (UPDATE brevio_outbox SET state = 'queued', agent = NULL, claim_epoch = "
        "NULL, claimed_at = NULL, attempts = attempts - 1 WHERE state = 'sending' AND agent = $1 "
        "AND NOT (id = ANY($2::bigint[])) RETURNING 1), reserved AS (UPDATE brevio_outbox SET "
        "agent = NULL, claim_epoch = NULL WHERE state = 'queued' AND agent = $1 AND NOT (id = "
        "ANY($2::bigint[])) RETURNING 1) SELECT (SELECT count(*) FROM sending) + (SELECT "
        "count(*) FROM reserved)",
        {agent_, IdArray(in_flight)});
    if (!Ok(released, error)) return std::nullopt;
    return released.Int(0, 0);
  }

  // The queries run one after another without a shared transaction, so the figures can differ
  // slightly while agents are working.
  std::optional<OutboxStatus> Status(std::string& error) override {
    OutboxStatus status;
    // GROUP BY gives no row for a state that has none, so each starts at zero.
    for (const RowState state : kAllStates) status.counts[state] = 0;
    const PgResult counts = Query("SELECT state, count(*) FROM brevio_outbox GROUP BY state", {});
    if (!Ok(counts, error)) return std::nullopt;
    for (int i = 0; i < counts.rows(); ++i) {
      // A state name this agent does not know is left out of the counts.
      if (const std::optional<RowState> state = StateFromName(counts.Text(i, 0))) {
        status.counts[*state] = counts.Int(i, 1);
      }
    }
    // Oldest means the lowest id; rows waiting for send_after and rows already reserved are
    // included.
    const PgResult oldest = Query(
        "SELECT id, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS') FROM "
        "brevio_outbox WHERE state = 'queued' ORDER BY id LIMIT 1",
        {});
    if (!Ok(oldest, error)) return std::nullopt;
    if (oldest.rows() == 1) {
      status.oldest_queued_id = oldest.Int(0, 0);
      status.oldest_queued = oldest.Text(0, 1);
    }
    // Reserved rows count as due as well, since the agent column is not looked at.
    const PgResult due = Query(
        "SELECT count(*) FROM brevio_outbox WHERE state = 'queued' AND (send_after IS NULL OR "
        "send_after <= now())",
        {});
    if (!Ok(due, error)) return std::nullopt;
    status.due = due.Int(0, 0);
    // Counts agents whose lock is held in this database. pg_locks shows a lock with two integer
    // keys as objsubid 2, the first key in classid and the second in objid.
    const PgResult alive = Query(
        "SELECT count(*) FROM brevio_agent a WHERE EXISTS (SELECT 1 FROM pg_locks l WHERE "
        "l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 AND l.database = (SELECT oid "
        "FROM pg_database WHERE datname = current_database()) AND l.classid::bigint = $1 AND "
        "l.objid::bigint = a.id)",
        {std::to_string(kLockClass)});
    if (!Ok(alive, error)) return std::nullopt;
    status.agents_alive = alive.Int(0, 0);
    return status;
  }

  // An empty list means every in_doubt row, not none. Clearing agent also keeps a late result of
  // the former holder from touching the requeued row. The attempts so far are kept.
  std::optional<std::int64_t> RequeueInDoubt(std::span<const std::int64_t> ids,
                                             std::string& error) override {
    const PgResult update = Query(
        "UPDATE brevio_outbox SET state = 'queued', agent = NULL, claim_epoch = NULL, outcome = "
        "NULL, code = NULL, finished_at = NULL, detail = 'requeued after in_doubt' WHERE state = "
        "'in_doubt' AND "
        "($1::boolean OR id = ANY($2::bigint[]))",
        {ids.empty() ? "t" : "f", IdArray(ids)});
    if (!Ok(update, error)) return std::nullopt;
    // Without RETURNING there are no result rows to read; the number of updated rows comes from
    // the command's tag.
    return std::atoll(PQcmdTuples(update.get()));
  }

  // One statement inserts all rows or none, and costs one round trip for the whole batch.
  bool Enqueue(std::span<const NewRow> rows, std::vector<std::int64_t>& ids,
               std::string& error) override {
    ids.clear();
    if (rows.empty()) return true;
    ArrayLiteral dest, sender, message, name, url, secret, reserve;
    // unnest pairs the arrays by position, so each row must add exactly one element to each; a
    // skipped one would shift the later values onto the wrong rows.
    for (const NewRow& row : rows) {
      dest.Add(std::optional<std::string>(row.dest_no));
      sender.Add(std::optional<std::string>(row.sender_no));
      message.Add(std::optional<std::string>(row.message));
      name.Add(row.dest_name);
      url.Add(row.url);
      secret.Add(row.secret);
      reserve.Add(row.reserve_at);
    }
    const PgResult inserted = Query(
        "INSERT INTO brevio_outbox (dest_no, sender_no, message, dest_name, url, secret, "
        "reserve_at) SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], "
        "$5::text[], $6::boolean[], $7::text[]) RETURNING id",
        {dest.Done(), sender.Done(), message.Done(), name.Done(), url.Done(), secret.Done(),
         reserve.Done()});
    if (!Ok(inserted, error)) return false;
    for (int i = 0; i < inserted.rows(); ++i) ids.push_back(inserted.Int(i, 0));
    // RETURNING promises no order, so the ids are sorted before they are handed back.
    std::sort(ids.begin(), ids.end());
    return true;
  }

  // Reports what libpq has noticed so far and sends nothing: a lost connection shows only after a
  // command has failed on it.
  bool Broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

  // The new session has neither the prepared statements nor the advisory lock of the old one.
  // Until Register has taken the lock again, other agents can take this one for dead. It also
  // reads the epoch anew, which differs if the server stopped abruptly.
  bool Reconnect(std::string& error) override {
    PQreset(conn_);
    prepared_.clear();  // a new session
    if (PQstatus(conn_) != CONNECTION_OK) {
      error = ConnectionError();
      return false;
    }
    // A store that was never attached has no agent to register.
    return agent_.empty() || Register(error);
  }

 private:
  // The parameters of kWriteResults.
  std::vector<std::string> ResultArrays(std::span<const RowResult> results) const {
    // The arrays run in parallel, one element per result, and are returned in the order of $1 to
    // $6, with the agent as $7.
    ArrayLiteral ids, states, outcomes, codes, details, retries;
    for (const RowResult& result : results) {
      ids.Add(result.id);
      states.Add(std::optional<std::string>(StateName(result.state)));
      outcomes.Add(std::optional<std::string>(result.outcome));
      // The explicit type picks the overload; a plain int would be ambiguous between std::int64_t
      // and bool.
      codes.Add(std::int64_t{result.code});
      details.Add(std::optional<std::string>(result.detail));
      retries.Add(static_cast<std::int64_t>(result.retry_after.count()));
    }
    return {ids.Done(),     states.Done(),  outcomes.Done(), codes.Done(),
            details.Done(), retries.Done(), agent_};
  }

  std::string ConnectionError() const {
    std::string message = PQerrorMessage(conn_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return "postgresql: " + message;
  }

  // A statement the sending loop runs again and again: prepared once a session, so
  // that the server plans it once.
  PgResult Prepared(const char* name, const std::string& sql,
                    const std::vector<std::string>& params) {
    // Looked up by name alone, so a name must always come with the same SQL; otherwise the text
    // prepared first would run.
    if (!prepared_.contains(name)) {
      PgResult prepared(
          PQprepare(conn_, name, sql.c_str(), static_cast<int>(params.size()), nullptr));
      // The statement still runs once unprepared, and its result carries the error if the
      // connection is gone. The name is not recorded, so the next call tries to prepare again.
      if (prepared.status() != PGRES_COMMAND_OK) return Query(sql, params);
      prepared_.insert(name);
    }
    // These pointers borrow from params, which must live until the call returns.
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    return PgResult(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(),
                                   nullptr, nullptr, 0));
  }

  // Sends one command with text parameters and asks for text results, which Text and Int depend
  // on. No types are given, so the server infers them, and the SQL adds casts such as $2::integer
  // where that matters. A parameter itself cannot be NULL; NULLs travel inside array literals.
  PgResult Query(const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    return PgResult(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0));
  }

  bool Ok(const PgResult& result, std::string& error) const {
    const ExecStatusType status = result.status();
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    const char* message = result.get() ? PQresultErrorMessage(result.get()) : "";
    // A result that is null or has no message of its own leaves only the connection's message to
    // report.
    error = *message ? "postgresql: " + std::string(message) : ConnectionError();
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }

  bool Command(const std::string& sql, const std::vector<std::string>& params, std::string& error) {
    return Ok(Query(sql, params), error);
  }

  // Several statements, no parameters.
  bool Script(const char* sql, std::string& error) {
    // PQexec takes several statements in one string, which PQexecParams refuses. It stops at the
    // first one that fails and returns that error.
    return Ok(PgResult(PQexec(conn_, sql)), error);
  }

  void Rollback() {
    std::string ignored;
    Command("ROLLBACK", {}, ignored);
  }

  std::optional<int> ReadVersion(std::string& error) {
    const PgResult version = Query("SELECT coalesce(max(version), 0) FROM brevio_schema", {});
    if (!Ok(version, error)) return std::nullopt;
    return static_cast<int>(version.Int(0, 0));
  }

  // Registers the agent (again, after a reconnect), takes its lock for the
  // session, and learns the server's epoch: the token of its life since it last
  // stopped abruptly, made by the first agent to find none.
  bool Register(std::string& error) {
    // Agents starting together may each offer a token, but only the first is kept, so the stored
    // one is read back instead of using our own.
    if (!Command("INSERT INTO brevio_server_epoch (id, token) VALUES (1, md5(random()::text || "
                 "clock_timestamp()::text || pg_backend_pid())) ON CONFLICT (id) DO NOTHING",
                 {}, error)) {
      return false;
    }
    const PgResult epoch = Query("SELECT token FROM brevio_server_epoch WHERE id = 1", {});
    if (!Ok(epoch, error)) return false;
    if (epoch.rows() != 1) {
      error = "postgresql: the server's epoch could not be read";
      return false;
    }
    epoch_ = epoch.Text(0, 0);
    return Lock(error);
  }

  // Returns true only when the session holds the lock of the row that now bears the agent's name.
  bool Lock(std::string& error) {
    // Updating the name to itself makes RETURNING give the id of an existing row too; DO NOTHING
    // would return no row.
    const char* upsert =
        "INSERT INTO brevio_agent (name) VALUES ($1) ON CONFLICT (name) DO UPDATE SET name = "
        "excluded.name RETURNING id";
    const PgResult first = Query(upsert, {agent_});
    if (!Ok(first, error)) return false;
    agent_id_ = first.Int(0, 0);
    // Waits while a recovering agent holds this lock, and so gets it only after that agent has
    // committed or rolled back.
    if (!Command("SELECT pg_advisory_lock($1, $2::integer)",
                 {std::to_string(kLockClass), std::to_string(agent_id_)}, error)) {
      return false;
    }
    // Another agent may have found the row unlocked and removed it meanwhile.
    const PgResult second = Query(upsert, {agent_});
    if (!Ok(second, error)) return false;
    // Say the first upsert gave 12 and a recovery deleted that row before the lock was taken: the
    // second one inserts 13, and a lock on 12 would protect nothing. So it is dropped and the next
    // round locks 13.
    if (second.Int(0, 0) != agent_id_) {
      Command("SELECT pg_advisory_unlock_all()", {}, error);
      return Lock(error);
    }
    return true;
  }

  PGconn* conn_;
  std::string agent_;
  // Set by Lock; 0 until then.
  std::int64_t agent_id_ = 0;
  std::string epoch_;               // the server's, as of the last connection
  std::set<std::string> prepared_;  // in this session
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error) {
  // connect_timeout first, so that the URI's own value wins.
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"10", uri.c_str(), nullptr};
  // The final 1 lets dbname hold a whole connection URI instead of just a database name.
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) {
    error = "postgresql: out of memory";
    return nullptr;
  }
  // The store owns the connection from here on, so the failing return below closes it too.
  auto store = std::make_unique<PostgresStore>(conn);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    error = "postgresql: " + message;
    return nullptr;
  }
  // Silences notices, which libpq prints to stderr by default, such as the one CREATE TABLE IF NOT
  // EXISTS gives for an existing table.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return store;
}

}  // namespace brevio::agent
