#include "submit_groups.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brevio::agent::api {

SubmitResult FailedSubmit(std::string why) {
  SubmitResult result;
  result.kind = SubmitResult::Kind::failed;
  result.error = std::move(why);
  return result;
}

SubmitGroups::SubmitGroups(Write write, unsigned writers, std::size_t most_messages)
    : write_(std::move(write)), most_messages_(most_messages) {
  for (unsigned i = 0; i < std::max(1u, writers); ++i) writers_.emplace_back([this] { Writer(); });
}

SubmitGroups::~SubmitGroups() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& writer : writers_) writer.join();
}

SubmitResult SubmitGroups::Submit(SubmitJob& job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(&job);
  queued_.notify_one();
  written_.wait(lock, [&] { return job.written; });
  return std::move(job.result);
}

void SubmitGroups::Writer() {
  std::vector<SubmitJob*> group;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, with nothing left to write
    group.clear();
    std::size_t messages = 0;
    while (!queue_.empty() && (group.empty() || messages < most_messages_)) {
      group.push_back(queue_.front());
      messages += queue_.front()->messages.size();
      queue_.pop_front();
    }
    lock.unlock();
    Clock::duration rest{};
    try {
      rest = write_(group);
    } catch (const std::exception& e) {
      // Nothing of the group is known to be kept: each is told, and may retry.
      for (SubmitJob* job : group) {
        job->result = FailedSubmit(std::string("the write failed: ") + e.what());
      }
    }
    lock.lock();
    for (SubmitJob* job : group) job->written = true;
    written_.notify_all();
    if (rest > Clock::duration::zero()) {
      // The store's share for others: what arrives meanwhile joins the next group.
      const Clock::time_point until = Clock::now() + rest;
      queued_.wait_until(lock, until, [&] { return ending_; });
    }
  }
}

}  // namespace brevio::agent::api
