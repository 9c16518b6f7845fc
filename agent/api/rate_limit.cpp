/*
 * Refills a token's bucket from the time passed since its last call, under one mutex, so no timer
 * is needed.
 */
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace brevio::agent::api {

std::optional<std::int64_t> RateLimit::Admit(std::string_view token_id, Clock::time_point now) {
  if (per_second_ <= 0) return std::nullopt;
  const std::lock_guard lock(mutex_);
  auto [it, added] = buckets_.try_emplace(std::string(token_id), Bucket{burst_, now});
  Bucket& bucket = it->second;
  if (!added) {
    const std::chrono::duration<double> passed = now - bucket.refilled;
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, passed.count()) * per_second_);
    bucket.refilled = std::max(bucket.refilled, now);
  }
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return std::nullopt;
  }
  // With 0.25 tokens left at 0.5 per second, 0.75 / 0.5 = 1.5 seconds, rounded up to 2.
  const double wait = (1 - bucket.tokens) / per_second_;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(wait)));
}

}  // namespace brevio::agent::api
