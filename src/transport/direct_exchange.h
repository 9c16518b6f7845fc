// The direct exchange: the primary gateway host only, one connection per record,
// one request and one reply, every failure reported on the error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/wire_facts.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"
#include "transport/socket_library.h"

namespace brevio::transport {

// A GatewayRecord's bytes: the request, and the reply received into them.
using GatewayRecordBytes = std::span<std::uint8_t, records::kGatewayRecordSize>;

struct DirectAddress {
  Ipv4Address address;
  std::uint16_t port = 0;
  int protocol = 0;
};

// Where an exchange failed; the list-file sends log each one with its own text.
enum class DirectFailure { none, socket_creation, reuse_address, connect, send, receive };

// -3 for socket creation, SO_REUSEADDR and connecting; -4 sending; -5 receiving.
ResultCode DirectFailureCode(DirectFailure failure);

// Resolves the primary gateway host and looks up "tcp": BREVIO_OK, or -2 after
// writing the reason to the error stream.
ResultCode PrepareDirectExchange(const CoreSettings& settings, DirectAddress& out);

// Sends the record and receives the reply into the same bytes. A reply that ends
// early keeps the request's bytes in the part that did not arrive; a reply that
// ends before its status byte is a receive failure. Waits at most
// settings.direct_timeout_ms to connect and for each piece of the reply, and
// settings.record_deadline_ms for the whole reply.
DirectFailure ExchangeDirect(const CoreSettings& settings, const DirectAddress& target,
                             GatewayRecordBytes record);

// PrepareDirectExchange and one ExchangeDirect, for the exports that send a single
// record: BREVIO_OK with the reply in record, or -2 to -5.
ResultCode ExchangeSingleRecord(const CoreSettings& settings, GatewayRecordBytes record);

// After a completed exchange: -7 when the socket library is not 2.2, else 1 for
// 'O' or the status byte as a signed value.
ResultCode CompleteDirectCall(const SocketLibrary& library, std::uint8_t status);

}  // namespace brevio::transport
