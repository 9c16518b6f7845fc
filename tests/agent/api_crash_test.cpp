// A client submitting through the API with an Idempotency-Key per message and
// retrying on every error, while the agent on an SQLite store is killed with
// SIGKILL at random moments (see api_crash_check.h).
#include <gtest/gtest.h>

#include "api_crash_check.h"
#include "crash_check.h"

namespace brevio::agent::testing {
namespace {

TEST(AgentApiCrash, RetriedKeysGetOneRowEachAndNoMessageReachesTheGatewayTwice) {
  brevio::testing::TestEnvironment env;
  Gateway gateway(env.log_dir() / "record.jsonl", {"--quiet", "--delay", "0:2"});
  ApiAgent agent(env.log_dir(), gateway);
  CheckRetriedKeysAcrossKills(
      agent, gateway, [&](const std::string& sql) { return SqliteQuery(agent.db(), sql); },
      InFlightBound(8));
}

}  // namespace
}  // namespace brevio::agent::testing
