// A cap on messages per second shared by all of an agent's connections: a token
// bucket holding one token, refilled at the rate, so that sends are spaced evenly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brevio::agent {

class RateLimit {
 public:
  // per_second 0: no cap.
  explicit RateLimit(double per_second);
  // Waits for the next send's turn; false when Cancel was called meanwhile.
  bool Acquire();
  // Ends every wait, now and later.
  void Cancel();

 private:
  using Clock = std::chrono::steady_clock;
  const Clock::duration interval_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  Clock::time_point next_ = Clock::now();
  bool cancel_ = false;
};

}  // namespace brevio::agent
