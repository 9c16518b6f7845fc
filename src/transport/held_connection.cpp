#include "transport/held_connection.h"

namespace brevio::transport {
namespace {

constexpr int kLingerSeconds = 5;

// A negative value for a failed transfer; the platform's code where it has one.
int Failure(const IoResult& result) { return result.code > 0 ? -result.code : -1; }

}  // namespace

SocketHandle ConnectGateway(const Settings& settings, const char* host) {
  const SocketPlatform& sockets = *settings.sockets;
  const SocketHandle socket = sockets.OpenStream(0);
  if (socket == kNoSocket) return kNoSocket;

  Ipv4Address address;
  if (!sockets.ParseDottedAddress(host, address) && !sockets.ResolveHost(host, address)) {
    sockets.Close(socket);
    return kNoSocket;
  }
  // The time limits go on after connecting, so the attempt itself waits as long
  // as the system lets it.
  if (sockets.Connect(socket, address, settings.port, 0).failed()) {
    sockets.Close(socket);
    return kNoSocket;
  }
  sockets.SetTimeouts(socket, settings.io_timeout_ms, settings.io_timeout_ms);
  sockets.SetLinger(socket, true, kLingerSeconds);
  return socket;
}

int SendAll(const SocketPlatform& sockets, SocketHandle socket, const std::uint8_t* bytes,
            int length) {
  if (socket == kNoSocket) return kSendNoSocket;
  int sent = 0;
  while (sent < length) {
    const IoResult result =
        sockets.Send(socket, bytes + sent, static_cast<std::size_t>(length - sent));
    if (result.failed()) {
      if (result.fault == SocketFault::would_block || result.fault == SocketFault::interrupted) {
        continue;
      }
      return Failure(result);
    }
    sent += static_cast<int>(result.bytes);
  }
  return sent;
}

int ReceiveAll(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer,
               int length) {
  if (socket == kNoSocket) return kReceiveNoSocket;
  int received = 0;
  while (received < length) {
    const IoResult result =
        sockets.Receive(socket, buffer + received, static_cast<std::size_t>(length - received));
    if (result.failed()) {
      if (result.fault == SocketFault::interrupted) continue;
      if (result.fault == SocketFault::would_block) return kReceivePeerClosed;
      return Failure(result);
    }
    if (result.bytes == 0) return kReceivePeerClosed;
    received += static_cast<int>(result.bytes);
  }
  return length > 0 ? length : 0;
}

void CloseGatewaySocket(const SocketPlatform& sockets, SocketHandle socket) {
  sockets.SetLinger(socket, false, 0);
  sockets.Close(socket);
}

}  // namespace brevio::transport
