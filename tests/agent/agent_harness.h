// brevio-agent and brevio-gateway as processes, as an operator runs them: the
// emulator on an ephemeral loopback port recording every request, an outbox in a
// temporary directory, and the rows it holds read back with the database's own
// client library. POSIX only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_environment.h"

namespace brevio::agent::testing {

using brevio::testing::ChildProcess;

inline const std::string kAgentExe = BREVIO_AGENT_EXE;
inline const std::string kGatewayExe = BREVIO_GATEWAY_EXE;

class Gateway {
 public:
  // extra: more brevio-gateway options (--rule, --delay, ...).
  Gateway(const std::filesystem::path& record, std::vector<std::string> extra = {});
  ~Gateway();
  const std::string& address() const { return address_; }
  // The next console line (one per request handled).
  std::optional<std::string> NextRequest() { return process_->ReadLine(); }
  // Stops it and returns the member numbers (row ids) of the messages it received.
  std::multiset<std::int64_t> Stop();

 private:
  std::filesystem::path record_;
  std::unique_ptr<ChildProcess> process_;
  std::string address_;
};

// The environment a test agent runs in: the account, no log, nothing inherited.
std::vector<std::string> AgentEnvironment();

// Runs SQL on the SQLite file; each row's columns joined with '|', one row a line.
std::string SqliteQuery(const std::filesystem::path& db, const std::string& sql);

// state -> the ids in that state.
std::map<std::string, std::set<std::int64_t>> IdsByState(const std::string& rows);

}  // namespace brevio::agent::testing
