// The socket-library start-up and clean-up rule: every export that needs sockets
// starts the library (asking for version 2.2) and ends it before it returns. The
// platform counts start-ups, so every successful start-up gets one clean-up.
#pragma once

#include <cstdint>

#include "transport/socket_platform.h"

namespace brevio::transport {

class SocketLibrary {
 public:
  explicit SocketLibrary(const SocketPlatform& sockets) : sockets_(sockets) {
    started_ = sockets_.Startup(kSocketLibraryVersion, version_);
  }
  ~SocketLibrary() {
    if (started_ && !kept_) sockets_.Cleanup();
  }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  bool started() const { return started_; }

  // The version reported is the one asked for: major (low byte) and minor (high
  // byte) both 2.
  bool IsVersion22() const { return version_ == kSocketLibraryVersion; }

  // Leaves the library started past this object's life: SMSConnect hands the
  // clean-up to the SMSClose that ends the connection.
  void KeepStarted() { kept_ = true; }

 private:
  const SocketPlatform& sockets_;
  std::uint16_t version_ = 0;
  bool started_ = false;
  bool kept_ = false;
};

}  // namespace brevio::transport
