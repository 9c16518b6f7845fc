// The per-token request rate of the submit API: a token bucket for each token,
// refilled at a steady rate up to a burst. Safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevio::agent::api {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // per_second requests a second for each token, with bursts of up to burst
  // requests; per_second 0 admits everything.
  RateLimit(double per_second, double burst) : per_second_(per_second), burst_(burst) {}

  // Takes one request of the token: nothing when admitted, else the whole seconds
  // (at least 1) after which the next request will be, for Retry-After.
  std::optional<std::int64_t> Admit(std::string_view token_id,
                                    Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point refilled;
  };
  const double per_second_;
  const double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;  // one per token id: the tokens are few
};

}  // namespace brevio::agent::api
