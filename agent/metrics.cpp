/*
 * Counts finished rows and send latencies and renders them as Prometheus text. The maps and
 * histogram figures share one mutex, while the two gauges are atomics that need no lock. Take
 * copies everything into a Snapshot, and Exposition works on that copy alone, so formatting never
 * holds up the sending threads. Each SendEnded must follow one SendStarted, or the in-flight gauge
 * drifts.
 */
#include "metrics.h"

#include <cstdio>

namespace brevio::agent {

void Metrics::Finished(RowState state, const std::string& outcome) {
  std::lock_guard lock(mutex_);
  // A pair seen for the first time starts at zero, so a state and outcome appear in the output
  // only once a row has ended that way.
  ++finished_[{state, outcome}];
}

void Metrics::SendEnded(std::chrono::steady_clock::duration latency) {
  in_flight_.fetch_sub(1);
  const double seconds = std::chrono::duration<double>(latency).count();
  // Finds the first bound not below the latency: 0.003 s passes 0.0005, 0.001 and 0.0025 and lands
  // in index 3, bound 0.005. A value equal to a bound stays in its bucket, and one above 5 s goes
  // to the extra last bucket.
  std::size_t bucket = 0;
  while (bucket < kLatencyBounds.size() && seconds > kLatencyBounds[bucket]) ++bucket;
  std::lock_guard lock(mutex_);
  ++buckets_[bucket];
  latency_sum_ += seconds;
  ++latency_count_;
}

Metrics::Snapshot Metrics::Take() const {
  Snapshot snapshot;
  snapshot.in_flight = in_flight_.load();
  snapshot.queue_depth = queue_depth_.load();
  // The figures copied under the lock agree with each other; the gauges were read before it and
  // may be a moment older.
  std::lock_guard lock(mutex_);
  snapshot.finished = finished_;
  snapshot.latency_buckets = buckets_;
  snapshot.latency_sum = latency_sum_;
  snapshot.latency_count = latency_count_;
  return snapshot;
}

std::string Metrics::Exposition(const Snapshot& snapshot) {
  std::string text =
      "# HELP brevio_agent_rows_total Rows this agent finished, by the state written and the "
      "outcome.\n# TYPE brevio_agent_rows_total counter\n";
  for (const auto& [key, count] : snapshot.finished) {
    text += std::string("brevio_agent_rows_total{state=\"") + StateName(key.first) +
            "\",outcome=\"" + key.second + "\"} " + std::to_string(count) + "\n";
  }
  text +=
      "# HELP brevio_agent_in_flight Requests sent whose answer has not been read yet.\n"
      "# TYPE brevio_agent_in_flight gauge\nbrevio_agent_in_flight " +
      std::to_string(snapshot.in_flight) +
      "\n# HELP brevio_agent_queue_depth Queued rows that were due at the last look.\n"
      "# TYPE brevio_agent_queue_depth gauge\nbrevio_agent_queue_depth " +
      std::to_string(snapshot.queue_depth) +
      "\n# HELP brevio_agent_send_seconds The time from a request's first byte to its "
      "answer.\n# TYPE brevio_agent_send_seconds histogram\n";
  // Prometheus buckets include all smaller ones, while the snapshot's do not: stored counts 2, 1,
  // 0 are printed as 2, 3, 3. The +Inf line therefore equals the total count.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i <= kLatencyBounds.size(); ++i) {
    cumulative += snapshot.latency_buckets[i];
    char bound[32];
    if (i < kLatencyBounds.size()) {
      std::snprintf(bound, sizeof bound, "%g", kLatencyBounds[i]);
    } else {
      std::snprintf(bound, sizeof bound, "+Inf");
    }
    text += std::string("brevio_agent_send_seconds_bucket{le=\"") + bound + "\"} " +
            std::to_string(cumulative) + "\n";
  }
  char sum[64];
  std::snprintf(sum, sizeof sum, "%.6f", snapshot.latency_sum);
  text += std::string("brevio_agent_send_seconds_sum ") + sum +
          "\nbrevio_agent_send_seconds_count " + std::to_string(snapshot.latency_count) + "\n";
  return text;
}

}  // namespace brevio::agent
