#include "transport/held_session.h"

#include "transport/held_connection.h"
#include "transport/open_connections.h"
#include "transport/socket_library.h"

namespace brevio::transport {

ResultCode OpenHeldConnection(const CoreSettings& settings, std::int32_t& connection) {
  SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_STARTUP_FAILED;
  const SocketHandle socket = ConnectEitherHost(settings);
  // The set holds the value as the caller holds it, a 32-bit integer, since that
  // is what SMSClose gets back.
  const auto value = static_cast<std::int32_t>(socket);
  if (socket != kNoSocket) {
    try {
      NoteOpenConnection(value);
    } catch (...) {
      CloseGatewaySocket(*settings.sockets, socket);
      throw;
    }
  }
  connection = value;
  library.KeepStarted();
  return BREVIO_CONNECT_DONE;
}

ResultCode CloseHeldConnection(const CoreSettings& settings, std::int32_t connection) {
  if (TakeOpenConnection(connection)) CloseGatewaySocket(*settings.sockets, connection);
  settings.sockets->Cleanup();
  return BREVIO_CLOSE_DONE;
}

}  // namespace brevio::transport
