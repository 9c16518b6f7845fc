// The crash tests' shared parts: an outbox filled with rows the gateway accepts,
// refuses ('X'), answers with another status byte, or that the interface rejects;
// agents killed with SIGKILL at random moments and started again; and the check
// that no message reached the gateway twice and every row ended where it should.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace brevio::agent::testing {

// The size of a crash run: BREVIO_AGENT_CRASH_ROWS and BREVIO_AGENT_CRASH_KILLS
// make the soak (20000 rows, 10 kills); the default run is smaller.
struct CrashSize {
  int rows;
  int kills;
};
CrashSize CrashSizeFromEnvironment(int default_rows, int default_kills);

// The gateway's rules that give the rows their answers.
std::vector<std::string> CrashGatewayRules();
// INSERT statements (one per 500 rows) for rows 1..count.
std::vector<std::string> CrashInserts(int count);

// states: row id -> state; received: the member numbers the gateway got.
// in_doubt_limit: the rows that can have been in flight at the kills.
void CheckAtMostOnce(const std::map<std::string, std::set<std::int64_t>>& states,
                     const std::multiset<std::int64_t>& received, int rows,
                     std::size_t in_doubt_limit);

}  // namespace brevio::agent::testing
