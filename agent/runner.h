// The sending loop of brevio-agent run. One thread claims due rows in batches
// (committed as sending before any of them is sent) and writes the results back
// in batches; K sender threads send the rows, each on a connection of its own
// or, with a window, over held sessions. At most eight rows per connection (eight
// sessions' worth with a window) are claimed and not yet written back at any
// time, so an agent that dies leaves at most that many rows in_doubt.
//
// Stopping (Stop, from a signal): no more claims; each sender finishes the row
// or session it is in; rows not begun go back to queued; every result is written;
// Run returns. When the store fails (a server restarted), results are kept in
// memory and written once the store is back; claiming resumes then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "metrics.h"
#include "outbox.h"
#include "rate_limit.h"
#include "row_result.h"
#include "store.h"

namespace brevio::agent {

struct RunnerOptions {
  bool drain = false;                                  // end once no due row is left
  std::chrono::milliseconds poll{500};                 // the wait between claims that find nothing
  std::chrono::milliseconds recover_every{1000};       // how often to look for agents that are gone
  std::chrono::milliseconds longest_store_wait{5000};  // back-off limit while the store is away
  // Once stopping, how long results wait for a store that is away before the
  // agent ends without them (their rows stay sending, and become in_doubt).
  std::chrono::milliseconds stop_store_wait{30000};
  std::FILE* messages = stderr;
  bool track_queue_depth = false;  // count the due rows for the metrics, as often as recovery  //
                                   // where the store's failures are reported
};

struct RunSummary {
  std::map<RowState, std::uint64_t> finished;  // results written, by state
  bool results_written = true;                 // false: the store never came back to take them
};

class Runner {
 public:
  Runner(Store& store, const AgentConfig& config, RunnerOptions options, Metrics& metrics);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Sends until stopped, or with drain until nothing is due.
  RunSummary Run();
  // Safe from any thread.
  void Stop();

 private:
  void Sender();
  void SendOne(ClaimedRow& row);
  void SendSession(std::vector<ClaimedRow>& rows);
  void Deliver(RowResult result);
  // Waits for a row (or, with sessions, rows of one kind); empty when stopping.
  std::vector<ClaimedRow> Take();
  bool WriteResults(std::vector<RowResult>& results, RunSummary& summary);
  void Report(const std::string& what);

  Store& store_;
  const AgentConfig& config_;
  const RunnerOptions options_;
  Metrics& metrics_;
  Client client_;
  RetryRule retry_;
  RateLimit rate_;
  std::size_t claim_limit_;  // rows claimed and not yet written back, at most
  std::size_t write_batch_;  // results written together, when they come fast

  std::mutex mutex_;
  std::condition_variable work_ready_;     // senders wait for rows
  std::condition_variable results_ready_;  // the claiming thread waits for results
  std::deque<ClaimedRow> work_;
  std::vector<RowResult> results_;
  bool stopping_ = false;
  std::atomic<bool> stop_requested_{false};
  std::string last_report_;
};

}  // namespace brevio::agent
