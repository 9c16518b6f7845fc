// The loop that moves one record through a stream socket in as many pieces as
// the system makes of it, held connections and the direct exchange alike: each
// call after the first waits only as long as the record has left, a call that a
// signal interrupted is repeated, and the loop stops at the first failure or, on
// receiving, when the peer closes.
#pragma once

#include <cstddef>

#include "transport/record_deadline.h"
#include "transport/socket_platform.h"

namespace brevio::transport {

enum class PieceDirection { send, receive };

// What became of the record: the bytes moved, and the call that ended the loop
// early (failed(), TimeLimitExpired() when the record's time ran out; or 0 bytes
// received: the peer closed). A complete record leaves last as it is.
struct PieceRun {
  std::size_t done = 0;
  IoResult last;

  bool complete(std::size_t length) const { return done == length; }
};

// piece(offset) makes one send or receive call for the bytes from offset on.
// Sending, the would-block condition is retried as an interruption is.
template <typename Piece>
PieceRun TransferPieces(const SocketPlatform& sockets, SocketHandle socket,
                        RecordDeadline& deadline, PieceDirection direction, std::size_t length,
                        Piece piece) {
  PieceRun run;
  for (bool first = true; run.done < length; first = false) {
    if (!first) {
      const int rearm_ms = deadline.BeforeNextPiece();
      if (rearm_ms < 0) {
        run.last = TimeLimitExpired();
        return run;
      }
      if (rearm_ms > 0) sockets.SetTimeouts(socket, rearm_ms, rearm_ms);
    }
    const IoResult result = piece(run.done);
    if (result.failed()) {
      if (result.fault == SocketFault::interrupted) continue;
      if (result.fault == SocketFault::would_block && direction == PieceDirection::send) continue;
      run.last = result;
      return run;
    }
    if (result.bytes == 0 && direction == PieceDirection::receive) {
      run.last = result;
      return run;
    }
    run.done += static_cast<std::size_t>(result.bytes);
  }
  return run;
}

}  // namespace brevio::transport
