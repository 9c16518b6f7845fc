// The SQLite store: the schema made and upgraded once, rows claimed once each in
// id order and committed as sending, results written back, in_doubt recovery, a
// second agent on the same file refused, and the rows an operator requeues.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent_harness.h"
#include "schema.h"
#include "store.h"
#include "test_environment.h"

namespace brevio::agent {
namespace {

class SqliteStoreTest : public ::testing::Test {
 protected:
  std::string Uri() const { return "sqlite:" + (env_.log_dir() / "outbox.db").string(); }
  std::unique_ptr<Store> Open() {
    std::string error;
    std::unique_ptr<Store> store = OpenStore(Uri(), error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  std::unique_ptr<Store> Ready(const std::string& agent) {
    std::unique_ptr<Store> store = Open();
    std::string error;
    EXPECT_TRUE(store->Init(error)) << error;
    EXPECT_TRUE(store->Attach(agent, error)) << error;
    return store;
  }
  // What a column holds, read with SQLite itself as an application would.
  std::string Query(const std::string& sql) const {
    return testing::SqliteQuery(env_.log_dir() / "outbox.db", sql);
  }
  void Insert(int rows) const {
    for (int i = 0; i < rows; ++i) {
      Query("INSERT INTO brevio_outbox (dest_no, sender_no, message) VALUES ('010-1234-" +
            std::to_string(1000 + i) + "', '02-555-0101', 'hello " + std::to_string(i) + "')");
    }
  }

  brevio::testing::TestEnvironment env_;
};

TEST_F(SqliteStoreTest, InitCreatesTheSchemaOnceAndAgainChangesNothing) {
  std::unique_ptr<Store> store = Open();
  std::string error;
  EXPECT_EQ(store->SchemaVersion(error), 0);
  ASSERT_TRUE(store->Init(error)) << error;
  EXPECT_EQ(store->SchemaVersion(error), LatestSchemaVersion());
  const std::string schema = Query("SELECT name, sql FROM sqlite_master ORDER BY name");
  Insert(1);
  ASSERT_TRUE(store->Init(error)) << error;
  EXPECT_EQ(Query("SELECT name, sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(Query("SELECT version FROM brevio_schema"),
            std::to_string(LatestSchemaVersion()) + "\n");
  EXPECT_EQ(Query("SELECT count(*) FROM brevio_outbox"), "1\n");
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal\n");
}

TEST_F(SqliteStoreTest, AnApplicationsInsertNeedsThreeColumns) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(1);
  EXPECT_EQ(Query("SELECT id, state, attempts, outcome, code, agent, secret FROM brevio_outbox"),
            "1|queued|0|NULL|NULL|NULL|0\n");
}

TEST_F(SqliteStoreTest, ClaimsDueRowsOnceInIdOrderAsSending) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(5);
  Query("UPDATE brevio_outbox SET send_after = '2999-01-01T00:00:00Z' WHERE id = 2");
  EXPECT_EQ(Query("SELECT send_after FROM brevio_outbox WHERE id = 2"),
            "2999-01-01 00:00:00.000\n");
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(3, rows, error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[1].id, 3);
  EXPECT_EQ(rows[2].id, 4);
  EXPECT_EQ(rows[0].content.dest_no, "010-1234-1000");
  EXPECT_EQ(rows[0].content.sender_no, "02-555-0101");
  EXPECT_EQ(rows[0].content.message, "hello 0");
  EXPECT_FALSE(rows[0].content.dest_name);
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_EQ(Query("SELECT id, state, agent, attempts, claimed_at IS NOT NULL FROM brevio_outbox "
                  "ORDER BY id"),
            "1|sending|agent-1|1|1\n2|queued|NULL|0|0\n3|sending|agent-1|1|1\n"
            "4|sending|agent-1|1|1\n5|queued|NULL|0|0\n");
  ASSERT_TRUE(store->Claim(10, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 5);
  ASSERT_TRUE(store->Claim(10, rows, error)) << error;
  EXPECT_TRUE(rows.empty());
}

// A claim's two steps: a reserve takes rows for the agent and leaves them queued,
// noting the ids it spans and this boot; a mark (with the results that came in)
// makes a group of them sending. A row sent back to the queue waits its retry.
TEST_F(SqliteStoreTest, AReserveHoldsRowsQueuedAndAMarkMakesAGroupSendingWithTheResults) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(5);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(2, rows, error)) << error;
  ASSERT_TRUE(store->Reserve(10, rows, error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, 3);
  EXPECT_EQ(rows[0].attempts, 1);
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  EXPECT_EQ(Query("SELECT agent, epoch = '" + boot +
                  "', reserved_at <= strftime('%Y-%m-%d %H:%M:%f', 'now'), first_id, last_id FROM "
                  "brevio_reserve"),
            "agent-1|1|1|3|5\n");
  EXPECT_EQ(Query("SELECT id, state, agent, attempts, claimed_at IS NULL FROM brevio_outbox WHERE "
                  "id > 2 ORDER BY id"),
            "3|queued|NULL|0|1\n4|queued|NULL|0|1\n5|queued|NULL|0|1\n");
  ASSERT_TRUE(store->Reserve(10, rows, error)) << error;
  EXPECT_TRUE(rows.empty());  // reserved rows are not reserved again

  const RowResult results[] = {
      {1, RowState::accepted, "accepted", 1, "", {}},
      {2, RowState::queued, "connect_failed", 21, "", std::chrono::hours(1)},
  };
  const std::int64_t group[] = {4, 3};
  std::vector<std::int64_t> marked;
  ASSERT_TRUE(store->Mark(results, group, marked, error)) << error;
  EXPECT_EQ(marked, (std::vector<std::int64_t>{4, 3}));
  EXPECT_EQ(Query("SELECT id, state, agent, attempts, claimed_at IS NOT NULL FROM brevio_outbox "
                  "ORDER BY id"),
            "1|accepted|agent-1|1|1\n2|queued|NULL|1|1\n3|sending|agent-1|1|1\n"
            "4|sending|agent-1|1|1\n5|queued|NULL|0|0\n");
  // A row that is not this agent's reserve (any more) is not marked, nor sent.
  const std::int64_t again[] = {3, 5, 2};
  ASSERT_TRUE(store->Mark({}, again, marked, error)) << error;
  EXPECT_EQ(marked, (std::vector<std::int64_t>{5}));
  // Results alone.
  const RowResult more[] = {{3, RowState::refused, "refused", 99, "", {}}};
  ASSERT_TRUE(store->Mark(more, {}, marked, error)) << error;
  EXPECT_TRUE(marked.empty());
  EXPECT_EQ(Query("SELECT state FROM brevio_outbox WHERE id = 3"), "refused\n");
}

TEST_F(SqliteStoreTest, ReleasedRowsGoBackToTheQueueAndTheNoteGoesWithTheLast) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(3);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Reserve(3, rows, error)) << error;
  const std::int64_t two[] = {1, 3};
  ASSERT_TRUE(store->Release(two, error)) << error;
  ASSERT_TRUE(store->Reserve(3, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[1].id, 3);
  EXPECT_EQ(Query("SELECT first_id, last_id FROM brevio_reserve"), "1|3\n");
  const std::int64_t all[] = {1, 2, 3};
  ASSERT_TRUE(store->Release(all, error)) << error;
  EXPECT_EQ(Query("SELECT count(*) FROM brevio_reserve"), "0\n");
}

// A reserve goes on from the last row it took; a row due again before that (a
// retry) is taken once a reserve reaches the end of the queue.
TEST_F(SqliteStoreTest, ARowDueAgainBehindTheReserveIsTakenAtTheEndOfTheQueue) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(5);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(3, rows, error)) << error;
  const RowResult retry[] = {{1, RowState::queued, "connect_failed", 21, "", {}}};
  ASSERT_TRUE(store->Finish(retry, error)) << error;
  ASSERT_TRUE(store->Reserve(10, rows, error)) << error;
  std::vector<std::int64_t> ids;
  for (const ClaimedRow& row : rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 4, 5}));
  EXPECT_EQ(rows[0].attempts, 2);
}

// What a new agent finds of the one before it: rows sending may have been sent;
// rows it reserved in this boot were never marked, so never sent; but a mark
// made before the machine restarted may have been lost with it after its row was
// sent, so every row its last reserve spans that was due by then is in doubt.
TEST_F(SqliteStoreTest, RecoveryFromTheAgentBeforeSortsItsRowsByStateAndBoot) {
  const char* kSent =
      "the agent that claimed it stopped while it was in flight; check the gateway, then "
      "requeue it or leave it";
  const char* kRebooted =
      "the machine restarted while an agent held it, which may have sent it; check the gateway, "
      "then requeue it or leave it";
  for (const bool rebooted : {false, true}) {
    SCOPED_TRACE(rebooted ? "after a restart of the machine" : "in the same boot");
    std::filesystem::remove(env_.log_dir() / "outbox.db");
    std::filesystem::remove(env_.log_dir() / "outbox.db-wal");
    std::filesystem::remove(env_.log_dir() / "outbox.db-shm");
    std::unique_ptr<Store> store = Ready("agent-1");
    Insert(5);
    Query("UPDATE brevio_outbox SET send_after = '2999-01-01' WHERE id = 3");  // not due
    std::vector<ClaimedRow> rows;
    std::string error;
    ASSERT_TRUE(store->Claim(1, rows, error)) << error;    // 1: sending
    ASSERT_TRUE(store->Reserve(3, rows, error)) << error;  // 2, 4, 5: reserved
    const std::int64_t marked_lost[] = {4};
    std::vector<std::int64_t> marked;
    ASSERT_TRUE(store->Mark({}, marked_lost, marked, error)) << error;
    store.reset();
    Query("UPDATE brevio_outbox SET state = 'queued', agent = NULL WHERE id = 4");
    if (rebooted) Query("UPDATE brevio_reserve SET epoch = 'an earlier boot'");
    store = Ready("agent-2");
    const std::string doubt = rebooted ? std::string("in_doubt|agent-1|") + kRebooted : "";
    EXPECT_EQ(Query("SELECT id, state, agent, detail FROM brevio_outbox ORDER BY id"),
              std::string("1|in_doubt|agent-1|") + kSent + "\n" +
                  (rebooted ? "2|" + doubt : std::string("2|queued|NULL|NULL")) + "\n" +
                  "3|queued|NULL|NULL\n" +
                  (rebooted ? "4|" + doubt : std::string("4|queued|NULL|NULL")) + "\n" +
                  (rebooted ? "5|" + doubt : std::string("5|queued|NULL|NULL")) + "\n");
    EXPECT_EQ(Query("SELECT count(*) FROM brevio_reserve"), "0\n");
    // Once, when the agent takes the file: its own reserve is never recovered.
    ASSERT_TRUE(store->Reserve(5, rows, error)) << error;
    EXPECT_EQ(rows.size(), rebooted ? 0u : 3u);
    EXPECT_EQ(store->RecoverDeadAgents(error), 0) << error;
    EXPECT_EQ(Query("SELECT count(*) FROM brevio_reserve"), rebooted ? "0\n" : "1\n");
  }
}

// After a lost connection: rows left sending that the agent does not hold (a mark
// whose answer never came) go back to the queue as they were; held ones stay.
TEST_F(SqliteStoreTest, RowsSendingThatTheAgentDoesNotHoldGoBackToTheQueue) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(3);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(3, rows, error)) << error;
  const std::int64_t held[] = {2};
  EXPECT_EQ(store->ReleaseUnheld(held, error), 2) << error;
  EXPECT_EQ(Query("SELECT id, state, agent, attempts, claimed_at IS NULL FROM brevio_outbox ORDER "
                  "BY id"),
            "1|queued|NULL|0|1\n2|sending|agent-1|1|0\n3|queued|NULL|0|1\n");
  EXPECT_EQ(store->ReleaseUnheld(held, error), 0) << error;
}

TEST_F(SqliteStoreTest, FinishWritesEachResultAndARetryWaits) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(3);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(3, rows, error)) << error;
  const RowResult results[] = {
      {1, RowState::accepted, "accepted", 1, "", {}},
      {2, RowState::refused, "refused", 99, "", {}},
      {3, RowState::queued, "connect_failed", 21, "no gateway host could be connected",
       std::chrono::hours(1)},
  };
  ASSERT_TRUE(store->Finish(results, error)) << error;
  EXPECT_EQ(Query("SELECT id, state, outcome, code, detail, agent IS NULL, finished_at IS NULL, "
                  "send_after > strftime('%Y-%m-%d %H:%M:%f', 'now', '+50 minutes') FROM "
                  "brevio_outbox ORDER BY id"),
            "1|accepted|accepted|1||0|0|NULL\n2|refused|refused|99||0|0|NULL\n"
            "3|queued|connect_failed|21|no gateway host could be connected|1|1|1\n");
  ASSERT_TRUE(store->Claim(3, rows, error)) << error;
  EXPECT_TRUE(rows.empty());
  const std::optional<OutboxStatus> status = store->Status(error);
  ASSERT_TRUE(status) << error;
  EXPECT_EQ(status->counts.at(RowState::accepted), 1);
  EXPECT_EQ(status->counts.at(RowState::refused), 1);
  EXPECT_EQ(status->counts.at(RowState::queued), 1);
  EXPECT_EQ(status->counts.at(RowState::in_doubt), 0);
  EXPECT_EQ(status->due, 0);
  EXPECT_EQ(status->oldest_queued_id, 3);
  EXPECT_EQ(status->agents_alive, 1);
}

TEST_F(SqliteStoreTest, ASecondAgentOnTheFileIsRefusedAndTheLockDiesWithTheStore) {
  std::unique_ptr<Store> first = Ready("agent-1");
  std::unique_ptr<Store> second = Open();
  std::string error;
  EXPECT_FALSE(second->Attach("agent-2", error));
  EXPECT_NE(error.find("another brevio-agent is running on"), std::string::npos) << error;
  first.reset();
  EXPECT_TRUE(second->Attach("agent-2", error)) << error;
}

TEST_F(SqliteStoreTest, RowsLeftSendingBecomeInDoubtAndWaitForRequeue) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(3);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(2, rows, error)) << error;
  store.reset();  // the agent is gone with rows 1 and 2 in flight
  store = Ready("agent-2");
  EXPECT_EQ(Query("SELECT id, state, agent FROM brevio_outbox ORDER BY id"),
            "1|in_doubt|agent-1\n2|in_doubt|agent-1\n3|queued|NULL\n");
  ASSERT_TRUE(store->Claim(10, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 3);

  const std::int64_t one[] = {2};
  EXPECT_EQ(store->RequeueInDoubt(one, error), 1);
  EXPECT_EQ(store->RequeueInDoubt(one, error), 0);
  EXPECT_EQ(Query("SELECT id, state FROM brevio_outbox WHERE id < 3 ORDER BY id"),
            "1|in_doubt\n2|queued\n");
  EXPECT_EQ(store->RequeueInDoubt({}, error), 1);
  ASSERT_TRUE(store->Claim(10, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].attempts, 2);
}

TEST_F(SqliteStoreTest, EnqueueAddsRowsAsAnApplicationWould) {
  std::unique_ptr<Store> store = Ready("agent-1");
  NewRow row;
  row.dest_no = "010-1111-2222";
  row.message = "회의는 10시입니다";
  row.dest_name = "김철수";
  row.secret = true;
  row.reserve_at = "202612311200";
  std::vector<std::int64_t> ids;
  std::string error;
  const NewRow rows[] = {row, row};
  ASSERT_TRUE(store->Enqueue(rows, ids, error)) << error;
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(Query("SELECT dest_no, sender_no, message, dest_name, url, secret, reserve_at, state "
                  "FROM brevio_outbox WHERE id = 2"),
            "010-1111-2222||회의는 10시입니다|김철수|NULL|1|202612311200|queued\n");
}

TEST_F(SqliteStoreTest, TheUriNamesTheStore) {
  std::string error;
  EXPECT_FALSE(OpenStore("mysql://x", error));
  EXPECT_EQ(error, "the store 'mysql://x' is neither sqlite:PATH nor postgresql://...");
  EXPECT_EQ(DisplayUri("postgresql://kim:s3cret@db.example:5432/mail?sslmode=require"),
            "postgresql://kim:***@db.example:5432/mail?sslmode=require");
  EXPECT_EQ(DisplayUri("postgresql://db/mail?user=kim&password=s3cret&x=1"),
            "postgresql://db/mail?user=kim&password=***&x=1");
  EXPECT_EQ(DisplayUri("postgresql://kim@db/mail"), "postgresql://kim@db/mail");
}

}  // namespace
}  // namespace brevio::agent
