// The gateway built without an HTTP library: --http is refused.
#include "inbox_server.h"

namespace brevio::gateway {

struct InboxServer::Impl {
  Endpoint none;
};

InboxServer::InboxServer(Inbox&, Emulator&) : impl_(std::make_unique<Impl>()) {}
InboxServer::~InboxServer() = default;

bool InboxServer::Available() { return false; }

bool InboxServer::Start(const Endpoint&, std::string& error) {
  error = "--http is not built in: this brevio-gateway was built without an HTTP library";
  return false;
}

void InboxServer::Stop() {}

const Endpoint& InboxServer::address() const { return impl_->none; }

}  // namespace brevio::gateway
