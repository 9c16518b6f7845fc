// The parts of ServerSocket that are the same on every platform: ownership of the
// handle. The platform files make, use and close it.
#include <utility>

#include "common/server_socket.h"

namespace brevio::net {

ServerSocket::~ServerSocket() { Close(); }

ServerSocket::ServerSocket(ServerSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)) {}

ServerSocket& ServerSocket::operator=(ServerSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

}  // namespace brevio::net
