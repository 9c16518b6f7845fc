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
    : write_(std::move(write)), writers_(std::max(1u, writers)), most_messages_(most_messages) {}

SubmitResult SubmitGroups::Submit(SubmitJob& job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(&job);
  std::vector<SubmitJob*> group;
  for (;;) {
    if (job.written) return std::move(job.result);
    if (writing_ >= writers_ || queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    if (Clock::now() < rest_until_) {
      // The store's share for others: what arrives meanwhile joins the group.
      changed_.wait_until(lock, rest_until_);
      continue;
    }
    // A writer is free: this thread writes the queue's head, its own job with it
    // unless the group is full before it.
    group.clear();
    std::size_t messages = 0;
    while (!queue_.empty() && (group.empty() || messages < most_messages_)) {
      group.push_back(queue_.front());
      messages += queue_.front()->messages.size();
      queue_.pop_front();
    }
    ++writing_;
    lock.unlock();
    Clock::duration rest{};
    try {
      rest = write_(group);
    } catch (const std::exception& e) {
      // Nothing of the group is known to be kept: each is told, and may retry.
      for (SubmitJob* taken : group) {
        taken->result = FailedSubmit(std::string("the write failed: ") + e.what());
      }
    }
    lock.lock();
    --writing_;
    for (SubmitJob* taken : group) taken->written = true;
    if (rest > Clock::duration::zero()) rest_until_ = std::max(rest_until_, Clock::now() + rest);
    changed_.notify_all();
  }
}

}  // namespace brevio::agent::api
