// The IPv4 socket address that both platforms' calls take, built in one place for
// the platform files and for the server side of the emulator and the tests.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <cstring>

#include "transport/socket_platform.h"

namespace brevio::transport {

inline sockaddr_in SocketAddress(const Ipv4Address& address, std::uint16_t port) {
  sockaddr_in socket_address;
  std::memset(&socket_address, 0, sizeof socket_address);
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  std::memcpy(&socket_address.sin_addr, address.octets.data(), address.octets.size());
  return socket_address;
}

}  // namespace brevio::transport
