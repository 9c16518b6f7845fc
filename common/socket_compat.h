// The socket calls of both platforms under one set of names, for the server side
// that the emulator, the test gateway and the benchmarks' baseline use: the native
// handle, the last error and its one text, and the address of a host and port.
// The library's own calls go through its platform seam instead.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "transport/socket_address.h"
#include "transport/socket_platform.h"

namespace brevio::net {

#if defined(_WIN32)
using NativeSocket = SOCKET;
using AddressLength = int;
inline constexpr NativeSocket kNoNativeSocket = INVALID_SOCKET;
// Windows raises no signal for a peer that has gone away.
inline constexpr int kSendFlags = 0;
inline constexpr int kShutdownBoth = SD_BOTH;
inline constexpr int kListenBacklog = SOMAXCONN;
// SO_REUSEADDR would let a second server bind a port that is in use; WinSock's
// SO_EXCLUSIVEADDRUSE is the POSIX meaning of an unshared port.
inline constexpr int kUnsharedPortOption = SO_EXCLUSIVEADDRUSE;
inline int LastSocketError() { return WSAGetLastError(); }
inline bool Interrupted() { return WSAGetLastError() == WSAEINTR; }
inline void CloseNative(NativeSocket socket) { closesocket(socket); }
inline NativeSocket OpenStreamSocket() { return socket(AF_INET, SOCK_STREAM, 0); }
inline NativeSocket AcceptSocket(NativeSocket listener) {
  return accept(listener, nullptr, nullptr);
}
// Accepted sockets are given TCP_NODELAY one by one.
inline constexpr bool kAcceptedSocketsInheritNoDelay = false;
// WinSock has no accept that waits for the first bytes: connections come at once.
inline void DeferAcceptUntilData(NativeSocket) {}
// Up to length bytes of what has arrived, without waiting; 0 when nothing has.
inline long ReceiveArrived(NativeSocket socket, char* buffer, int length) {
  u_long arrived = 0;
  if (ioctlsocket(socket, FIONREAD, &arrived) != 0) return -1;
  if (arrived == 0) return 0;
  return recv(socket, buffer, static_cast<int>(std::min<u_long>(arrived, length)), 0);
}
// 1 when there is something to read (or the peer closed), 0 when the time ran out.
inline int WaitToRead(NativeSocket socket, std::chrono::microseconds limit) {
  fd_set watched;
  FD_ZERO(&watched);
  FD_SET(socket, &watched);
  timeval timeout{static_cast<long>(limit.count() / 1000000),
                  static_cast<long>(limit.count() % 1000000)};
  return select(0, &watched, nullptr, nullptr, &timeout);
}
#else
using NativeSocket = int;
using AddressLength = socklen_t;
inline constexpr NativeSocket kNoNativeSocket = -1;
// A peer that has gone away gives EPIPE, not SIGPIPE in the process.
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline constexpr int kShutdownBoth = SHUT_RDWR;
inline constexpr int kListenBacklog = 128;
inline constexpr int kUnsharedPortOption = SO_REUSEADDR;
inline int LastSocketError() { return errno; }
inline bool Interrupted() { return errno == EINTR; }
inline void CloseNative(NativeSocket socket) { close(socket); }
inline NativeSocket OpenStreamSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline NativeSocket AcceptSocket(NativeSocket listener) {
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
// Linux copies TCP_NODELAY from the listener to the sockets it accepts, which
// saves a call per connection.
inline constexpr bool kAcceptedSocketsInheritNoDelay = true;
// Linux hands over a connection once its first bytes have arrived (or, for one
// that sends nothing, after about a second), so that the server never waits
// between the accept and the read.
inline void DeferAcceptUntilData(NativeSocket socket) {
  const int seconds = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}
inline long ReceiveArrived(NativeSocket socket, char* buffer, int length) {
  const long count = recv(socket, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT);
  return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : count;
}
inline int WaitToRead(NativeSocket socket, std::chrono::microseconds limit) {
  pollfd watched{socket, POLLIN, 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count() * 1000)};
  return ppoll(&watched, 1, &timeout, nullptr);
}
#endif

// Sets a boolean socket option; the platforms differ in the value's type.
inline void SetSocketFlag(NativeSocket socket, int level, int name) {
  const int on = 1;
  setsockopt(socket, level, name, reinterpret_cast<const char*>(&on), sizeof on);
}

// The text of a socket error code, as the library's error stream words it.
inline std::string SocketErrorText(int code) {
  transport::ErrorText text{};
  transport::SystemSockets().Describe(code, text);
  return text.data();
}

// The text of the error the last failed socket call left.
inline std::string LastSocketErrorText() { return SocketErrorText(LastSocketError()); }

// host in dotted decimal and port, or false when host is no IPv4 address.
inline bool HostAddress(const std::string& host, std::uint16_t port, sockaddr_in& out) {
  in_addr parsed;
  if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
  transport::Ipv4Address address;
  std::memcpy(address.octets.data(), &parsed, address.octets.size());
  out = transport::SocketAddress(address, port);
  return true;
}

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  return transport::SocketAddress(transport::Ipv4Address{{127, 0, 0, 1}}, port);
}

}  // namespace brevio::net
