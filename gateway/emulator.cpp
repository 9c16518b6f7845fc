#include "emulator.h"

namespace brevio::gateway {

Emulator::Emulator(EmulatorOptions options, RequestObserver& observer)
    : options_(std::move(options)),
      service_(std::move(options_.rules), std::move(options_.accounts), observer, options_.clock) {}

Emulator::~Emulator() { Stop(); }

bool Emulator::Start(std::string& error) {
  net::StartNetworking();
  for (const Endpoint& endpoint : options_.refuse) {
    net::ServerSocket socket = net::ServerSocket::BindOnly(endpoint.host, endpoint.port, error);
    if (!socket.valid()) {
      refusers_.clear();
      return false;
    }
    refusing_.push_back({endpoint.host, socket.LocalPort()});
    refusers_.push_back(std::move(socket));
  }
  for (const Endpoint& endpoint : options_.listen) {
    net::ServerSocket socket = net::ServerSocket::Listen(endpoint.host, endpoint.port, error);
    if (!socket.valid()) {
      listeners_.clear();
      refusers_.clear();
      return false;
    }
    listening_.push_back({endpoint.host, socket.LocalPort()});
    listeners_.push_back(std::move(socket));
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    acceptors_.emplace_back([this, i] { AcceptLoop(i); });
  }
  return true;
}

void Emulator::AcceptLoop(std::size_t listener) {
  for (;;) {
    net::ServerSocket accepted = listeners_[listener].Accept();
    std::uint64_t number;
    auto socket = std::make_shared<net::ServerSocket>(std::move(accepted));
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      if (!socket->valid()) continue;
      number = ++next_connection_;
      open_[number] = socket;
    }
    threads_.Run([this, number, listener, socket] { Serve(number, listener, socket); });
  }
}

void Emulator::Serve(std::uint64_t number, std::size_t listener,
                     std::shared_ptr<net::ServerSocket> socket) {
  service_.CountConnection();
  ConnectionState state;
  state.number = number;
  state.listener = listening_[listener].text();
  ServeConnection(service_, options_.faults, stop_, *socket, std::move(state));
  std::lock_guard lock(mutex_);
  socket->Close();
  open_.erase(number);
}

void Emulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  stop_.Raise();
  // A connection of our own wakes each blocked accept, which then sees stopped_.
  for (const Endpoint& endpoint : listening_)
    net::ServerSocket::ConnectTo(endpoint.host, endpoint.port);
  for (std::thread& acceptor : acceptors_) acceptor.join();
  acceptors_.clear();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [number, socket] : open_) socket->Shutdown();
  }
  threads_.Stop();
  listeners_.clear();
  refusers_.clear();
}

}  // namespace brevio::gateway
