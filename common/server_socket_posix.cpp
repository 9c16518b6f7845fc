/*
 * Implements ServerSocket directly on POSIX sockets, with accept4 for incoming connections. Listen
 * builds on BindOnly, and a step that fails returns an invalid socket while the destructor closes
 * what was already open. Accept, Read and WriteAll repeat a call that a signal interrupted.
 */
#include <utility>

#include "common/server_socket.h"
#include "common/socket_compat.h"

namespace brevio::net {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

// POSIX sockets need no start-up call.
void StartNetworking() {}

ServerSocket ServerSocket::BindOnly(const std::string& host, std::uint16_t port,
                                    std::string& error) {
  sockaddr_in address;
  if (!HostAddress(host, port, address)) {
    error = "not an IPv4 address: " + host;
    return ServerSocket();
  }
  // A failed socket call gives -1, which equals kInvalid, so the result needs no translation.
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  ServerSocket bound(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!bound.valid()) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  const int on = 1;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT; it must
  // be set before bind.
  setsockopt(Fd(bound.handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(Fd(bound.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot bind " + host + ":" + std::to_string(port) + ": " + LastSocketErrorText();
    return ServerSocket();
  }
  return bound;
}

ServerSocket ServerSocket::Listen(const std::string& host, std::uint16_t port, std::string& error) {
  ServerSocket listener = BindOnly(host, port, error);
  if (listener.valid() && listen(Fd(listener.handle_), 128) != 0) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  return listener;
}

ServerSocket ServerSocket::ConnectTo(const std::string& host, std::uint16_t port) {
  sockaddr_in address;
  if (!HostAddress(host, port, address)) return ServerSocket();
  ServerSocket client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.valid() && connect(Fd(client.handle_), reinterpret_cast<const sockaddr*>(&address),
                                sizeof address) != 0) {
    client.Close();
  }
  return client;
}

std::uint16_t ServerSocket::LocalPort() const {
  sockaddr_in address;
  socklen_t length = sizeof address;
  if (getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

ServerSocket ServerSocket::Accept() const {
  int fd;
  do {
    // accept4 sets close-on-exec in the same step, leaving no gap in which another thread's fork
    // and exec could inherit the descriptor.
    fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    const int on = 1;
    // Small replies then go out without waiting for earlier data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return ServerSocket(fd < 0 ? kInvalid : fd);
}

long ServerSocket::Read(void* buffer, std::size_t length) const {
  ssize_t count;
  do {
    count = recv(Fd(handle_), buffer, length, 0);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

bool ServerSocket::WriteAll(const void* bytes, std::size_t length) const {
  const auto* at = static_cast<const char*>(bytes);
  while (length > 0) {
    // With MSG_NOSIGNAL a vanished peer makes send fail with EPIPE, so this returns false;
    // otherwise SIGPIPE would by default end the process.
    const ssize_t sent = send(Fd(handle_), at, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

void ServerSocket::Shutdown() const {
  if (valid()) shutdown(Fd(handle_), SHUT_RDWR);
}

void ServerSocket::Close() {
  // The exchange invalidates handle_ first, so closing twice cannot hit a descriptor number that
  // has been reused since.
  if (valid()) close(Fd(std::exchange(handle_, kInvalid)));
}

}  // namespace brevio::net
