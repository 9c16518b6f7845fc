// The one configurable fake of the tests, built on the forwarding socket platform.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "transport/forwarding_sockets.h"

namespace brevio::testing {

// The library's forwarding platform over the system's sockets, with the seam's
// types at hand for the tests' overrides.
class ForwardingSockets : public transport::ForwardingSockets {
 public:
  using SocketHandle = transport::SocketHandle;
  using IoResult = transport::IoResult;
  using Ipv4Address = transport::Ipv4Address;
};

// A failed transfer as the platform would report it.
inline transport::IoResult Fault(transport::SocketFault fault, int code) {
  transport::IoResult result;
  result.bytes = -1;
  result.fault = fault;
  result.code = code;
  return result;
}

// The one configurable fake of the tests: the system's sockets, which it counts,
// with the failures the system will not make on demand. It can fail the
// socket-library start-up or report another version, fail one step of every
// exchange or of the entry-th socket's only, and replay scripted outcomes of
// sends and receives (a positive byte count sends that many bytes for real).
class FakeSockets : public ForwardingSockets {
 public:
  enum class Fail { nothing, resolve, protocol, socket, reuse, connect, send, receive };

  // Start-up.
  bool fail_startup = false;
  std::uint16_t version = transport::kSocketLibraryVersion;
  mutable std::atomic<int> startups{0};
  mutable std::atomic<int> cleanups{0};

  // Failures: step fails on the entry-th socket opened (from 1), or on every one
  // when entry is 0.
  Fail fail = Fail::nothing;
  int entry = 0;

  // Scripted transfers, used up one per call before the system's own.
  mutable std::vector<IoResult> sends;
  mutable std::vector<IoResult> receives;

  // What the call did.
  mutable std::atomic<int> resolves{0};
  mutable std::atomic<int> lookups{0};
  mutable std::atomic<int> streams{0};
  mutable std::atomic<int> opened{0};
  mutable std::atomic<int> connected{0};
  mutable std::atomic<int> closed{0};
  mutable std::atomic<int> send_calls{0};
  mutable std::atomic<int> receive_calls{0};
  mutable std::atomic<int> connect_timeout{-1};

  bool Startup(std::uint16_t requested, std::uint16_t& reported) const override {
    if (requested != transport::kSocketLibraryVersion || fail_startup) return false;
    if (!inner().Startup(requested, reported)) return false;
    ++startups;
    reported = version;
    return true;
  }
  void Cleanup() const override {
    ++cleanups;
    inner().Cleanup();
  }
  bool ResolveHost(const char* name, Ipv4Address& out) const override {
    ++resolves;
    return fail != Fail::resolve && inner().ResolveHost(name, out);
  }
  bool LookupTcpProtocol(int& number) const override {
    ++lookups;
    return fail != Fail::protocol && inner().LookupTcpProtocol(number);
  }
  SocketHandle OpenStream(int protocol) const override {
    ++streams;
    if (Failing(Fail::socket)) return transport::kNoSocket;
    ++opened;
    return inner().OpenStream(protocol);
  }
  int SetReuseAddress(SocketHandle socket) const override {
    return Failing(Fail::reuse) ? 13 : inner().SetReuseAddress(socket);
  }
  IoResult Connect(SocketHandle socket, const Ipv4Address& address, std::uint16_t port,
                   int timeout_ms) const override {
    connect_timeout = timeout_ms;
    if (Failing(Fail::connect)) return Fault(transport::SocketFault::other, 111);
    const IoResult result = inner().Connect(socket, address, port, timeout_ms);
    if (!result.failed()) ++connected;
    return result;
  }
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    ++send_calls;
    if (Failing(Fail::send)) return Fault(transport::SocketFault::other, 32);
    if (std::optional<IoResult> next = Next(sends)) {
      if (next->bytes <= 0) return *next;
      length = static_cast<std::size_t>(next->bytes);
    }
    return inner().Send(socket, bytes, length);
  }
  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const Ipv4Address& address, std::uint16_t port) const override {
    if (Failing(Fail::send)) return Fault(transport::SocketFault::other, 32);
    return inner().SendTo(socket, bytes, length, address, port);
  }
  IoResult Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t length) const override {
    ++receive_calls;
    if (Failing(Fail::receive)) return Fault(transport::SocketFault::other, 104);
    if (std::optional<IoResult> next = Next(receives)) return *next;
    return inner().Receive(socket, buffer, length);
  }
  void Close(SocketHandle socket) const override {
    ++closed;
    inner().Close(socket);
  }
  // "<error N>": a description that tests can expect byte for byte.
  void Describe(int code, transport::ErrorText& out) const override {
    std::snprintf(out.data(), out.size(), "<error %d>", code);
  }

 private:
  bool Failing(Fail step) const { return fail == step && (entry == 0 || streams == entry); }
  static std::optional<IoResult> Next(std::vector<IoResult>& script) {
    if (script.empty()) return std::nullopt;
    const IoResult next = script.front();
    script.erase(script.begin());
    return next;
  }
};

}  // namespace brevio::testing
