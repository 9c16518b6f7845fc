/*
 * Spaces sends by giving each caller the next free slot under one mutex, then waiting until that
 * slot or a cancel.
 */
#include "rate_limit.h"

#include <algorithm>

namespace brevio::agent {

RateLimit::RateLimit(double per_second)
    : interval_(per_second > 0 ? std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(1.0 / per_second))
                               : Clock::duration::zero()) {}

bool RateLimit::Acquire() {
  std::unique_lock lock(mutex_);
  if (interval_ == Clock::duration::zero()) return !cancel_;
  // Idle time earns no burst: at 4 per second, three callers at once wait 0, 250 and 500 ms.
  const Clock::time_point turn = std::max(Clock::now(), next_);
  next_ = turn + interval_;
  cancelled_.wait_until(lock, turn, [&] { return cancel_; });
  return !cancel_;
}

void RateLimit::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancel_ = true;
  }
  cancelled_.notify_all();
}

}  // namespace brevio::agent
