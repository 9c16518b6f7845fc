// The independent raw client the hot-path benchmark measures the library
// against. It does what the gateway's protocol and the transfer log require of
// each exchange, and nothing else, with bare POSIX calls. The protocol's own steps
// are kept: each request is built from the call's fields when it is sent (by the
// library's record builders, the one statement of the wire format; a list's
// entries are read by the library's list reader), a held-style connection gets
// its 20 s send and receive limits and linger 5 s after connecting, and linger
// off before it is closed; a direct exchange looks up "tcp" once per call, sets
// SO_REUSEADDR on each socket and sends with the gateway's address as the
// destination. Each step is done by the standard call for it (getaddrinfo for
// the host, getprotobyname_r, snprintf for the log line), which the library may
// replace by a cheaper way to the same result. What the library adds of its own
// is left out: the direct exchange's time limits, the record deadline, the
// platform seam.
//
//   case               per call
//   held sequence      once: parse the dotted address, socket, connect, the three
//                      options; per message: build the record, send it, receive
//                      the reply, append the log line; then receive the closing
//                      record, linger off, close
//   SMSUnitSend        build the record, parse the dotted address, socket,
//                      connect, the three options, send, receive, linger off,
//                      close, append the log line
//   SMSUnitSendSecret  build the record, resolve the host (getaddrinfo), look up
//   UserCashCheck      "tcp", socket, SO_REUSEADDR, connect, send to the address,
//                      receive, close; no log line
//   SMSBatchSend       open the list file, resolve the host and look up "tcp"
//                      once; per entry: read the entry, build its record, socket,
//                      SO_REUSEADDR, connect, send to the address, receive, close,
//                      append the log line; close the list file
//
// Appending a log line: read the clock and the local time, format the path and
// the line into stack buffers, open(O_WRONLY|O_APPEND|O_CREAT), one write, close.
#pragma once

#include <fcntl.h>
#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "raw_socket.h"

namespace brevio::bench {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void
RawLogLine(const char* log_dir, const char* format, ...) {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char path[512];
  std::snprintf(path, sizeof path, "%s%d%02d%02d.LOG", log_dir, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday);
  char line[4096];
  int length =
      std::snprintf(line, sizeof line, "%d-%02d-%02d %02d:%02d:%02d  ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  va_list arguments;
  va_start(arguments, format);
  length += std::vsnprintf(line + length, sizeof line - static_cast<std::size_t>(length), format,
                           arguments);
  va_end(arguments);
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<std::size_t>(length));
  close(fd);
}

// The host's first IPv4 address by name, as the direct exchange resolves it.
inline bool RawResolve(const char* host, std::uint16_t port, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  out = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  out.sin_port = htons(port);
  freeaddrinfo(found);
  return true;
}

// The protocol number of "tcp", as the direct exchange looks it up.
inline bool RawTcpProtocol(int& number) {
  protoent entry;
  protoent* found = nullptr;
  char buffer[1024];
  if (getprotobyname_r("tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  number = found->p_proto;
  return true;
}

// A direct exchange's socket: socket, SO_REUSEADDR, connect, send to the
// address, receive, close.
template <typename Record>
bool RawDirectExchange(const sockaddr_in& address, int protocol, Record& record) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (fd < 0) return false;
  const int on = 1;
  const auto* destination = reinterpret_cast<const sockaddr*>(&address);
  const bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                  connect(fd, destination, sizeof address) == 0 &&
                  sendto(fd, record.data(), record.size(), MSG_NOSIGNAL, destination,
                         sizeof address) == static_cast<ssize_t>(record.size()) &&
                  ReceiveRecord(fd, record);
  close(fd);
  return ok;
}

// A held-style connection: socket, connect, then the send and receive limits
// (20 s) and linger 5 s. -1 when it fails.
inline int RawHeldConnect(const sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const linger on{1, 5};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &on, sizeof on);
  return fd;
}

// Linger off, so that the close returns at once, and close.
inline void RawHeldClose(int fd) {
  const linger off{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  close(fd);
}

// The dotted address parsed, as held-style connections take a dotted host.
inline bool RawParse(const char* host, std::uint16_t port, sockaddr_in& out) {
  out = Loopback(port);
  return inet_pton(AF_INET, host, &out.sin_addr) == 1;
}

}  // namespace brevio::bench
