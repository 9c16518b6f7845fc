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
inline constexpr NativeSocket kNoNativeSocket = INVALID_SOCKET;
inline int LastSocketError() { return WSAGetLastError(); }
inline void CloseNative(NativeSocket socket) { closesocket(socket); }
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoNativeSocket = -1;
inline int LastSocketError() { return errno; }
inline void CloseNative(NativeSocket socket) { close(socket); }
#endif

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
