#include "session.h"

#include <algorithm>

#include "records/wire_facts.h"
#include "request.h"

namespace brevio::gateway {
namespace {

// Reads exactly length bytes; false when the client closed or the read failed.
bool ReadExactly(const net::ServerSocket& socket, std::uint8_t* at, std::size_t length) {
  while (length > 0) {
    const long count = socket.Read(at, length);
    if (count <= 0) return false;
    at += count;
    length -= static_cast<std::size_t>(count);
  }
  return true;
}

bool Write(const net::ServerSocket& socket, const Bytes& bytes, const WireFaults& faults,
           const StopFlag& stop) {
  const std::size_t pieces = static_cast<std::size_t>(std::max(faults.pieces, 1));
  const std::size_t piece = (bytes.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0 && stop.WaitFor(faults.piece_gap)) return false;
    if (!socket.WriteAll(bytes.data() + at, std::min(piece, bytes.size() - at))) return false;
  }
  return true;
}

void DiscardUntilClosed(const net::ServerSocket& socket) {
  std::uint8_t discard[512];
  while (socket.Read(discard, sizeof discard) > 0) {
  }
}

}  // namespace

void ServeConnection(GatewayService& service, const WireFaults& faults, const StopFlag& stop,
                     const net::ServerSocket& socket, ConnectionState state) {
  std::uint8_t record[records::kGatewayRecordSize];
  while (!stop.raised()) {
    // The first two bytes tell a GatewayRecord, which begins with its kind code,
    // from a ShortRecord, which begins with a number.
    if (!ReadExactly(socket, record, 2)) return;
    const std::size_t size = RecordSize(KindOf(record[0], record[1]));
    if (!ReadExactly(socket, record + 2, size - 2)) return;

    const Exchange exchange = service.Handle(std::span<const std::uint8_t>(record, size), state);
    if (exchange.outcome.fault == Fault::close) return;
    if (exchange.outcome.fault == Fault::silence) {
      DiscardUntilClosed(socket);
      return;
    }
    if (faults.delay.count() > 0 && stop.WaitFor(faults.delay)) return;
    if (!Write(socket, exchange.reply, faults, stop)) return;
    if (exchange.closing && !Write(socket, *exchange.closing, faults, stop)) return;
    if (exchange.close_after) return;
  }
}

}  // namespace brevio::gateway
