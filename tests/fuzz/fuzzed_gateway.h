// A gateway made of fuzz input, behind the socket platform seam: every receive
// takes its outcome and its bytes from the input, so that the input plays every
// reply the calls read. Everything else succeeds: host lookups, connects, whole
// sends. It also counts what the calls must give back (sockets, start-ups). No
// call reaches the system's sockets; only the descriptions of error codes are
// the system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>

#include "transport/forwarding_sockets.h"

namespace brevio::fuzzing {

// Each receive begins with one control byte of the input:
//   0x00         the bytes asked for, as many as the input still holds;
//   0x01..0xEF   a piece of at most that many bytes;
//   0xF0         the receive time limit runs out;
//   0xF1         the connection is reset;
//   0xF2         the would-block condition;
//   0xF3         interrupted by a signal (the call is repeated);
//   0xF4..0xFF   the gateway closed the connection.
// An input that has run out reads as the gateway's close.
inline constexpr std::uint8_t kFirstFault = 0xF0;

class FuzzedGateway : public transport::ForwardingSockets {
 public:
  explicit FuzzedGateway(std::span<const std::uint8_t> input) : input_(input) {}

  std::size_t open_sockets() const { return open_.size(); }
  int started() const { return started_; }

  bool Startup(std::uint16_t requested, std::uint16_t& version) const override;
  void Cleanup() const override { --started_; }
  bool ParseDottedAddress(const char* text, transport::Ipv4Address& out) const override;
  bool ResolveHost(const char* name, transport::Ipv4Address& out) const override;
  bool LookupTcpProtocol(int& number) const override;
  transport::SocketHandle OpenStream(int protocol) const override;
  int SetReuseAddress(transport::SocketHandle socket) const override;
  int SetTimeouts(transport::SocketHandle socket, int send_ms, int receive_ms) const override;
  int SetLinger(transport::SocketHandle socket, bool on, int seconds) const override;
  int SetNoDelay(transport::SocketHandle socket) const override;
  transport::IoResult Connect(transport::SocketHandle socket, const transport::Ipv4Address& address,
                              std::uint16_t port, int timeout_ms) const override;
  transport::IoResult Send(transport::SocketHandle socket, const std::uint8_t* bytes,
                           std::size_t length) const override;
  transport::IoResult SendTo(transport::SocketHandle socket, const std::uint8_t* bytes,
                             std::size_t length, const transport::Ipv4Address& address,
                             std::uint16_t port) const override;
  transport::IoResult Receive(transport::SocketHandle socket, std::uint8_t* buffer,
                              std::size_t length) const override;
  void Close(transport::SocketHandle socket) const override;

 private:
  // Checks that the call uses a socket it opened and has not closed.
  void CheckOpen(transport::SocketHandle socket) const;

  std::span<const std::uint8_t> input_;
  mutable std::size_t at_ = 0;
  mutable std::set<transport::SocketHandle> open_;
  mutable transport::SocketHandle next_ = 100;
  mutable int started_ = 0;
};

}  // namespace brevio::fuzzing
