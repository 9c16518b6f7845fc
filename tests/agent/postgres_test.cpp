// The PostgreSQL store and agents on it, against a server this program starts
// for itself: the schema made once, claims by several agents at once that never
// overlap, the rows of an agent whose session died made in_doubt by a live one,
// four agents with one of them killed again and again, and the server
// restarted under a running agent. Skipped only where PostgreSQL is not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <random>
#include <thread>

#include "agent_harness.h"
#include "crash_check.h"
#include "postgres_server.h"
#include "schema.h"
#include "store.h"

namespace brevio::agent::testing {
namespace {

class OnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServer().installed()) GTEST_SKIP() << TestServer().why_missing();
    ASSERT_TRUE(TestServer().running()) << TestServer().error();
    static int next = 0;
    db_ = "outbox" + std::to_string(++next);
    ASSERT_TRUE(TestServer().CreateDatabase(db_)) << TestServer().Query("postgres", "SELECT 1");
    uri_ = TestServer().Uri(db_);
  }
  std::unique_ptr<Store> Open() {
    std::string error;
    std::unique_ptr<Store> store = OpenStore(uri_, error);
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
  std::string Query(const std::string& sql) const { return TestServer().Query(db_, sql); }
  void Insert(int rows) const {
    for (const std::string& insert : CrashInserts(rows)) {
      EXPECT_EQ(Query(insert), "");
    }
  }

  std::string db_;
  std::string uri_;
  brevio::testing::TestEnvironment env_;
};

TEST_F(OnPostgres, InitCreatesTheSchemaOnceAndAnApplicationNeedsThreeColumns) {
  std::unique_ptr<Store> store = Open();
  std::string error;
  EXPECT_EQ(store->SchemaVersion(error), 0);
  ASSERT_TRUE(store->Init(error)) << error;
  const std::string tables =
      "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE "
      "table_schema = 'public' ORDER BY 1, 2";
  const std::string schema = Query(tables);
  ASSERT_TRUE(store->Init(error)) << error;
  EXPECT_EQ(Query(tables), schema);
  EXPECT_EQ(store->SchemaVersion(error), LatestSchemaVersion());
  EXPECT_EQ(Query("INSERT INTO brevio_outbox (dest_no, sender_no, message) VALUES "
                  "('010-1234-5678', '', '회의는 10시입니다')"),
            "");
  EXPECT_EQ(Query("SELECT id, state, attempts, secret, message FROM brevio_outbox"),
            "1|queued|0|f|회의는 10시입니다\n");
}

TEST_F(OnPostgres, AgentsClaimingAtOnceNeverClaimARowTwice) {
  Ready("setup");
  Insert(2000);
  std::vector<std::thread> agents;
  std::mutex mutex;
  std::multiset<std::int64_t> claimed;
  for (int a = 0; a < 4; ++a) {
    agents.emplace_back([&, a] {
      std::unique_ptr<Store> store = Ready("agent-" + std::to_string(a));
      std::vector<ClaimedRow> rows;
      std::string error;
      std::vector<RowResult> results;
      while (store->Claim(37, rows, error) && !rows.empty()) {
        results.clear();
        for (const ClaimedRow& row : rows) {
          results.push_back({row.id, RowState::accepted, "accepted", 1, "", {}});
        }
        EXPECT_TRUE(store->Finish(results, error)) << error;
        std::lock_guard lock(mutex);
        for (const ClaimedRow& row : rows) claimed.insert(row.id);
      }
      EXPECT_EQ(error, "");
    });
  }
  for (std::thread& agent : agents) agent.join();
  EXPECT_EQ(claimed.size(), 2000u);
  EXPECT_EQ(std::set<std::int64_t>(claimed.begin(), claimed.end()).size(), 2000u);
  EXPECT_EQ(Query("SELECT state, count(*) FROM brevio_outbox GROUP BY state"), "accepted|2000\n");
}

// One transaction for the sending loop: results written, the next group of the
// reserve marked; and after a lost connection, rows sending or reserved that the
// agent does not hold go back.
TEST_F(OnPostgres, ResultsAndTheNextMarkGoTogetherAndUnheldRowsGoBackToTheQueue) {
  std::unique_ptr<Store> store = Ready("agent-1");
  Insert(6);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(store->Claim(2, rows, error)) << error;
  ASSERT_TRUE(store->Reserve(4, rows, error)) << error;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Query("SELECT count(*) FROM brevio_outbox WHERE state = 'queued' AND agent = "
                  "'agent-1' AND claim_epoch = (SELECT token FROM brevio_server_epoch)"),
            "4\n");
  const RowResult results[] = {{1, RowState::accepted, "accepted", 1, "", {}},
                               {2, RowState::refused, "refused", 99, "", {}}};
  const std::int64_t group[] = {3, 4};
  std::vector<std::int64_t> marked;
  ASSERT_TRUE(store->Mark(results, group, marked, error)) << error;
  EXPECT_EQ(marked, (std::vector<std::int64_t>{3, 4}));
  const std::int64_t held[] = {4, 6};
  EXPECT_EQ(store->ReleaseUnheld(held, error), 2) << error;
  EXPECT_EQ(Query("SELECT id, state, agent, attempts FROM brevio_outbox ORDER BY id"),
            "1|accepted|agent-1|1\n2|refused|agent-1|1\n3|queued|NULL|0\n"
            "4|sending|agent-1|1\n5|queued|NULL|0\n6|queued|agent-1|0\n");
  // A row no longer this agent's is not marked.
  const std::int64_t again[] = {5, 6};
  ASSERT_TRUE(store->Mark({}, again, marked, error)) << error;
  EXPECT_EQ(marked, (std::vector<std::int64_t>{6}));
}

TEST_F(OnPostgres, ALiveAgentMakesTheRowsOfAnAgentWhoseSessionDiedInDoubt) {
  std::unique_ptr<Store> live = Ready("live");
  std::unique_ptr<Store> dying = Ready("dying");
  Insert(5);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(dying->Claim(2, rows, error)) << error;
  ASSERT_TRUE(dying->Reserve(1, rows, error)) << error;  // reserved, never marked: never sent
  EXPECT_EQ(live->RecoverDeadAgents(error), 0);          // its session is alive: not its rows
  std::optional<OutboxStatus> status = live->Status(error);
  ASSERT_TRUE(status) << error;
  EXPECT_EQ(status->agents_alive, 2);
  dying.reset();  // the session ends, and its lock with it, once the server sees it
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (live->Status(error)->agents_alive != 1 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(live->RecoverDeadAgents(error), 2) << error;
  EXPECT_EQ(Query("SELECT id, state, agent FROM brevio_outbox WHERE id <= 3 ORDER BY id"),
            "1|in_doubt|dying\n2|in_doubt|dying\n3|queued|NULL\n");
  status = live->Status(error);
  ASSERT_TRUE(status) << error;
  EXPECT_EQ(status->agents_alive, 1);
  EXPECT_EQ(status->counts.at(RowState::in_doubt), 2);
  EXPECT_EQ(status->oldest_queued_id, 3);
  ASSERT_TRUE(live->Claim(10, rows, error)) << error;
  EXPECT_EQ(rows.size(), 3u);
  const std::int64_t one[] = {1};
  EXPECT_EQ(live->RequeueInDoubt(one, error), 1);
  EXPECT_EQ(Query("SELECT id, state FROM brevio_outbox WHERE id <= 2 ORDER BY id"),
            "1|queued\n2|in_doubt\n");
}

// A server that stops abruptly may lose the marks its agents made without waiting
// for the disk, after their rows were sent: every row an agent had reserved
// before that is in doubt, marked or not. The unlogged epoch table, emptied by
// the crash, tells. So are a live agent's own, should it die: it may have sent
// one whose mark was lost, and its result is written whatever the row reads.
TEST_F(OnPostgres, AfterTheServerStopsAbruptlyTheRowsReservedBeforeAreInDoubt) {
  std::unique_ptr<Store> live = Ready("live");
  std::unique_ptr<Store> dying = Ready("dying");
  Insert(6);
  std::vector<ClaimedRow> rows;
  std::string error;
  ASSERT_TRUE(dying->Claim(1, rows, error)) << error;    // 1: sending
  ASSERT_TRUE(dying->Reserve(2, rows, error)) << error;  // 2, 3: reserved
  ASSERT_TRUE(live->Reserve(2, rows, error)) << error;   // 4, 5: the live agent's
  const std::string epoch = Query("SELECT token FROM brevio_server_epoch");
  ASSERT_TRUE(TestServer().Restart(/*abruptly=*/true)) << TestServer().error();
  dying.reset();
  EXPECT_FALSE(live->Finish({}, error) && live->Reserve(1, rows, error));
  ASSERT_TRUE(live->Broken());
  ASSERT_TRUE(live->Reconnect(error)) << error;
  const std::int64_t held[] = {4, 5};
  EXPECT_EQ(live->ReleaseUnheld(held, error), 0) << error;
  EXPECT_NE(Query("SELECT token FROM brevio_server_epoch"), epoch);
  EXPECT_EQ(live->RecoverDeadAgents(error), 3) << error;
  EXPECT_EQ(Query("SELECT id, state, agent, left(detail, 46) FROM brevio_outbox ORDER BY id"),
            "1|in_doubt|dying|the agent that claimed it stopped while it was\n"
            "2|in_doubt|dying|the database server stopped abruptly while an \n"
            "3|in_doubt|dying|the database server stopped abruptly while an \n"
            "4|queued|live|NULL\n5|queued|live|NULL\n6|queued|NULL|NULL\n");
  // A row the agent holds takes its result whatever it reads: its mark may be
  // what was lost.
  const RowResult result[] = {{4, RowState::accepted, "accepted", 1, "", {}}};
  ASSERT_TRUE(live->Finish(result, error)) << error;
  EXPECT_EQ(Query("SELECT state FROM brevio_outbox WHERE id = 4"), "accepted\n");
}

// An agent process on this test's database.
std::vector<std::string> RunArgs(const std::string& uri, const Gateway& gateway,
                                 std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"run",           "--store", uri, "--gateway", gateway.address(),
                                   "--connections", "8"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::map<std::string, std::set<std::int64_t>> States(const std::string& db) {
  return IdsByState(TestServer().Query(db, "SELECT id, state FROM brevio_outbox"));
}

TEST_F(OnPostgres, FourAgentsWithOneKilledAgainAndAgainSendNoMessageTwice) {
  const CrashSize size = CrashSizeFromEnvironment(3000, 6);
  ASSERT_EQ(
      brevio::testing::Run(kAgentExe, {"init", "--store", uri_}, AgentEnvironment()).exit_code, 0);
  Insert(size.rows);
  std::vector<std::string> rules = CrashGatewayRules();
  rules.insert(rules.end(), {"--quiet", "--delay", "0:2"});
  Gateway gateway(env_.log_dir() / "record.jsonl", rules);
  std::vector<std::unique_ptr<ChildProcess>> steady;
  for (int i = 0; i < 3; ++i) {
    steady.push_back(
        std::make_unique<ChildProcess>(kAgentExe, RunArgs(uri_, gateway), AgentEnvironment()));
    ASSERT_TRUE(steady.back()->ReadLine()) << steady.back()->err();
  }
  std::mt19937 random(std::random_device{}());
  for (int kill = 0; kill < size.kills; ++kill) {
    ChildProcess victim(kAgentExe, RunArgs(uri_, gateway), AgentEnvironment());
    ASSERT_TRUE(victim.ReadLine()) << victim.err();
    // A random moment of the run: what this test means to pick, not a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    victim.Signal(SIGKILL);
    ASSERT_EQ(victim.Wait(), 128 + SIGKILL);
  }
  // The live agents stop, giving back the rows they reserved; the last one sees
  // the killed ones are gone, and drains.
  for (auto& agent : steady) {
    agent->Signal(SIGTERM);
    EXPECT_EQ(agent->Wait(std::chrono::seconds(30)), 0) << agent->err();
  }
  ChildProcess last(kAgentExe, RunArgs(uri_, gateway, {"--drain"}), AgentEnvironment());
  ASSERT_EQ(last.Wait(std::chrono::minutes(5)), 0) << last.err();
  // Stopped agents leave nothing sending; the killed ones' rows were recovered.
  const std::string recover = TestServer().Query(db_,
                                                 "SELECT count(*) FROM brevio_outbox WHERE state "
                                                 "IN ('sending', 'queued')");
  EXPECT_EQ(recover, "0\n");
  CheckAtMostOnce(States(db_), gateway.Stop(), size.rows,
                  static_cast<std::size_t>(size.kills) * InFlightBoundOnPostgres(8));
  CheckInDoubtPerAgent(TestServer().Query(db_, kInDoubtByAgentOnPostgres),
                       InFlightBoundOnPostgres(8));
}

TEST_F(OnPostgres, TheServerRestartedUnderARunningAgentLosesNothingAndSendsNothingTwice) {
  const CrashSize size = CrashSizeFromEnvironment(3000, 1);
  ASSERT_EQ(
      brevio::testing::Run(kAgentExe, {"init", "--store", uri_}, AgentEnvironment()).exit_code, 0);
  Insert(size.rows);
  std::vector<std::string> rules = CrashGatewayRules();
  rules.insert(rules.end(), {"--quiet", "--delay", "1:2"});
  Gateway gateway(env_.log_dir() / "record.jsonl", rules);
  ChildProcess agent(kAgentExe, RunArgs(uri_, gateway, {"--drain"}), AgentEnvironment());
  ASSERT_TRUE(agent.ReadLine()) << agent.err();
  ASSERT_TRUE(TestServer().Restart()) << TestServer().error();
  ASSERT_EQ(agent.Wait(std::chrono::minutes(5)), 0) << agent.err();
  const auto states = States(db_);
  // Results made while the server was away were kept and written when it came back.
  CheckAtMostOnce(states, gateway.Stop(), size.rows, InFlightBoundOnPostgres(8));
  EXPECT_NE(agent.err().find("the store"), std::string::npos) << agent.err();
  EXPECT_EQ(agent.err().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace brevio::agent::testing
