// The crash tests' shared parts: an outbox filled with rows the gateway accepts,
// refuses ('X'), answers with another status byte, or that the interface rejects;
// agents killed with SIGKILL at random moments and started again; and the check
// that no message reached the gateway twice and every row ended where it should.
#pragma once

#include <algorithm>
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

// The most rows one agent holds in flight (from the commit of their `sending`
// mark until their result is written), which is the most a kill can leave
// in_doubt: what its senders hold at once (a row per connection, or up to 2W per
// session with a window of W), and as many again (with no window, 64 more)
// marked to go next or answered and not yet written.
inline std::size_t InFlightBound(std::size_t connections, std::size_t window = 0) {
  return window > 0 ? 2 * connections * 2 * window : 2 * connections + 64;
}

// The same for an agent on PostgreSQL, which runs a runner for every two
// connections (eight at most), each holding what its senders hold twice and 32
// more; one runner alone holds 64 more.
inline std::size_t InFlightBoundOnPostgres(std::size_t connections) {
  const std::size_t runners = std::min<std::size_t>(std::max<std::size_t>(connections / 2, 1), 8);
  return runners == 1 ? InFlightBound(connections) : 2 * connections + 32 * runners;
}

// states: row id -> state; received: the member numbers the gateway got.
// in_doubt_limit: the rows that can have been in flight at the kills.
void CheckAtMostOnce(const std::map<std::string, std::set<std::int64_t>>& states,
                     const std::multiset<std::int64_t>& received, int rows,
                     std::size_t in_doubt_limit);

// in_doubt_by_agent: "agent|count" lines, the in_doubt rows of each agent that
// claimed them. Each killed agent left at most bound of them.
void CheckInDoubtPerAgent(const std::string& in_doubt_by_agent, std::size_t bound);

// The query that gives CheckInDoubtPerAgent its lines.
inline constexpr char kInDoubtByAgent[] =
    "SELECT agent, count(*) FROM brevio_outbox WHERE state = 'in_doubt' GROUP BY agent";
// The same on PostgreSQL, where an agent's runners claim as NAME, NAME/2, ...
inline constexpr char kInDoubtByAgentOnPostgres[] =
    "SELECT substring(agent from '^[^/]*/[^/]*/[^/]*'), count(*) FROM brevio_outbox WHERE state "
    "= 'in_doubt' GROUP BY 1";

}  // namespace brevio::agent::testing
