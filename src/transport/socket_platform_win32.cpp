// WinSock 2.2 behind the platform seam.
#include <winsock2.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "transport/socket_address.h"
#include "transport/socket_platform.h"

namespace brevio::transport {
namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// WinSock's own codes: an expired SO_SNDTIMEO or SO_RCVTIMEO is WSAETIMEDOUT, not
// the would-block code that POSIX reuses for it.
IoResult Fault(int code) {
  IoResult result;
  result.bytes = -1;
  result.code = code;
  switch (code) {
    case WSAEWOULDBLOCK:
      result.fault = SocketFault::would_block;
      break;
    case WSAETIMEDOUT:
      result.fault = SocketFault::timed_out;
      break;
    case WSAEINTR:
      result.fault = SocketFault::interrupted;
      break;
    default:
      result.fault = SocketFault::other;
      break;
  }
  return result;
}

// WinSock keeps its error apart from errno, per thread; it is read right after the
// failed call, before another call can overwrite it.
IoResult FromLastError() { return Fault(WSAGetLastError()); }

IoResult Transferred(int count) {
  if (count == SOCKET_ERROR) return FromLastError();
  IoResult result;
  result.bytes = count;
  return result;
}

// WinSock counts transfers in int; a larger request is simply a partial one.
int Chunk(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

int SetOption(SocketHandle socket, int name, const void* value, int length) {
  return setsockopt(Native(socket), SOL_SOCKET, name, static_cast<const char*>(value), length) == 0
             ? 0
             : WSAGetLastError();
}

// WinSock takes the time limits as a DWORD of milliseconds, not a timeval.
int SetLimits(SocketHandle socket, int send_ms, int receive_ms) {
  const DWORD send_limit = send_ms < 0 ? 0 : static_cast<DWORD>(send_ms);
  const DWORD receive_limit = receive_ms < 0 ? 0 : static_cast<DWORD>(receive_ms);
  const int send_error = SetOption(socket, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  const int receive_error = SetOption(socket, SO_RCVTIMEO, &receive_limit, sizeof receive_limit);
  return send_error != 0 ? send_error : receive_error;
}

bool SetBlocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// Connects without blocking, waits up to timeout_ms for the outcome, puts the
// socket back into blocking mode and sets the limits. WinSock reports a failed
// attempt in the exception set of select, not as writable.
IoResult ConnectWithin(SOCKET socket, const sockaddr_in& address, int timeout_ms) {
  if (!SetBlocking(socket, false)) return FromLastError();
  IoResult result;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int started = WSAGetLastError();
    if (started != WSAEWOULDBLOCK) {
      result = Fault(started);
    } else {
      fd_set writable;
      writable.fd_count = 1;
      writable.fd_array[0] = socket;
      fd_set failed = writable;
      timeval limit;
      limit.tv_sec = timeout_ms / 1000;
      limit.tv_usec = (timeout_ms % 1000) * 1000;
      const int ready = select(0, nullptr, &writable, &failed, &limit);
      int error = 0;
      int length = sizeof error;
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready == SOCKET_ERROR) {
        error = WSAGetLastError();
      } else if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                            &length) != 0) {
        error = WSAGetLastError();
      } else if (error == 0 && failed.fd_count != 0) {
        error = WSAECONNREFUSED;
      }
      if (error != 0) result = Fault(error);
    }
  }
  SetBlocking(socket, true);
  if (!result.failed()) SetLimits(static_cast<SocketHandle>(socket), timeout_ms, timeout_ms);
  return result;
}

// Start-ups and clean-ups from several threads at once go one at a time: not every
// WinSock counts them safely (Wine's does not), and a count that reaches zero
// closes every socket of the process.
std::mutex& StartupMutex() {
  static std::mutex mutex;
  return mutex;
}

class WinsockSockets final : public SocketPlatform {
 public:
  bool Startup(std::uint16_t requested, std::uint16_t& version) const override {
    WSADATA data;
    std::lock_guard lock(StartupMutex());
    if (WSAStartup(requested, &data) != 0) return false;
    version = data.wVersion;
    return true;
  }
  void Cleanup() const override {
    std::lock_guard lock(StartupMutex());
    WSACleanup();
  }

  // inet_addr answers INADDR_NONE both for text it cannot parse and for the one
  // address whose bits are all ones.
  bool ParseDottedAddress(const char* text, Ipv4Address& out) const override {
    const unsigned long parsed = inet_addr(text);
    if (parsed == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return false;
    std::memcpy(out.octets.data(), &parsed, out.octets.size());
    return true;
  }

  // The host entry lives in storage WinSock keeps per thread, so concurrent
  // lookups on other threads cannot overwrite it before it is copied.
  bool ResolveHost(const char* name, Ipv4Address& out) const override {
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
      return false;
    }
    out = Ipv4Address{};
    const std::size_t length = entry->h_length < 0 ? 0 : static_cast<std::size_t>(entry->h_length);
    std::memcpy(out.octets.data(), entry->h_addr_list[0],
                length < out.octets.size() ? length : out.octets.size());
    return true;
  }

  bool LookupTcpProtocol(int& number) const override {
    const protoent* entry = getprotobyname("tcp");
    if (entry == nullptr) return false;
    number = entry->p_proto;
    return true;
  }

  // Not inherited by child processes, as the POSIX twin's SOCK_CLOEXEC; Windows
  // before 7 SP1 rejects the flag, and there the socket is made the plain way.
  SocketHandle OpenStream(int protocol) const override {
    SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, protocol, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
      socket = ::socket(AF_INET, SOCK_STREAM, protocol);
    }
    return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
  }

  int SetReuseAddress(SocketHandle socket) const override {
    const int on = 1;
    return SetOption(socket, SO_REUSEADDR, &on, sizeof on);
  }

  int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const override {
    return SetLimits(socket, send_ms, receive_ms);
  }

  int SetLinger(SocketHandle socket, bool on, int seconds) const override {
    linger value;
    value.l_onoff = static_cast<u_short>(on ? 1 : 0);
    value.l_linger = static_cast<u_short>(seconds < 0 ? 0 : seconds);
    return SetOption(socket, SO_LINGER, &value, sizeof value);
  }

  int SetNoDelay(SocketHandle socket) const override {
    const BOOL on = TRUE;
    return setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0
               ? 0
               : WSAGetLastError();
  }

  IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    const sockaddr_in target = SocketAddress(address, port);
    if (timeout_ms > 0) return ConnectWithin(Native(socket), target, timeout_ms);
    if (connect(Native(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      return FromLastError();
    }
    return IoResult{};
  }

  // Windows raises no signal for a peer that has gone away, so the flags stay 0.
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    return Transferred(
        send(Native(socket), reinterpret_cast<const char*>(bytes), Chunk(length), 0));
  }

  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const Ipv4Address& address, std::uint16_t port) const override {
    const sockaddr_in target = SocketAddress(address, port);
    return Transferred(sendto(Native(socket), reinterpret_cast<const char*>(bytes), Chunk(length),
                              0, reinterpret_cast<const sockaddr*>(&target), sizeof target));
  }

  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    return Transferred(recv(Native(socket), reinterpret_cast<char*>(buffer), Chunk(length), 0));
  }

  void Close(SocketHandle socket) const override {
    if (socket >= 0) closesocket(Native(socket));
  }

  // errno and strerror know nothing of WinSock's codes; the system's message table
  // does. Its texts end in a full stop and CR LF, which perror-style lines drop.
  void Describe(int code, ErrorText& out) const override {
    char buffer[512];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    const auto trim_blanks = [&] {
      while (length > 0 && std::strchr(" \t\r\n", buffer[length - 1]) != nullptr) --length;
    };
    trim_blanks();
    if (length > 0 && buffer[length - 1] == '.') --length;
    trim_blanks();
    if (length == 0) {
      std::snprintf(out.data(), out.size(), "Unknown error %d", code);
    } else {
      std::snprintf(out.data(), out.size(), "%.*s", static_cast<int>(length), buffer);
    }
  }
};

}  // namespace

IoResult TimeLimitExpired() { return Fault(WSAETIMEDOUT); }

const SocketPlatform& SystemSockets() {
  static const WinsockSockets sockets;
  return sockets;
}

}  // namespace brevio::transport
