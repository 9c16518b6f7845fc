// ServerSocket over the socket calls of socket_compat.h, alike on both platforms.
#include <climits>
#include <utility>

#include "common/server_socket.h"
#include "common/socket_compat.h"

namespace brevio::net {
namespace {

NativeSocket Native(std::intptr_t handle) { return static_cast<NativeSocket>(handle); }

// Turns the platform's no-socket value into -1, the class's kInvalid, so that valid() works alike
// on both platforms.
std::intptr_t Handle(NativeSocket socket) {
  return socket == kNoNativeSocket ? -1 : static_cast<std::intptr_t>(socket);
}

// Transfers are counted in int on Windows; a larger request is a partial one.
int Chunk(std::size_t length) {
  // WriteAll's loop sends what is left over; Read and ReadArrived just return a smaller count.
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace

// The server side keeps WinSock started for the rest of the process: the library's
// own start-ups and clean-ups around it then never bring the count to zero.
void StartNetworking() {
#if defined(_WIN32)
  // A local static is initialised once even when several threads arrive together, so WSAStartup
  // runs once here.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(transport::kSocketLibraryVersion, &data) == 0;
  }();
  static_cast<void>(started);
#endif
}

ServerSocket::~ServerSocket() { Close(); }

// The source is left invalid, so its destructor closes nothing and the socket keeps a single
// owner.
ServerSocket::ServerSocket(ServerSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)) {}

ServerSocket& ServerSocket::operator=(ServerSocket&& other) noexcept {
  // Without this test, moving a socket onto itself would close it.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

ServerSocket ServerSocket::BindOnly(const std::string& host, std::uint16_t port,
                                    std::string& error) {
  sockaddr_in address;
  // Checked before a socket is opened. Host names are not looked up, so "localhost" fails here.
  if (!HostAddress(host, port, address)) {
    error = "not an IPv4 address: " + host;
    return ServerSocket();
  }
  ServerSocket bound(Handle(OpenStreamSocket()));
  if (!bound.valid()) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  // Has to come before bind, which is where the system decides whether the port may be taken.
  SetSocketFlag(Native(bound.handle_), SOL_SOCKET, kUnsharedPortOption);
  if (bind(Native(bound.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    // The error text is fetched while bound is still open, since closing it on return could
    // replace the last error.
    error = "cannot bind " + host + ":" + std::to_string(port) + ": " + LastSocketErrorText();
    return ServerSocket();
  }
  return bound;
}

ServerSocket ServerSocket::Listen(const std::string& host, std::uint16_t port, std::string& error) {
  ServerSocket listener = BindOnly(host, port, error);
  // Replies and closing records go out at once.
  if (listener.valid()) SetSocketFlag(Native(listener.handle_), IPPROTO_TCP, TCP_NODELAY);
  // TCP_NODELAY is already set at this point, so where accepted sockets inherit it, even the first
  // connection has it.
  if (listener.valid() && listen(Native(listener.handle_), kListenBacklog) != 0) {
    error = LastSocketErrorText();
    return ServerSocket();
  }
  return listener;
}

ServerSocket ServerSocket::ConnectTo(const std::string& host, std::uint16_t port) {
  sockaddr_in address;
  if (!HostAddress(host, port, address)) return ServerSocket();
  ServerSocket client(Handle(OpenStreamSocket()));
  if (client.valid() && connect(Native(client.handle_), reinterpret_cast<const sockaddr*>(&address),
                                sizeof address) != 0) {
    // Close also resets the handle, so the caller learns of the failure from valid(); no reason is
    // passed on.
    client.Close();
  }
  return client;
}

std::uint16_t ServerSocket::LocalPort() const {
  sockaddr_in address;
  AddressLength length = sizeof address;
  // After a bind to port 0 this yields the port that the system picked; 0 as the result means the
  // query failed.
  if (getsockname(Native(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void ServerSocket::AcceptOnceDataArrives() const {
  if (valid()) DeferAcceptUntilData(Native(handle_));
}

ServerSocket ServerSocket::Accept() const {
  NativeSocket accepted;
  // A signal that interrupts the wait is no failure, so accept is called again; other errors come
  // back as an invalid socket.
  do {
    accepted = AcceptSocket(Native(handle_));
  } while (accepted == kNoNativeSocket && Interrupted());
  // Where the listener's flag is not inherited, each connection gets its own.
  if (accepted != kNoNativeSocket && !kAcceptedSocketsInheritNoDelay) {
    SetSocketFlag(accepted, IPPROTO_TCP, TCP_NODELAY);
  }
  return ServerSocket(Handle(accepted));
}

long ServerSocket::Read(void* buffer, std::size_t length) const {
  long count;
  do {
    count = recv(Native(handle_), static_cast<char*>(buffer), Chunk(length), 0);
  } while (count < 0 && Interrupted());
  return count;
}

long ServerSocket::ReadArrived(void* buffer, std::size_t length) const {
  long count;
  do {
    count = ReceiveArrived(Native(handle_), static_cast<char*>(buffer), Chunk(length));
  } while (count < 0 && Interrupted());
  return count;
}

bool ServerSocket::WaitReadable(std::chrono::microseconds limit) const {
  int ready;
  do {
    ready = WaitToRead(Native(handle_), limit);
  } while (ready < 0 && Interrupted());
  // A negative result counts as readable too, so that the caller goes on to read and meets the
  // error there.
  return ready != 0;
}

bool ServerSocket::WriteAll(const void* bytes, std::size_t length) const {
  std::size_t written = 0;
  return WriteAll(bytes, length, written);
}

bool ServerSocket::WriteAll(const void* bytes, std::size_t length, std::size_t& written) const {
  const auto* at = static_cast<const char*>(bytes);
  written = 0;
  while (length > 0) {
    const long sent = send(Native(handle_), at, Chunk(length), kSendFlags);
    // Nothing was sent by an interrupted call, so it is repeated from the same position.
    if (sent < 0 && Interrupted()) continue;
    if (sent <= 0) return false;
    // Send may take only a part: if 4 of 10 bytes go out, at moves on by 4, written becomes 4 and
    // length 6. A length of 0 succeeds without a send.
    at += sent;
    written += static_cast<std::size_t>(sent);
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

void ServerSocket::Shutdown() const {
  // The handle stays open and owned, so Close is still needed afterwards.
  if (valid()) shutdown(Native(handle_), kShutdownBoth);
}

void ServerSocket::Close() {
  // handle_ is cleared before the native close, so a second Close, or the destructor after it,
  // does nothing.
  if (valid()) CloseNative(Native(std::exchange(handle_, kInvalid)));
}

}  // namespace brevio::net
