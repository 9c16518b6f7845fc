#include "parallel_list.h"

#include <system_error>

namespace brevio::cpp {

ParallelList::ParallelList(const transport::CoreSettings& settings,
                           const transport::DirectAddress& target, std::size_t connections,
                           std::function<void(ListSlot&)> deliver)
    : settings_(settings),
      target_(target),
      connections_(connections),
      deliver_(std::move(deliver)),
      slots_(connections * kSlotsPerConnection),
      states_(slots_.size(), State::free) {
  workers_.reserve(connections_);
}

ParallelList::~ParallelList() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool ParallelList::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void ParallelList::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

ListSlot& ParallelList::Next() {
  if (used_ == slots_.size()) DeliverHead(true);
  return slots_[(head_ + used_) % slots_.size()];
}

void ParallelList::Submit(ListSlot& slot) {
  const auto at = static_cast<std::size_t>(&slot - slots_.data());
  ++used_;
  slot.started = false;
  slot.failure = transport::DirectFailure::none;
  bool inline_run = false;
  {
    std::lock_guard lock(mutex_);
    if (!slot.exchange) {
      states_[at] = State::done;
    } else {
      states_[at] = State::queued;
      queue_.push_back(at);
      if (idle_ == 0 && workers_.size() < connections_) {
        try {
          workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          // No thread to be had: with none at all, the calling thread does the work.
          inline_run = workers_.empty();
        }
      }
    }
  }
  if (inline_run) {
    {
      std::lock_guard lock(mutex_);
      queue_.pop_back();
    }
    Run(slot);
  } else if (slot.exchange) {
    work_ready_.notify_one();
  }
  DeliverHead(false);
}

void ParallelList::Drain() {
  while (used_ > 0) DeliverHead(true);
}

void ParallelList::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_ready_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
    --idle_;
    // Quitting with recipients still queued: a report threw, and the list is over.
    if (quitting_) return;
    const std::size_t at = queue_.front();
    queue_.pop_front();
    lock.unlock();
    Run(slots_[at]);
    lock.lock();
  }
}

void ParallelList::Run(ListSlot& slot) {
  const auto at = static_cast<std::size_t>(&slot - slots_.data());
  bool go = false;
  {
    std::lock_guard lock(mutex_);
    go = !stopped_;
  }
  transport::DirectFailure failure = transport::DirectFailure::none;
  if (go) {
    if (starting_) starting_(slot.index);
    failure = transport::ExchangeDirect(settings_, target_, slot.entry.record);
    if (replied_ && failure == transport::DirectFailure::none) replied_(slot.index);
  }
  {
    std::lock_guard lock(mutex_);
    slot.started = go;
    slot.failure = failure;
    if (failure != transport::DirectFailure::none) stopped_ = true;
    states_[at] = State::done;
  }
  head_done_.notify_one();
}

void ParallelList::DeliverHead(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) head_done_.wait(lock, [this] { return states_[head_] == State::done; });
  while (used_ > 0 && states_[head_] == State::done) {
    states_[head_] = State::free;
    ListSlot& slot = slots_[head_];
    lock.unlock();
    deliver_(slot);
    lock.lock();
    head_ = (head_ + 1) % slots_.size();
    --used_;
  }
}

}  // namespace brevio::cpp
