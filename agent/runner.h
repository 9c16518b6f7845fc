// The sending loop of brevio-agent run. K sender threads send rows, each on a
// connection of its own or, with a window, over held sessions; one store thread
// claims rows and writes results back, so that a sender never waits for the
// store while rows are due. A claim has two steps (see Store):
//
//   * a reserve takes a few thousand due rows at once, committed on disk; they
//     wait in the agent, still queued;
//   * each group of reserved rows is marked sending, a commit that need not wait
//     for the disk, while the group before it is on the wire: no byte of a row
//     leaves before its mark is committed, and no sender waits for the reserve's
//     disk write;
//   * results are written as soon as the store thread is free, every result that
//     came in meanwhile in one transaction, with the next group's mark when there
//     is room for one (a lost result leaves its row sending, which recovery makes
//     in_doubt);
//   * a row is in flight from its mark until its result is written. At most
//     InFlightLimit rows are: what the senders can hold at once (K, or K x 2W
//     with a window: one session takes up to 2W rows) and as many again marked
//     to be sent next or answered and not yet written; a group is never larger
//     than what the senders hold. An agent that dies leaves at most that many
//     rows in_doubt; its reserved rows go back to the queue, unless the machine
//     (SQLite) or the database server (PostgreSQL) went down with it.
//
// Stopping (Stop, from a signal): no more claims; each sender finishes the row
// or session it is in; rows not begun and rows reserved go back to queued; every
// result is written; Run returns. When the store fails (a server restarted),
// results are kept in memory and written once the store is back; claiming
// resumes then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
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
  std::FILE* messages = stderr;  // where the store's failures are reported
  // The runners one agent runs side by side (each with its own store connection
  // and its share of the connections): each holds 32 rows in flight beyond what
  // its senders hold, where one alone holds 64.
  std::size_t lanes = 1;
  // Whether this runner looks for agents that are gone (one runner of an agent does).
  bool look_for_dead_agents = true;
  bool track_queue_depth = false;  // count the due rows for the metrics, as often as recovery
};

struct RunSummary {
  std::map<RowState, std::uint64_t> finished;  // results written, by state
  bool results_written = true;                 // false: the store never came back to take them
};

// The rows a runner with these settings (one of lanes) holds in flight at most.
std::size_t InFlightLimit(const AgentConfig& config, std::size_t lanes = 1);

class Runner {
 public:
  // rate: the cap shared by every runner of the agent.
  Runner(Store& store, const AgentConfig& config, RunnerOptions options, Metrics& metrics,
         RateLimit& rate);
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
  // Writes results and marks the reserved rows of mark sending, in one
  // transaction (marked: those that were); on failure keeps results and says why.
  bool WriteResults(std::vector<RowResult>& results, RunSummary& summary,
                    std::span<const std::int64_t> mark, std::vector<std::int64_t>& marked);
  void Report(const std::string& what);
  // After a success: says what once a failure was reported.
  void StoreBack(const std::string& what);
  // The store, connected again when it was lost; the rows a lost claim's answer
  // left sending for this agent then go back to the queue.
  bool StoreConnected(std::string& error);

  Store& store_;
  const AgentConfig& config_;
  const RunnerOptions options_;
  Metrics& metrics_;
  Client client_;
  RetryRule retry_;
  RateLimit& rate_;
  std::size_t in_flight_limit_;  // rows marked and not yet written back, at most
  std::set<std::int64_t> held_;  // the ids of the rows reserved or in flight (the store thread's)

  std::mutex mutex_;
  std::condition_variable work_ready_;     // senders wait for rows
  std::condition_variable results_ready_;  // the store thread waits for results or room
  std::deque<ClaimedRow> work_;
  std::vector<RowResult> results_;
  bool stopping_ = false;
  bool store_waiting_ = false;  // the store thread waits: results_wanted_ results wake it
  std::size_t results_wanted_ = 1;
  std::atomic<bool> stop_requested_{false};
  std::string last_report_;
};

}  // namespace brevio::agent
