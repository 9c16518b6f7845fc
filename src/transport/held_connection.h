// The held-style connection: connect, to one host or with the fallback to the
// secondary host, whole record transfers under the send and receive time limits, and a quick close.
#pragma once

#include <cstdint>

#include "transport/core_settings.h"
#include "transport/record_deadline.h"

namespace brevio::transport {

// Values of SendAll and ReceiveAll besides the full length. Callers compare only
// with the full length; these never reach an export's caller.
inline constexpr int kSendNoSocket = -2;
inline constexpr int kReceiveNoSocket = -3;
inline constexpr int kReceivePeerClosed = -44;

// A connected socket to host:settings.port with the held-style options set
// (send and receive limits, linger 5 s), or kNoSocket. The limits are
// HeldLimits(settings).FirstPieceMs(). *unknown_host, when given, is set to
// whether the name could not be looked up.
SocketHandle ConnectGateway(const CoreSettings& settings, const char* host,
                            bool* unknown_host = nullptr);

// The held-style fallback: the primary host, else the secondary one, except after
// a primary name that cannot be looked up where the settings say it ends there.
SocketHandle ConnectEitherHost(const CoreSettings& settings);

// Sends all length bytes: the length, or a negative value. With limits, the whole
// send ends as a time-out once limits.record_ms have passed.
int SendAll(const SocketPlatform& sockets, SocketHandle socket, const std::uint8_t* bytes,
            int length, const TransferLimits& limits = {});

// Receives exactly length bytes: the length, or a negative value. Bytes received
// before a failure stay in the buffer. With limits, as SendAll.
int ReceiveAll(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer, int length,
               const TransferLimits& limits = {});

// Receives at least need bytes into room bytes of buffer (need <= room): each
// call takes whatever has arrived up to the room left, so that what the peer
// has sent beyond need comes in the same call. The bytes received, or as
// ReceiveAll a negative value with *received set to the bytes that came
// first. The limits hold for the need, as for ReceiveAll's length.
int ReceiveAtLeast(const SocketPlatform& sockets, SocketHandle socket, std::uint8_t* buffer,
                   int need, int room, const TransferLimits& limits, int* received);

// Turns linger off, so the close returns at once, and closes. Errors are ignored.
void CloseGatewaySocket(const SocketPlatform& sockets, SocketHandle socket);

}  // namespace brevio::transport
