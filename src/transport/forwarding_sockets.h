// A socket platform that passes every call to another one, the system's sockets
// by default. Platforms that change a few calls (a tap, a fake that fails on
// demand, a scripted gateway) derive from it and override only those.
#pragma once

#include "transport/socket_platform.h"

namespace brevio::transport {

class ForwardingSockets : public SocketPlatform {
 public:
  explicit ForwardingSockets(const SocketPlatform& inner = SystemSockets()) : inner_(inner) {}

  bool Startup(std::uint16_t requested, std::uint16_t& version) const override {
    return inner_.Startup(requested, version);
  }
  void Cleanup() const override { inner_.Cleanup(); }
  bool ParseDottedAddress(const char* text, Ipv4Address& out) const override {
    return inner_.ParseDottedAddress(text, out);
  }
  bool ResolveHost(const char* name, Ipv4Address& out) const override {
    return inner_.ResolveHost(name, out);
  }
  bool LookupTcpProtocol(int& number) const override { return inner_.LookupTcpProtocol(number); }
  SocketHandle OpenStream(int protocol) const override { return inner_.OpenStream(protocol); }
  int SetReuseAddress(SocketHandle socket) const override { return inner_.SetReuseAddress(socket); }
  int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const override {
    return inner_.SetTimeouts(socket, send_ms, receive_ms);
  }
  int SetLinger(SocketHandle socket, bool on, int seconds) const override {
    return inner_.SetLinger(socket, on, seconds);
  }
  int SetNoDelay(SocketHandle socket) const override { return inner_.SetNoDelay(socket); }
  IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    return inner_.Connect(socket, address, port, timeout_ms);
  }
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    return inner_.Send(socket, bytes, length);
  }
  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const Ipv4Address& address, std::uint16_t port) const override {
    return inner_.SendTo(socket, bytes, length, address, port);
  }
  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    return inner_.Receive(socket, buffer, length);
  }
  void Close(SocketHandle socket) const override { inner_.Close(socket); }
  void Describe(int code, ErrorText& out) const override { inner_.Describe(code, out); }

 protected:
  // The platform the calls go to.
  const SocketPlatform& inner() const { return inner_; }

 private:
  const SocketPlatform& inner_;
};

}  // namespace brevio::transport
