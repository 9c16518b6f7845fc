// A socket platform that passes every call to the system's sockets. Tests derive
// from it and override the one call whose failure they need.
#pragma once

#include <atomic>

#include "transport/socket_platform.h"

namespace brevio::testing {

class ForwardingSockets : public transport::SocketPlatform {
 public:
  using SocketHandle = transport::SocketHandle;
  using IoResult = transport::IoResult;
  using Ipv4Address = transport::Ipv4Address;

  bool Startup(std::uint16_t requested, std::uint16_t& version) const override {
    return system().Startup(requested, version);
  }
  void Cleanup() const override { system().Cleanup(); }
  bool ParseDottedAddress(const char* text, Ipv4Address& out) const override {
    return system().ParseDottedAddress(text, out);
  }
  bool ResolveHost(const char* name, Ipv4Address& out) const override {
    return system().ResolveHost(name, out);
  }
  bool LookupTcpProtocol(int& number) const override { return system().LookupTcpProtocol(number); }
  SocketHandle OpenStream(int protocol) const override { return system().OpenStream(protocol); }
  int SetReuseAddress(SocketHandle socket) const override {
    return system().SetReuseAddress(socket);
  }
  int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const override {
    return system().SetTimeouts(socket, send_ms, receive_ms);
  }
  int SetLinger(SocketHandle socket, bool on, int seconds) const override {
    return system().SetLinger(socket, on, seconds);
  }
  IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    return system().Connect(socket, address, port, timeout_ms);
  }
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    return system().Send(socket, bytes, length);
  }
  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const Ipv4Address& address, std::uint16_t port) const override {
    return system().SendTo(socket, bytes, length, address, port);
  }
  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    return system().Receive(socket, buffer, length);
  }
  void Close(SocketHandle socket) const override { system().Close(socket); }
  std::string Describe(int code) const override { return system().Describe(code); }

 protected:
  static const transport::SocketPlatform& system() { return transport::SystemSockets(); }
};

// Counts socket-library start-ups and clean-ups; can fail the start-up or report a
// version other than 2.2.
class CountingSockets : public ForwardingSockets {
 public:
  bool fail_startup = false;
  std::uint16_t version = transport::kSocketLibraryVersion;
  mutable std::atomic<int> startups{0};
  mutable std::atomic<int> cleanups{0};

  bool Startup(std::uint16_t requested, std::uint16_t& reported) const override {
    if (requested != transport::kSocketLibraryVersion || fail_startup) return false;
    if (!system().Startup(requested, reported)) return false;
    ++startups;
    reported = version;
    return true;
  }
  void Cleanup() const override {
    ++cleanups;
    system().Cleanup();
  }
};

// A failed transfer as the platform would report it.
inline transport::IoResult Fault(transport::SocketFault fault, int code) {
  transport::IoResult result;
  result.bytes = -1;
  result.fault = fault;
  result.code = code;
  return result;
}

// Fails one step of the exchange on demand and counts sockets opened and closed.
class FailingSockets : public ForwardingSockets {
 public:
  enum class Fail { nothing, resolve, protocol, socket, reuse, send, receive };
  Fail fail = Fail::nothing;
  mutable std::atomic<int> opened{0};
  mutable std::atomic<int> closed{0};
  mutable int connect_timeout = -1;

  bool ResolveHost(const char* name, transport::Ipv4Address& out) const override {
    return fail != Fail::resolve && ForwardingSockets::ResolveHost(name, out);
  }
  bool LookupTcpProtocol(int& number) const override {
    return fail != Fail::protocol && ForwardingSockets::LookupTcpProtocol(number);
  }
  SocketHandle OpenStream(int protocol) const override {
    if (fail == Fail::socket) return transport::kNoSocket;
    ++opened;
    return ForwardingSockets::OpenStream(protocol);
  }
  int SetReuseAddress(SocketHandle socket) const override {
    return fail == Fail::reuse ? 13 : ForwardingSockets::SetReuseAddress(socket);
  }
  IoResult Connect(SocketHandle socket, const transport::Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    connect_timeout = timeout_ms;
    return ForwardingSockets::Connect(socket, address, port, timeout_ms);
  }
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    if (fail == Fail::send) return Fault(transport::SocketFault::other, 32);
    return ForwardingSockets::Send(socket, bytes, length);
  }
  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const transport::Ipv4Address& address, std::uint16_t port) const override {
    if (fail == Fail::send) return Fault(transport::SocketFault::other, 32);
    return ForwardingSockets::SendTo(socket, bytes, length, address, port);
  }
  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    if (fail == Fail::receive) return Fault(transport::SocketFault::other, 104);
    return ForwardingSockets::Receive(socket, buffer, length);
  }
  void Close(SocketHandle socket) const override {
    ++closed;
    ForwardingSockets::Close(socket);
  }
  std::string Describe(int code) const override { return "<error " + std::to_string(code) + ">"; }
};

}  // namespace brevio::testing
