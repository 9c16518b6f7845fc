// The bound on one record's whole send or whole receive. Each send or receive call
// waits at most the socket's own limit for a piece; a record that keeps arriving
// in pieces would restart that wait for ever, so the time the record has left is
// counted too, and the socket's limit shortened to it once it is the smaller one.
#pragma once

#include <chrono>

#include "transport/core_settings.h"

namespace brevio::transport {

// piece_ms: the socket's limit for each call (0: none); record_ms: the whole
// record (0: no bound).
struct TransferLimits {
  int piece_ms = 0;
  int record_ms = 0;

  // The limit a socket starts with: the piece limit, or the record's when that is
  // shorter, so that even the first wait ends within the record's time.
  int FirstPieceMs() const {
    if (record_ms <= 0) return piece_ms;
    return piece_ms <= 0 || record_ms < piece_ms ? record_ms : piece_ms;
  }
};

inline TransferLimits HeldLimits(const CoreSettings& settings) {
  return {settings.held_timeout_ms, settings.record_deadline_ms};
}
inline TransferLimits DirectLimits(const CoreSettings& settings) {
  return {settings.direct_timeout_ms, settings.record_deadline_ms};
}

class RecordDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RecordDeadline(const TransferLimits& limits)
      : limit_ms_(limits.FirstPieceMs()), bounded_(limits.record_ms > 0) {
    if (bounded_) end_ = Clock::now() + std::chrono::milliseconds(limits.record_ms);
  }

  // Before each call after the first: 0 when the socket's limit can stay, the
  // milliseconds to set it to when the record has less time left than that, or
  // -1 when the record's time is up.
  int BeforeNextPiece() {
    if (!bounded_) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    if (left <= 0) return -1;
    if (limit_ms_ > 0 && left >= limit_ms_) return 0;
    limit_ms_ = static_cast<int>(left);
    rearmed_ = true;
    return limit_ms_;
  }

  // The socket's limit was shortened: a held connection gets its own back after
  // the record, for the records that follow.
  bool rearmed() const { return rearmed_; }

 private:
  Clock::time_point end_{};
  int limit_ms_;
  bool bounded_;
  bool rearmed_ = false;
};

}  // namespace brevio::transport
