// The raw-socket baseline the benchmarks measure the library against: the same
// bytes moved with bare POSIX calls and nothing around them.
#pragma once

#include <cstdint>

#include "common/socket_compat.h"

namespace brevio::bench {

inline sockaddr_in Loopback(std::uint16_t port) { return net::LoopbackAddress(port); }

// A connected socket to 127.0.0.1:port, or -1.
inline int RawConnect(std::uint16_t port) {
  const sockaddr_in address = Loopback(port);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

template <typename Record>
bool SendRecord(int fd, const Record& record) {
  return send(fd, record.data(), record.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(record.size());
}

template <typename Record>
bool ReceiveRecord(int fd, Record& record) {
  std::size_t got = 0;
  while (got < record.size()) {
    const ssize_t count = recv(fd, record.data() + got, record.size() - got, 0);
    if (count <= 0) return false;
    got += static_cast<std::size_t>(count);
  }
  return true;
}

// One request and its reply of the same size, into the same bytes.
template <typename Record>
bool RawExchange(int fd, Record& record) {
  return SendRecord(fd, record) && ReceiveRecord(fd, record);
}

}  // namespace brevio::bench
