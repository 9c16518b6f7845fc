/*
 * Opens, uses and closes connections that carry one record after another. ConnectGateway sets a
 * socket's time limits and linger, and ConnectEitherHost tries it on one host and then the other.
 * Each SendAll or ReceiveAtLeast runs TransferPieces under a new RecordDeadline, which may shorten
 * the socket's limits on the way. Finished then restores them from the limits passed in, so these
 * should match the ones the connection was opened with.
 */
#include "transport/held_connection.h"

#include "transport/piece_loop.h"

namespace brevio::transport {
namespace {

constexpr int kLingerSeconds = 5;

// A negative value for a failed transfer; the platform's code where it has one.
int Failure(const IoResult& result) { return result.code > 0 ? -result.code : -1; }

// A held connection carries further records: it gets its own limits back.
int Finished(const SocketPlatform& sockets, SocketHandle socket, const RecordDeadline& deadline,
             const TransferLimits& limits, int result) {
  // With 30000 ms per piece and 40000 ms per record, a second piece that starts after 15000 ms
  // sets the socket to 25000; without this step the next record would begin with that shorter
  // limit.
  if (deadline.rearmed()) {
    sockets.SetTimeouts(socket, limits.FirstPieceMs(), limits.FirstPieceMs());
  }
  return result;
}

}  // namespace

SocketHandle ConnectGateway(const CoreSettings& settings, const char* host, bool* unknown_host) {
  const SocketPlatform& sockets = *settings.sockets;
  // Cleared first, so that a failure to open the socket is not taken for an unknown name.
  if (unknown_host != nullptr) *unknown_host = false;
  const SocketHandle socket = sockets.OpenStream(0);
  if (socket == kNoSocket) return kNoSocket;

  Ipv4Address address;
  // A dotted address needs no name lookup; the host counts as unknown only when both readings
  // fail.
  if (!sockets.ParseDottedAddress(host, address) && !sockets.ResolveHost(host, address)) {
    if (unknown_host != nullptr) *unknown_host = true;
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

SocketHandle ConnectEitherHost(const CoreSettings& settings) {
  bool unknown_host = false;
  const SocketHandle socket = ConnectGateway(settings, settings.primary_host, &unknown_host);
  // Only an unknown name can end the attempt here; any other failure goes on to the secondary
  // host.
  if (socket != kNoSocket || (unknown_host && !settings.secondary_after_unknown_primary)) {
    return socket;
  }
  return ConnectGateway(settings, settings.secondary_host);
}

int SendAll(const SocketPlatform& sockets, SocketHandle socket, const std::uint8_t* bytes,
            int length, const TransferLimits& limits) {
  if (socket == kNoSocket) return kSendNoSocket;
  if (length <= 0) return 0;
  const auto size = static_cast<std::size_t>(length);
  RecordDeadline deadline(limits);
  const PieceRun run =
      TransferPieces(sockets, socket, deadline, PieceDirection::send, size,
                     [&](std::size_t at) { return sockets.Send(socket, bytes + at, size - at); });
  // A platform code of 104 comes back as -104, and a failure without a positive code as -1.
  return Finished(sockets, socket, deadline, limits,
                  run.complete(size) ? length : Failure(run.last));
}

int ReceiveAll(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer, int length,
               const TransferLimits& limits) {
  int received = 0;
  // With need and room equal, no byte beyond this record is taken from the socket.
  return ReceiveAtLeast(sockets, socket, buffer, length, length, limits, &received);
}

int ReceiveAtLeast(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer,
                   int need, int room, const TransferLimits& limits, int* received) {
  *received = 0;
  if (socket == kNoSocket) return kReceiveNoSocket;
  if (need <= 0) return 0;
  const auto size = static_cast<std::size_t>(room);
  RecordDeadline deadline(limits);
  // The loop ends at need, but each call offers all the room left: with need 10 and room 100, a
  // first call that brings 40 bytes ends it with 40.
  const PieceRun run = TransferPieces(
      sockets, socket, deadline, PieceDirection::receive, static_cast<std::size_t>(need),
      [&](std::size_t at) { return sockets.Receive(socket, buffer + at, size - at); });
  *received = static_cast<int>(run.done);
  int result = *received;
  if (run.done < static_cast<std::size_t>(need)) {
    // A would-block report on a blocking socket, like a close, means no more comes.
    const bool closed = !run.last.failed() || run.last.fault == SocketFault::would_block;
    result = closed ? kReceivePeerClosed : Failure(run.last);
  }
  return Finished(sockets, socket, deadline, limits, result);
}

void CloseGatewaySocket(const SocketPlatform& sockets, SocketHandle socket) {
  // Must come before Close, which could otherwise wait out the linger time set in ConnectGateway.
  sockets.SetLinger(socket, false, 0);
  sockets.Close(socket);
}

}  // namespace brevio::transport
