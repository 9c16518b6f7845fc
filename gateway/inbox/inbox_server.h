// The web inbox (at /) and its JSON API (under /api/) over HTTP, beside the
// gateway's own port, in the gateway's process. It reads the inbox, and writes
// nothing but the emulator's own state: the inbox (clear) and the outcome rules.
#pragma once

#include <memory>
#include <string>

#include "emulator.h"
#include "endpoint.h"
#include "inbox.h"

namespace brevio::gateway {

// At most this many live streams at once; more are answered 503. A waiting
// stream holds no thread, only its connection.
inline constexpr int kMaxInboxStreams = 32;

class InboxServer {
 public:
  InboxServer(Inbox& inbox, Emulator& emulator);
  ~InboxServer();
  InboxServer(const InboxServer&) = delete;
  InboxServer& operator=(const InboxServer&) = delete;

  // Whether this build of the gateway has an HTTP server.
  static bool Available();

  // Binds the endpoint (port 0: any free port) and serves; false with the reason
  // in error when it cannot.
  bool Start(const Endpoint& endpoint, std::string& error);
  // Ends the live streams (it closes the inbox) and stops serving. Idempotent.
  void Stop();
  // The endpoint as bound.
  const Endpoint& address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevio::gateway
