// What a running agent counts, for status lines and the metrics endpoint: rows
// finished per state and outcome, rows in flight, the queue seen at the last
// claim, and a histogram of send latencies. Safe to update from every thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "outbox.h"

namespace brevio::agent {

class Metrics {
 public:
  // Upper bounds of the latency buckets, in seconds (the last bucket is +Inf).
  static constexpr std::array<double, 12> kLatencyBounds = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5};

  void Finished(RowState state, const std::string& outcome);
  void SendStarted() { in_flight_.fetch_add(1); }
  void SendEnded(std::chrono::steady_clock::duration latency);
  void QueueDepth(std::int64_t due) { queue_depth_.store(due); }

  struct Snapshot {
    std::map<std::pair<RowState, std::string>, std::uint64_t> finished;
    std::int64_t in_flight = 0;
    std::int64_t queue_depth = 0;
    std::array<std::uint64_t, kLatencyBounds.size() + 1> latency_buckets{};  // not cumulative
    double latency_sum = 0;
    std::uint64_t latency_count = 0;
  };
  Snapshot Take() const;

  // Prometheus text exposition of a snapshot.
  static std::string Exposition(const Snapshot& snapshot);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<RowState, std::string>, std::uint64_t> finished_;
  std::array<std::uint64_t, kLatencyBounds.size() + 1> buckets_{};
  double latency_sum_ = 0;
  std::uint64_t latency_count_ = 0;
  std::atomic<std::int64_t> in_flight_{0};
  std::atomic<std::int64_t> queue_depth_{0};
};

}  // namespace brevio::agent
