/*
 * Carries one record to the primary host over a connection of its own and turns the outcome into a
 * result code. PrepareDirectExchange fills a DirectAddress, which ExchangeDirect only reads, so
 * one prepared target can serve several records; ExchangeSingleRecord does both steps for one. The
 * reply overwrites the request in the same buffer, so a caller that still needs the request must
 * copy it first.
 */
#include "transport/direct_exchange.h"

#include <cstdio>

#include "transport/piece_loop.h"
#include "transport/record_deadline.h"

namespace brevio::transport {
namespace {

// The platform's description after the text, as perror writes it.
void ReportError(const CoreSettings& settings, const char* text, const char* description) {
  std::fprintf(settings.failure_reports, "%s: %s\n", text, description);
}

// The description sits in a local buffer, which lasts until the other overload has printed it.
void ReportError(const CoreSettings& settings, const char* text, int code) {
  ErrorText description{};
  settings.sockets->Describe(code, description);
  ReportError(settings, text, description.data());
}

// Used where the peer closed without an error, so there is no code for the platform to describe.
constexpr char kClosedEarly[] = "Connection closed by the gateway";

}  // namespace

ResultCode DirectFailureCode(DirectFailure failure) {
  switch (failure) {
    case DirectFailure::none:
      return BREVIO_OK;
    case DirectFailure::socket_creation:
    case DirectFailure::reuse_address:
    case DirectFailure::connect:
      return BREVIO_CONNECT_FAILED;
    case DirectFailure::send:
      return BREVIO_SEND_FAILED;
    case DirectFailure::receive:
      return BREVIO_RECEIVE_FAILED;
  }
  // Reached only by a value outside the enumeration; without a default case, compilers can warn
  // when a new enumerator is not handled above.
  return BREVIO_CONNECT_FAILED;
}

ResultCode PrepareDirectExchange(const CoreSettings& settings, DirectAddress& out) {
  const SocketPlatform& sockets = *settings.sockets;
  out = DirectAddress{};
  out.port = settings.port;
  if (!sockets.ResolveHost(settings.primary_host, out.address)) {
    std::fprintf(settings.failure_reports, "invalid host: %s\n", settings.primary_host);
    return BREVIO_LOOKUP_FAILED;
  }
  if (!sockets.LookupTcpProtocol(out.protocol)) {
    std::fputs("cannot map \"tcp\" to protocol number", settings.failure_reports);
    return BREVIO_LOOKUP_FAILED;
  }
  return BREVIO_OK;
}

DirectFailure ExchangeDirect(const CoreSettings& settings, const DirectAddress& target,
                             GatewayRecordBytes record) {
  const SocketPlatform& sockets = *settings.sockets;
  const SocketHandle socket = sockets.OpenStream(target.protocol);
  if (socket == kNoSocket) {
    std::fputs("socket creation failed\n", settings.failure_reports);
    return DirectFailure::socket_creation;
  }
  // The code is kept in error before Close runs, so closing cannot replace the one reported.
  if (const int error = sockets.SetReuseAddress(socket); error != 0) {
    sockets.Close(socket);
    ReportError(settings, "setsockopt", error);
    return DirectFailure::reuse_address;
  }
  // The connect leaves its limit on the socket for the send and each receive.
  const TransferLimits limits = DirectLimits(settings);
  // With 30000 ms per piece and 10000 ms per record, FirstPieceMs gives 10000; with no record
  // bound it gives the 30000.
  if (sockets.Connect(socket, target.address, target.port, limits.FirstPieceMs()).failed()) {
    sockets.Close(socket);
    std::fputs("connect failed\n", settings.failure_reports);
    return DirectFailure::connect;
  }

  IoResult sent;
  do {
    // Only an interrupted call is repeated. Unlike sending through TransferPieces, a would-block
    // result ends the exchange as a send failure.
    sent = sockets.SendTo(socket, record.data(), record.size(), target.address, target.port);
  } while (sent.failed() && sent.fault == SocketFault::interrupted);
  if (sent.failed()) {
    sockets.Close(socket);
    ReportError(settings, "Sending datagram message", sent.code);
    return DirectFailure::send;
  }

  // TCP keeps no record boundaries: a correct gateway's reply may arrive in pieces,
  // but all of them within the record's time.
  RecordDeadline deadline(limits);
  // The deadline is created after the send, so connecting and sending use up none of the reply's
  // time.
  const PieceRun run = TransferPieces(
      sockets, socket, deadline, PieceDirection::receive, record.size(), [&](std::size_t at) {
        return sockets.Receive(socket, record.data() + at, record.size() - at);
      });
  if (run.last.failed()) {
    sockets.Close(socket);
    ReportError(settings, "Error receving data from server", run.last.code);
    return DirectFailure::receive;
  }
  // A full reply and an early close both get here, since a close counts as 0 bytes and not as a
  // failure; only run.done tells them apart.
  sockets.Close(socket);
  // Without its status byte there is no reply to read, only the request's own bytes.
  if (run.done <= records::kStatusOffset) {
    ReportError(settings, "Error receving data from server", kClosedEarly);
    return DirectFailure::receive;
  }
  return DirectFailure::none;
}

ResultCode ExchangeSingleRecord(const CoreSettings& settings, GatewayRecordBytes record) {
  DirectAddress target;
  // A failed preparation returns its own code before any socket is opened.
  if (const ResultCode prepared = PrepareDirectExchange(settings, target); prepared != BREVIO_OK) {
    return prepared;
  }
  return DirectFailureCode(ExchangeDirect(settings, target, record));
}

ResultCode CompleteDirectCall(const SocketLibrary& library, std::uint8_t status) {
  // Checked before the status, so even a reply of 'O' gives BREVIO_WRONG_VERSION here.
  if (!library.IsVersion22()) return BREVIO_WRONG_VERSION;
  return DirectResult(status);
}

}  // namespace brevio::transport
