// The held-style connection: connect with host fallback left to the caller, whole
// record transfers under the send and receive time limits, and a quick close.
#pragma once

#include <cstdint>

#include "transport/settings.h"

namespace brevio::transport {

// Values of SendAll and ReceiveAll besides the full length. Callers compare only
// with the full length; these never reach an export's caller.
inline constexpr int kSendNoSocket = -2;
inline constexpr int kReceiveNoSocket = -3;
inline constexpr int kReceivePeerClosed = -44;

// A connected socket to host:settings.port with the held-style options set
// (send and receive limits, linger 5 s), or kNoSocket.
SocketHandle ConnectGateway(const Settings& settings, const char* host);

// Sends all length bytes: the length, or a negative value.
int SendAll(const SocketPlatform& sockets, SocketHandle socket, const std::uint8_t* bytes,
            int length);

// Receives exactly length bytes: the length, or a negative value. Bytes received
// before a failure stay in the buffer.
int ReceiveAll(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer,
               int length);

// Turns linger off, so the close returns at once, and closes. Errors are ignored.
void CloseGatewaySocket(const SocketPlatform& sockets, SocketHandle socket);

}  // namespace brevio::transport
