#include "transport/open_connections.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace brevio::transport {
namespace {

// A process holds few held connections at a time: a short list searched in full.
struct OpenConnections {
  std::mutex mutex;
  std::vector<SocketHandle> sockets;
};

OpenConnections& Open() {
  static OpenConnections open;
  return open;
}

}  // namespace

void NoteOpenConnection(SocketHandle socket) {
  OpenConnections& open = Open();
  const std::lock_guard lock(open.mutex);
  open.sockets.push_back(socket);
}

bool TakeOpenConnection(SocketHandle socket) {
  OpenConnections& open = Open();
  const std::lock_guard lock(open.mutex);
  const auto found = std::find(open.sockets.begin(), open.sockets.end(), socket);
  if (found == open.sockets.end()) return false;
  // The socket stays open until the caller closes it, so no other socket or
  // file can take its number before it is gone from the list.
  *found = open.sockets.back();
  open.sockets.pop_back();
  return true;
}

}  // namespace brevio::transport
