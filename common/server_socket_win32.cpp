/*
 * Implements ServerSocket on WinSock, which must have been started, as StartNetworking does,
 * before the first socket is opened. Native and Handle convert between SOCKET and the signed
 * handle_ that the class stores. Listen builds on BindOnly, and a step that fails returns an
 * invalid socket while the destructor closes what was already open.
 */
#include <utility>

#include "common/server_socket.h"
#include "common/socket_compat.h"

namespace brevio::net {
namespace {

SOCKET Native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// SOCKET is unsigned, so the invalid value is mapped to -1 by name; valid() compares against that.
std::intptr_t Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket);
}

}  // namespace

// The server side keeps WinSock started for the rest of the process: the library's
// own start-ups and clean-ups around it then never bring the count to zero.
void StartNetworking() {
  // The static's initialiser runs once, even with several threads calling, so later calls do not
  // raise WinSock's start count.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(transport::kSocketLibraryVersion, &data) == 0;
  }();
  static_cast<void>(started);
}

ServerSocket ServerSocket::BindOnly(const std::string& host, std::uint16_t port,
                                    std::string& error) {
  sockaddr_in address;
  if (!HostAddress(host, port, address)) {
    error = "not an IPv4 address: " + host;
    return ServerSocket();
  }
  ServerSocket bound(Handle(socket(AF_INET, SOCK_STREAM, 0)));
  if (!bound.valid()) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  // SO_REUSEADDR would let a second server bind a port that is in use; WinSock's
  // SO_EXCLUSIVEADDRUSE is the POSIX meaning of an unshared port.
  const BOOL on = TRUE;
  // Takes effect only when set before bind.
  setsockopt(Native(bound.handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(Native(bound.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    // The text is built before bound is destroyed, because closesocket could replace WinSock's
    // last error.
    error = "cannot bind " + host + ":" + std::to_string(port) + ": " + LastSocketErrorText();
    return ServerSocket();
  }
  return bound;
}

ServerSocket ServerSocket::Listen(const std::string& host, std::uint16_t port, std::string& error) {
  ServerSocket listener = BindOnly(host, port, error);
  // SOMAXCONN leaves it to the provider to choose a large queue for connections that await accept.
  if (listener.valid() && listen(Native(listener.handle_), SOMAXCONN) != 0) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  return listener;
}

ServerSocket ServerSocket::ConnectTo(const std::string& host, std::uint16_t port) {
  sockaddr_in address;
  if (!HostAddress(host, port, address)) return ServerSocket();
  ServerSocket client(Handle(socket(AF_INET, SOCK_STREAM, 0)));
  if (client.valid() && connect(Native(client.handle_), reinterpret_cast<const sockaddr*>(&address),
                                sizeof address) != 0) {
    // Resets the handle as well, so the caller sees the failure through valid().
    client.Close();
  }
  return client;
}

std::uint16_t ServerSocket::LocalPort() const {
  sockaddr_in address;
  int length = sizeof address;
  // For a socket bound to port 0 this reports the port actually assigned; 0 stands for a failed
  // query.
  if (getsockname(Native(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

ServerSocket ServerSocket::Accept() const {
  const SOCKET accepted = accept(Native(handle_), nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    const BOOL on = TRUE;
    // Set on each accepted connection, so that small replies are not held back until earlier data
    // is acknowledged.
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  return ServerSocket(Handle(accepted));
}

long ServerSocket::Read(void* buffer, std::size_t length) const {
  // SOCKET_ERROR is -1, so a failure comes back negative, while 0 still means that the peer
  // closed.
  return recv(Native(handle_), static_cast<char*>(buffer), static_cast<int>(length), 0);
}

bool ServerSocket::WriteAll(const void* bytes, std::size_t length) const {
  const auto* at = static_cast<const char*>(bytes);
  while (length > 0) {
    // No flag is needed against signals, since Windows raises none for a peer that has gone. The
    // loop continues after a partial send with the bytes that remain.
    const int sent = send(Native(handle_), at, static_cast<int>(length), 0);
    if (sent <= 0) return false;
    at += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

void ServerSocket::Shutdown() const {
  // Ends the traffic but keeps the handle, which Close still has to release.
  if (valid()) shutdown(Native(handle_), SD_BOTH);
}

void ServerSocket::Close() {
  // handle_ is invalid before closesocket runs, so the destructor after an explicit Close does
  // nothing.
  if (valid()) closesocket(Native(std::exchange(handle_, kInvalid)));
}

}  // namespace brevio::net
