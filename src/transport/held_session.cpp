#include "transport/held_session.h"

#include "transport/held_connection.h"
#include "transport/open_connections.h"
#include "transport/socket_library.h"

namespace brevio::transport {

ResultCode OpenHeldConnection(const Settings& settings, std::int32_t& connection) {
  SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_STARTUP_FAILED;
  SocketHandle socket = ConnectGateway(settings, settings.primary_host);
  if (socket == kNoSocket) socket = ConnectGateway(settings, settings.secondary_host);
  if (socket != kNoSocket) {
    try {
      NoteOpenConnection(socket);
    } catch (...) {
      CloseGatewaySocket(*settings.sockets, socket);
      throw;
    }
  }
  connection = static_cast<std::int32_t>(socket);
  library.KeepStarted();
  return BREVIO_CONNECT_DONE;
}

ResultCode CloseHeldConnection(const Settings& settings, std::int32_t connection) {
  if (TakeOpenConnection(connection)) CloseGatewaySocket(*settings.sockets, connection);
  settings.sockets->Cleanup();
  return BREVIO_CLOSE_DONE;
}

}  // namespace brevio::transport
