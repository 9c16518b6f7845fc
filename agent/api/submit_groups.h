// Group commit for the API's submissions: the submissions that arrive while a
// group is being written wait, and the next writer takes them all together into
// one transaction (each in a part of its own, so that one that fails fails alone).
// Many requests then share one commit, one fsync, and one turn at the store's
// write lock, which the sender needs too. A submitter is answered only once its
// group has committed. There is no writer thread: a submitter that finds a writer
// free writes the group itself, its own submission in it, so that a request that
// finds the store idle is written at once on its own thread.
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

  // writers: the groups written at once (1 where the store has one write lock);
  // most_messages: a group takes further jobs only while it holds fewer messages
  // (its first job is always taken).
  explicit SubmitGroups(Write write, unsigned writers = 1, std::size_t most_messages = 5000);
  SubmitGroups(const SubmitGroups&) = delete;
  SubmitGroups& operator=(const SubmitGroups&) = delete;

  // Queues the job and returns once its group is written: the job's result.
  SubmitResult Submit(SubmitJob& job);

 private:
  const Write write_;
  const unsigned writers_;
  const std::size_t most_messages_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a group was written, or a writer became free
  std::deque<SubmitJob*> queue_;
  unsigned writing_ = 0;            // groups being written now
  Clock::time_point rest_until_{};  // no group begins before
};

}  // namespace brevio::agent::api
