// Raised once when the gateway stops; waits that a fault asks for end early then.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brevio::gateway {

class StopFlag {
 public:
  void Raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  // Without the lock: every connection asks on every turn of its loop.
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  // Waits for duration or until the flag is raised; true when it was raised.
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return raised(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::atomic<bool> raised_{false};
};

}  // namespace brevio::gateway
