// One client connection: reads records one after the other, answers each in order
// through the GatewayService, and plays the wire faults: a delay before each
// reply, replies in pieces, closing or falling silent instead of replying.
#pragma once

#include <chrono>
#include <memory>

#include "common/server_socket.h"
#include "service.h"
#include "stop_flag.h"

namespace brevio::gateway {

struct WireFaults {
  std::chrono::milliseconds delay{0};       // before every reply
  int pieces = 1;                           // every record sent in this many pieces
  std::chrono::milliseconds piece_gap{10};  // between two pieces
};

// Serves the connection until the client closes it, a one-shot record has been
// answered, a fault ends it, or the gateway stops (which shuts the socket down).
void ServeConnection(GatewayService& service, const WireFaults& faults, const StopFlag& stop,
                     const net::ServerSocket& socket, ConnectionState state);

}  // namespace brevio::gateway
