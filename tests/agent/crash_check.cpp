/*
 * Makes the rows of a crash run and judges how they ended. The row's id ties the parts together:
 * it decides the number and text a row is inserted with, the gateway's rules answer by that
 * number, and the final check works back from the id to the states a row may have. The inserts
 * must therefore go into an empty outbox, where ids start at 1, and the rules must change together
 * with them.
 */
#include "crash_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace brevio::agent::testing {

// An unset or empty variable keeps the default; text that is not a number reads as 0.
CrashSize CrashSizeFromEnvironment(int default_rows, int default_kills) {
  CrashSize size{default_rows, default_kills};
  if (const char* rows = std::getenv("BREVIO_AGENT_CRASH_ROWS"); rows && *rows) {
    size.rows = std::atoi(rows);
  }
  if (const char* kills = std::getenv("BREVIO_AGENT_CRASH_KILLS"); kills && *kills) {
    size.kills = std::atoi(kills);
  }
  return size;
}

std::vector<std::string> CrashGatewayRules() {
  return {"--rule", "0109999=X", "--rule", "0108888=R"};
}

std::vector<std::string> CrashInserts(int count) {
  std::vector<std::string> statements;
  std::string sql;
  for (int id = 1; id <= count; ++id) {
    // Row n: refused when n % 10 == 3, another status byte when n % 25 == 7,
    // rejected (a character code page 949 lacks) when n % 50 == 11.
    const char* middle = id % 10 == 3 ? "9999" : id % 25 == 7 ? "8888" : "1234";
    const std::string text = id % 50 == 11 ? "no \xF0\x9F\x98\x80" : "row " + std::to_string(id);
    // An empty sql begins a new statement; otherwise the row joins the current one. The last part
    // of the number stays within 1000 to 9999, so it has four digits for any id.
    sql += std::string(sql.empty() ? "INSERT INTO brevio_outbox (dest_no, sender_no, message) "
                                     "VALUES "
                                   : ", ") +
           "('010-" + middle + "-" + std::to_string(1000 + id % 9000) + "', '02-555-0101', '" +
           text + "')";
    // The second condition writes out a last, shorter group: 1200 rows give statements of 500, 500
    // and 200.
    if (id % 500 == 0 || id == count) {
      statements.push_back(sql);
      sql.clear();
    }
  }
  return statements;
}

void CheckAtMostOnce(const std::map<std::string, std::set<std::int64_t>>& states,
                     const std::multiset<std::int64_t>& received, int rows,
                     std::size_t in_doubt_limit) {
  std::size_t total = 0;
  std::printf("%d rows, %zu messages received:", rows, received.size());
  for (const auto& [state, ids] : states) std::printf(" %s %zu", state.c_str(), ids.size());
  std::printf("\n");
  for (const auto& [state, ids] : states) {
    EXPECT_TRUE(state == "accepted" || state == "refused" || state == "failed" ||
                state == "rejected" || state == "in_doubt")
        << ids.size() << " rows left " << state;
    total += ids.size();
  }
  EXPECT_EQ(total, static_cast<std::size_t>(rows));
  for (const std::int64_t id : std::set<std::int64_t>(received.begin(), received.end())) {
    ASSERT_EQ(received.count(id), 1u)
        << "row " << id << " reached the gateway " << received.count(id) << " times";
  }
  // states is const, so a missing state is looked up with find and gives an empty set.
  const auto ids = [&](const char* state) {
    const auto found = states.find(state);
    return found == states.end() ? std::set<std::int64_t>() : found->second;
  };
  for (const char* state : {"accepted", "refused", "failed"}) {
    for (const std::int64_t id : ids(state)) {
      ASSERT_EQ(received.count(id), 1u) << state << " row " << id << " never reached the gateway";
    }
  }
  for (const std::int64_t id : ids("rejected")) {
    ASSERT_EQ(received.count(id), 0u) << "rejected row " << id << " reached the gateway";
    EXPECT_EQ(id % 50, 11);
  }
  // Checked in this direction only: a row with such an id may also have ended in_doubt.
  for (const std::int64_t id : ids("refused")) EXPECT_EQ(id % 10, 3);
  // An in_doubt row may or may not have reached the gateway, so only the number of them is
  // limited, besides the check above that none arrived twice.
  EXPECT_LE(ids("in_doubt").size(), in_doubt_limit);
  EXPECT_GT(ids("accepted").size(), static_cast<std::size_t>(rows) / 2);
}

// Empty text means no agent left such rows, and passes with a maximum of 0.
void CheckInDoubtPerAgent(const std::string& in_doubt_by_agent, std::size_t bound) {
  std::size_t most = 0;
  std::size_t at = 0;
  while (at < in_doubt_by_agent.size()) {
    std::size_t end = in_doubt_by_agent.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string::npos) end = in_doubt_by_agent.size();
    const std::string line = in_doubt_by_agent.substr(at, end - at);
    at = end + 1;
    const std::size_t bar = line.rfind('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::size_t count = std::strtoul(line.c_str() + bar + 1, nullptr, 10);
    EXPECT_LE(count, bound) << "agent " << line.substr(0, bar) << " left " << count
                            << " rows in_doubt";
    most = std::max(most, count);
  }
  std::printf("in_doubt rows per killed agent: at most %zu (bound %zu)\n", most, bound);
}

}  // namespace brevio::agent::testing
