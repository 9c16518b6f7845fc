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
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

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
#endif

// Sets a boolean socket option; the platforms differ in the value's type.
inline void SetSocketFlag(NativeSocket socket, int level, int name) {
  const int on = 1;
  setsockopt(socket, level, name, reinterpret_cast<const char*>(&on), sizeof on);
}

// The text of a socket error code, as the library's error stream words it.
inline std::string SocketErrorText(int code) { return transport::SystemSockets().Describe(code); }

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
