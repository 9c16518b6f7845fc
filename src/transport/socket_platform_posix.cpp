// POSIX sockets behind the platform seam.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "transport/socket_address.h"
#include "transport/socket_platform.h"

namespace brevio::transport {
namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// A blocking socket with a time limit reports the limit running out as EAGAIN.
IoResult FromErrno() {
  const int code = errno;
  IoResult result;
  result.bytes = -1;
  result.code = code;
  if (code == EINTR) {
    result.fault = SocketFault::interrupted;
  } else if (code == EAGAIN || code == EWOULDBLOCK) {
    result.fault = SocketFault::timed_out;
    result.code = ETIMEDOUT;
  } else {
    result.fault = SocketFault::other;
  }
  return result;
}

IoResult Transferred(ssize_t count) {
  if (count < 0) return FromErrno();
  IoResult result;
  result.bytes = static_cast<long>(count);
  return result;
}

int SetOption(int fd, int name, const void* value, socklen_t length) {
  return setsockopt(fd, SOL_SOCKET, name, value, length) == 0 ? 0 : errno;
}

timeval Milliseconds(int ms) {
  timeval value;
  value.tv_sec = ms / 1000;
  value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  return value;
}

// strerror_r comes in a GNU form returning the text and an XSI form filling the
// buffer; these two overloads take whichever the C library declares.
[[maybe_unused]] const char* Described(char* result, const char*) { return result; }
[[maybe_unused]] const char* Described(int, const char* buffer) { return buffer; }

// Waits up to timeout_ms for a connection attempt under way to end.
IoResult AwaitConnection(int fd, int timeout_ms) {
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  int error = 0;
  socklen_t length = sizeof error;
  if (ready == 0) {
    error = ETIMEDOUT;
  } else if (ready < 0) {
    error = errno;
  } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    error = errno;
  }
  IoResult result;
  if (error != 0) {
    result.bytes = -1;
    result.fault = error == ETIMEDOUT ? SocketFault::timed_out : SocketFault::other;
    result.code = error;
  }
  return result;
}

int SetLimits(int fd, int send_ms, int receive_ms) {
  const timeval send_limit = Milliseconds(send_ms);
  const timeval receive_limit = Milliseconds(receive_ms);
  const int send_error = SetOption(fd, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  const int receive_error = SetOption(fd, SO_RCVTIMEO, &receive_limit, sizeof receive_limit);
  return send_error != 0 ? send_error : receive_error;
}

#if defined(__linux__)
// Linux ends a blocking connect when the send time limit runs out, reporting
// EINPROGRESS; so the limits go on first and the connect blocks, four system calls
// fewer than waiting on a non-blocking attempt. As before, a limit that cannot be
// set is no failure of its own. An interrupted connect goes on in the background,
// and is awaited as a non-blocking one would be.
IoResult ConnectWithin(int fd, const sockaddr_in& address, int timeout_ms) {
  SetLimits(fd, timeout_ms, timeout_ms);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
  if (errno == EINTR) return AwaitConnection(fd, timeout_ms);
  if (errno == EINPROGRESS) return TimeLimitExpired();
  return FromErrno();
}
#else
// Connects without blocking, waits up to timeout_ms for the outcome, puts the
// socket back into blocking mode and sets the limits.
IoResult ConnectWithin(int fd, const sockaddr_in& address, int timeout_ms) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return FromErrno();
  IoResult result;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    result = errno == EINPROGRESS ? AwaitConnection(fd, timeout_ms) : FromErrno();
  }
  fcntl(fd, F_SETFL, flags);
  if (!result.failed()) SetLimits(fd, timeout_ms, timeout_ms);
  return result;
}
#endif

class PosixSockets final : public SocketPlatform {
 public:
  bool Startup(std::uint16_t, std::uint16_t& version) const override {
    version = kSocketLibraryVersion;
    return true;
  }
  void Cleanup() const override {}

  bool ParseDottedAddress(const char* text, Ipv4Address& out) const override {
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    std::memcpy(out.octets.data(), &parsed, out.octets.size());
    return true;
  }

  // A dotted-decimal name is its own address: the resolver would give the same
  // one without a lookup, after allocating the answer.
  bool ResolveHost(const char* name, Ipv4Address& out) const override {
    if (ParseDottedAddress(name, out)) return true;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(out.octets.data(), &address->sin_addr, out.octets.size());
    freeaddrinfo(found);
    return true;
  }

  bool LookupTcpProtocol(int& number) const override {
    protoent entry;
    protoent* found = nullptr;
    char buffer[1024];
    if (getprotobyname_r("tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) {
      return false;
    }
    number = found->p_proto;
    return true;
  }

  SocketHandle OpenStream(int protocol) const override {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return fd < 0 ? kNoSocket : fd;
  }

  int SetReuseAddress(SocketHandle socket) const override {
    const int on = 1;
    return SetOption(Fd(socket), SO_REUSEADDR, &on, sizeof on);
  }

  int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const override {
    return SetLimits(Fd(socket), send_ms, receive_ms);
  }

  int SetLinger(SocketHandle socket, bool on, int seconds) const override {
    linger value;
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    return SetOption(Fd(socket), SO_LINGER, &value, sizeof value);
  }

  int SetNoDelay(SocketHandle socket) const override {
    const int on = 1;
    return setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : errno;
  }

  IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    const sockaddr_in target = SocketAddress(address, port);
    if (timeout_ms > 0) return ConnectWithin(Fd(socket), target, timeout_ms);
    if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      return FromErrno();
    }
    return IoResult{};
  }

  // MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not SIGPIPE in the caller.
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    return Transferred(send(Fd(socket), bytes, length, MSG_NOSIGNAL));
  }

  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const Ipv4Address& address, std::uint16_t port) const override {
    const sockaddr_in target = SocketAddress(address, port);
    return Transferred(sendto(Fd(socket), bytes, length, MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&target), sizeof target));
  }

  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    return Transferred(recv(Fd(socket), buffer, length, 0));
  }

  void Close(SocketHandle socket) const override {
    if (socket >= 0) close(Fd(socket));
  }

  void Describe(int code, ErrorText& out) const override {
    char buffer[sizeof out] = {};
    const char* text = Described(strerror_r(code, buffer, sizeof buffer), buffer);
    std::snprintf(out.data(), out.size(), "%s", text);
  }
};

}  // namespace

IoResult TimeLimitExpired() {
  IoResult result;
  result.bytes = -1;
  result.fault = SocketFault::timed_out;
  result.code = ETIMEDOUT;
  return result;
}

const SocketPlatform& SystemSockets() {
  static const PosixSockets sockets;
  return sockets;
}

}  // namespace brevio::transport
