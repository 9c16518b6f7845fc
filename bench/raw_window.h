// A held sequence sent the raw way: one socket, up to window records ahead of
// their replies, then the closing record. The baseline both the window
// throughput and the emulator's held-connection rate are measured against.
#pragma once

#include <netinet/tcp.h>

#include <cstddef>

#include "raw_socket.h"
#include "records/gateway_record.h"

namespace brevio::bench {

// Sends full, then brief for the rest of messages, on fd; true when every reply
// and the closing record came. TCP_NODELAY is set for a window above one, as the
// library's windowed session does. replied() runs after each reply, before the
// next record goes.
template <typename Replied>
bool RawWindowSequence(int fd, const records::GatewayRecord& full,
                       const records::ShortRecord& brief, std::size_t messages, std::size_t window,
                       Replied replied) {
  const int on = 1;
  if (window > 1) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  records::GatewayRecord full_reply;
  records::ShortRecord short_reply;
  std::size_t sent = 0, answered = 0;
  bool ok = true;
  while (ok && answered < messages) {
    if (sent < messages && sent - answered < window) {
      ok = sent == 0 ? SendRecord(fd, full) : SendRecord(fd, brief);
      ++sent;
    } else {
      ok = answered == 0 ? ReceiveRecord(fd, full_reply) : ReceiveRecord(fd, short_reply);
      ++answered;
      if (ok) replied();
    }
  }
  return ok && ReceiveRecord(fd, full_reply);  // the closing record
}

inline bool RawWindowSequence(int fd, const records::GatewayRecord& full,
                              const records::ShortRecord& brief, std::size_t messages,
                              std::size_t window) {
  return RawWindowSequence(fd, full, brief, messages, window, [] {});
}

}  // namespace brevio::bench
