// SMSConnect and SMSClose: a held connection handed to the caller, with the socket
// library left started in between.
#pragma once

#include <cstdint>

#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::transport {

// Starts the socket library and connects to the primary host, else the secondary
// one. Writes the socket, or -1 when neither answered, to connection and returns 0;
// returns -99 when the socket library cannot be started.
ResultCode OpenHeldConnection(const CoreSettings& settings, std::int32_t& connection);

// Closes the connection when OpenHeldConnection opened it and it is still open;
// any other value (-1, a value closed before) closes nothing. Ends the socket
// library either way.
ResultCode CloseHeldConnection(const CoreSettings& settings, std::int32_t connection);

}  // namespace brevio::transport
