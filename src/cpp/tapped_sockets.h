// The socket seam with a tap: every connection, record and reply shown to the
// client's wire observer on its way to or from the system's sockets. In a dry run
// nothing reaches the system: connections succeed, records vanish, replies read
// as zeros.
#pragma once

#include <functional>
#include <mutex>

#include "brevio/brevio.hpp"
#include "transport/forwarding_sockets.h"

namespace brevio::cpp {

class TappedSockets final : public transport::ForwardingSockets {
 public:
  TappedSockets(const transport::SocketPlatform& system,
                std::function<void(const WireEvent&)> observer, bool dry_run)
      : ForwardingSockets(system), observer_(std::move(observer)), dry_run_(dry_run) {}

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
  void Show(WireEvent::Kind kind, const transport::Ipv4Address* address, std::uint16_t port,
            const std::uint8_t* bytes, long length) const;

  std::function<void(const WireEvent&)> observer_;
  // A list's exchanges run on threads of their own: the observer sees one event at a time.
  mutable std::mutex observing_;
  bool dry_run_;
};

}  // namespace brevio::cpp
