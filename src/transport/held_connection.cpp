#include "transport/held_connection.h"

namespace brevio::transport {
namespace {

constexpr int kLingerSeconds = 5;

// A negative value for a failed transfer; the platform's code where it has one.
int Failure(const IoResult& result) { return result.code > 0 ? -result.code : -1; }

// Before every call after a record's first: false when its time is up; a
// shorter socket limit when it has less time left than the limit it has.
bool NextPieceAllowed(const SocketPlatform& sockets, SocketHandle socket,
                      RecordDeadline& deadline) {
  const int rearm_ms = deadline.BeforeNextPiece();
  if (rearm_ms < 0) return false;
  if (rearm_ms > 0) sockets.SetTimeouts(socket, rearm_ms, rearm_ms);
  return true;
}

// A held connection carries further records: it gets its own limits back.
int Finished(const SocketPlatform& sockets, SocketHandle socket, const RecordDeadline& deadline,
             const TransferLimits& limits, int result) {
  if (deadline.rearmed()) {
    sockets.SetTimeouts(socket, limits.FirstPieceMs(), limits.FirstPieceMs());
  }
  return result;
}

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
  const int limit_ms = HeldLimits(settings).FirstPieceMs();
  sockets.SetTimeouts(socket, limit_ms, limit_ms);
  sockets.SetLinger(socket, true, kLingerSeconds);
  return socket;
}

int SendAll(const SocketPlatform& sockets, SocketHandle socket, const std::uint8_t* bytes,
            int length, const TransferLimits& limits) {
  if (socket == kNoSocket) return kSendNoSocket;
  if (length <= 0) return 0;
  RecordDeadline deadline(limits);
  int sent = 0;
  for (bool first = true; sent < length; first = false) {
    if (!first && !NextPieceAllowed(sockets, socket, deadline)) {
      return Finished(sockets, socket, deadline, limits, Failure(TimeLimitExpired()));
    }
    const IoResult result =
        sockets.Send(socket, bytes + sent, static_cast<std::size_t>(length - sent));
    if (result.failed()) {
      if (result.fault == SocketFault::would_block || result.fault == SocketFault::interrupted) {
        continue;
      }
      return Finished(sockets, socket, deadline, limits, Failure(result));
    }
    sent += static_cast<int>(result.bytes);
  }
  return Finished(sockets, socket, deadline, limits, sent);
}

int ReceiveAll(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer, int length,
               const TransferLimits& limits) {
  if (socket == kNoSocket) return kReceiveNoSocket;
  if (length <= 0) return 0;
  RecordDeadline deadline(limits);
  int received = 0;
  for (bool first = true; received < length; first = false) {
    if (!first && !NextPieceAllowed(sockets, socket, deadline)) {
      return Finished(sockets, socket, deadline, limits, Failure(TimeLimitExpired()));
    }
    const IoResult result =
        sockets.Receive(socket, buffer + received, static_cast<std::size_t>(length - received));
    if (result.failed()) {
      if (result.fault == SocketFault::interrupted) continue;
      const int failure =
          result.fault == SocketFault::would_block ? kReceivePeerClosed : Failure(result);
      return Finished(sockets, socket, deadline, limits, failure);
    }
    if (result.bytes == 0) return Finished(sockets, socket, deadline, limits, kReceivePeerClosed);
    received += static_cast<int>(result.bytes);
  }
  return Finished(sockets, socket, deadline, limits, length);
}

void CloseGatewaySocket(const SocketPlatform& sockets, SocketHandle socket) {
  sockets.SetLinger(socket, false, 0);
  sockets.Close(socket);
}

}  // namespace brevio::transport
