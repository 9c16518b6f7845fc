// The one seam between the library and the operating system's sockets. POSIX and
// WinSock implement it; nothing else in the library includes a socket header.
// Tests derive from it to make failures the OS will not make on demand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevio::transport {

// A socket handle; a GatewayConnection carries it as a 32-bit integer.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// WinSock and POSIX error codes folded into the few cases the library acts on.
enum class SocketFault {
  none,
  would_block,  // WSAEWOULDBLOCK on a blocking socket: send retries, receive gives up
  timed_out,    // the send or receive time limit ran out (POSIX reports it as EAGAIN)
  interrupted,  // EINTR: the call is simply repeated
  other,
};

// Outcome of a send, receive or connect: bytes >= 0 on success; otherwise fault
// and the platform's error code, which Describe turns into text.
struct IoResult {
  long bytes = 0;
  SocketFault fault = SocketFault::none;
  int code = 0;

  bool failed() const { return bytes < 0; }
};

// The failure a transfer reports when its time limit runs out, with the
// platform's own time-out code (ETIMEDOUT, WSAETIMEDOUT).
IoResult TimeLimitExpired();

// Room for the platform's description of an error code, NUL-terminated. Filled
// without allocating, since a failure after a record went out must still be
// reported when memory has run out.
using ErrorText = std::array<char, 256>;

struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};
};

// The socket-library version the library asks for and requires: 2.2, the major
// version in the low byte, the minor one in the high byte.
inline constexpr std::uint16_t kSocketLibraryVersion = 0x0202;

class SocketPlatform {
 public:
  virtual ~SocketPlatform() = default;

  // WSAStartup with the requested version word; writes the version the library
  // reports. Platforms without such a step succeed and report 2.2.
  virtual bool Startup(std::uint16_t requested, std::uint16_t& version) const = 0;
  virtual void Cleanup() const = 0;

  // Dotted-decimal parsing, host lookup (first address of the host entry) and the
  // protocol database's number for "tcp".
  virtual bool ParseDottedAddress(const char* text, Ipv4Address& out) const = 0;
  virtual bool ResolveHost(const char* name, Ipv4Address& out) const = 0;
  virtual bool LookupTcpProtocol(int& number) const = 0;

  // An IPv4 stream socket, or kNoSocket.
  virtual SocketHandle OpenStream(int protocol) const = 0;
  // Option setters return 0, or the platform's error code.
  virtual int SetReuseAddress(SocketHandle socket) const = 0;
  virtual int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const = 0;
  virtual int SetLinger(SocketHandle socket, bool on, int seconds) const = 0;
  // TCP_NODELAY: each record leaves at once instead of waiting for the previous
  // one's acknowledgement, which a window of records ahead of their replies needs.
  virtual int SetNoDelay(SocketHandle socket) const = 0;

  // Connects; a timeout_ms of 0 leaves the wait to the system's own limit. With
  // a timeout_ms above 0 the attempt waits at most that long, and the connected
  // socket keeps it as its send and receive limits (SetTimeouts).
  virtual IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                           int timeout_ms) const = 0;
  virtual IoResult Send(SocketHandle socket, const std::uint8_t* bytes,
                        std::size_t length) const = 0;
  // Send with a destination address, which a connected stream socket ignores.
  virtual IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                          const Ipv4Address& address, std::uint16_t port) const = 0;
  virtual IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const = 0;
  virtual void Close(SocketHandle socket) const = 0;

  // The platform's description of an error code, as perror would print it.
  virtual void Describe(int code, ErrorText& out) const = 0;
};

// The platform's real sockets.
const SocketPlatform& SystemSockets();

}  // namespace brevio::transport
