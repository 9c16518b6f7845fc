// Group commit for the API's submissions: a writer thread of the store takes every
// submission that arrived while it was writing its last transaction, and writes
// them together in one transaction (each in a savepoint of its own, so that one
// that fails fails alone). Many requests then share one commit, one fsync, and
// one turn at the store's write lock, which the sender needs too. A submitter is
// answered only once its group has committed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api_store.h"

namespace brevio::agent::api {

// One request's submission, as ApiStore::Submit takes it, and its result.
struct SubmitJob {
  std::string_view token_id;
  const std::optional<std::string>& key;
  std::string_view body_hash;
  const std::vector<Submission>& messages;
  const std::function<StoredAnswer(const std::vector<InsertedRow>&)>& answer;
  SubmitResult result;
  bool written = false;  // under the groups' lock
};

// A result that tells nothing was added, and why.
SubmitResult FailedSubmit(std::string why);

class SubmitGroups {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes a group in one transaction, setting every job's result (failed, with
  // the reason, when it or the commit failed); returns how long to leave the store
  // to others before the next group.
  using Write = std::function<Clock::duration(std::span<SubmitJob* const> jobs)>;

  // writers: the threads writing groups at once (1 where the store has one write
  // lock); most_messages: a group takes further jobs only while it holds fewer
  // messages (its first job is always taken).
  explicit SubmitGroups(Write write, unsigned writers = 1, std::size_t most_messages = 5000);
  // Writes what is queued, then ends the writers.
  ~SubmitGroups();
  SubmitGroups(const SubmitGroups&) = delete;
  SubmitGroups& operator=(const SubmitGroups&) = delete;

  // Queues the job and waits until its group is written: the job's result.
  SubmitResult Submit(SubmitJob& job);

 private:
  void Writer();

  const Write write_;
  const std::size_t most_messages_;
  std::mutex mutex_;
  std::condition_variable queued_;   // a job was queued, or the writers are to end
  std::condition_variable written_;  // a group was written
  std::deque<SubmitJob*> queue_;
  bool ending_ = false;
  std::vector<std::thread> writers_;  // last: started once everything above is made
};

}  // namespace brevio::agent::api
