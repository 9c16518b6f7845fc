/*
 * Wraps another set of socket calls, reached through inner(), and reports connects, sends and
 * receives to an observer. In a dry run the network calls are answered here with made-up success,
 * so the code above runs its usual course without a connection. Connects and sends are still shown
 * then, which lets the observer see what would have gone out. The methods are const, and calls to
 * the observer are made one at a time under a lock.
 */
#include "tapped_sockets.h"

#include <cstring>

namespace brevio::cpp {
namespace {

// A handle that no system call ever sees: a dry run's connections.
constexpr transport::SocketHandle kDryHandle = 0x7FFF;

std::string Dotted(const transport::Ipv4Address& address) {
  std::string text;
  for (std::size_t i = 0; i < address.octets.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(address.octets[i]);
  }
  return text;
}

}  // namespace

void TappedSockets::Show(WireEvent::Kind kind, const transport::Ipv4Address* address,
                         std::uint16_t port, const std::uint8_t* bytes, long length) const {
  if (!observer_) return;
  WireEvent event;
  event.kind = kind;
  if (address != nullptr) event.address = Dotted(*address);
  event.port = port;
  // A failed or empty transfer is still shown, as an event without bytes.
  if (bytes != nullptr && length > 0) event.bytes = {bytes, static_cast<std::size_t>(length)};
  // The lock is held for the whole callback, so a slow observer holds up other threads that have
  // something to show.
  const std::lock_guard lock(observing_);
  observer_(event);
}

bool TappedSockets::ResolveHost(const char* name, transport::Ipv4Address& out) const {
  // A dotted address is parsed in a dry run too. Only a real name needs a lookup, and a dry run
  // answers it with an empty address and success.
  if (inner().ParseDottedAddress(name, out)) return true;
  if (dry_run_) {
    out = {};
    return true;
  }
  return inner().ResolveHost(name, out);
}

bool TappedSockets::LookupTcpProtocol(int& number) const {
  if (dry_run_) {
    number = 0;
    return true;
  }
  return inner().LookupTcpProtocol(number);
}

transport::SocketHandle TappedSockets::OpenStream(int protocol) const {
  return dry_run_ ? kDryHandle : inner().OpenStream(protocol);
}

int TappedSockets::SetReuseAddress(transport::SocketHandle socket) const {
  return dry_run_ ? 0 : inner().SetReuseAddress(socket);
}

int TappedSockets::SetTimeouts(transport::SocketHandle socket, int send_ms, int receive_ms) const {
  return dry_run_ ? 0 : inner().SetTimeouts(socket, send_ms, receive_ms);
}

int TappedSockets::SetLinger(transport::SocketHandle socket, bool on, int seconds) const {
  return dry_run_ ? 0 : inner().SetLinger(socket, on, seconds);
}

int TappedSockets::SetNoDelay(transport::SocketHandle socket) const {
  return dry_run_ ? 0 : inner().SetNoDelay(socket);
}

transport::IoResult TappedSockets::Connect(transport::SocketHandle socket,
                                           const transport::Ipv4Address& address,
                                           std::uint16_t port, int timeout_ms) const {
  // Shown before the attempt, so a connect that fails or times out is seen as well.
  Show(WireEvent::Kind::connect, &address, port, nullptr, 0);
  if (dry_run_) return {};
  return inner().Connect(socket, address, port, timeout_ms);
}

transport::IoResult TappedSockets::Send(transport::SocketHandle socket, const std::uint8_t* bytes,
                                        std::size_t length) const {
  const transport::IoResult result = dry_run_ ? transport::IoResult{static_cast<long>(length)}
                                              : inner().Send(socket, bytes, length);
  // Shown after the call, with the count it returned: if 60 of 100 bytes were taken, the event
  // holds those 60. A dry run claims the full length.
  Show(WireEvent::Kind::sent, nullptr, 0, bytes, result.bytes);
  return result;
}

transport::IoResult TappedSockets::SendTo(transport::SocketHandle socket, const std::uint8_t* bytes,
                                          std::size_t length, const transport::Ipv4Address& address,
                                          std::uint16_t port) const {
  const transport::IoResult result = dry_run_
                                         ? transport::IoResult{static_cast<long>(length)}
                                         : inner().SendTo(socket, bytes, length, address, port);
  Show(WireEvent::Kind::sent, nullptr, 0, bytes, result.bytes);
  return result;
}

transport::IoResult TappedSockets::Receive(transport::SocketHandle socket, std::uint8_t* buffer,
                                           std::size_t length) const {
  if (dry_run_) {
    // The buffer is filled with zeros and reported as full, so a caller waiting for a whole record
    // gets one. No event is shown, since nothing was received.
    std::memset(buffer, 0, length);
    return {static_cast<long>(length)};
  }
  const transport::IoResult result = inner().Receive(socket, buffer, length);
  Show(WireEvent::Kind::received, nullptr, 0, buffer, result.bytes);
  return result;
}

void TappedSockets::Close(transport::SocketHandle socket) const {
  // The dry handle must not reach the inner Close, where the same number could belong to a real
  // socket.
  if (!dry_run_) inner().Close(socket);
}

}  // namespace brevio::cpp
