// A real agent on an SQLite outbox killed with SIGKILL at random moments and
// started again, against the emulator recording what it received: no message
// twice, every answered row exactly once, rejected rows never, and in_doubt rows
// no more than could have been in flight at the kills. BREVIO_AGENT_CRASH_ROWS
// and BREVIO_AGENT_CRASH_KILLS make it the soak (20000 rows, 10 kills). Over
// connections of their own, and over held sessions with a window.
#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <thread>

#include "agent_harness.h"
#include "crash_check.h"

namespace brevio::agent::testing {
namespace {

// An agent with connections connections (and a window, when not 0) killed at
// random moments and started again, then drained.
void KillAgainAndAgain(const CrashSize& size, std::size_t connections, std::size_t window) {
  brevio::testing::TestEnvironment env;
  const auto db = env.log_dir() / "outbox.db";
  const std::string store = "sqlite:" + db.string();
  ASSERT_EQ(
      brevio::testing::Run(kAgentExe, {"init", "--store", store}, AgentEnvironment()).exit_code, 0);
  for (const std::string& insert : CrashInserts(size.rows)) SqliteQuery(db, insert);
  std::vector<std::string> rules = CrashGatewayRules();
  rules.insert(rules.end(), {"--quiet", "--delay", "0:2"});
  Gateway gateway(env.log_dir() / "record.jsonl", rules);
  std::vector<std::string> run = {"run",
                                  "--store",
                                  store,
                                  "--gateway",
                                  gateway.address(),
                                  "--connections",
                                  std::to_string(connections)};
  if (window > 0) run.insert(run.end(), {"--window", std::to_string(window)});
  std::mt19937 random(std::random_device{}());
  for (int kill = 0; kill < size.kills; ++kill) {
    ChildProcess agent(kAgentExe, run, AgentEnvironment());
    ASSERT_TRUE(agent.ReadLine()) << agent.err();
    // A random moment of the run: what this test means to pick, not a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    agent.Signal(SIGKILL);
    ASSERT_EQ(agent.Wait(), 128 + SIGKILL);
  }
  std::vector<std::string> drain = run;
  drain.push_back("--drain");
  ChildProcess last(kAgentExe, drain, AgentEnvironment());
  ASSERT_EQ(last.Wait(std::chrono::minutes(5)), 0) << last.err();
  const auto states = IdsByState(SqliteQuery(db, "SELECT id, state FROM brevio_outbox"));
  const std::size_t bound = InFlightBound(connections, window);
  CheckAtMostOnce(states, gateway.Stop(), size.rows, static_cast<std::size_t>(size.kills) * bound);
  CheckInDoubtPerAgent(SqliteQuery(db, kInDoubtByAgent), bound);
}

TEST(AgentCrash, KilledAtRandomMomentsOnSqliteItSendsNoMessageTwice) {
  KillAgainAndAgain(CrashSizeFromEnvironment(2000, 10), 8, 0);
}

TEST(AgentCrash, KilledAtRandomMomentsWithAWindowItSendsNoMessageTwice) {
  KillAgainAndAgain(CrashSizeFromEnvironment(1000, 5), 2, 4);
}

}  // namespace
}  // namespace brevio::agent::testing
