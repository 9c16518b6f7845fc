#include "emulator.h"

namespace brevio::gateway {

Emulator::Emulator(EmulatorOptions options, RequestObserver& observer)
    : options_(std::move(options)),
      service_(std::move(options_.rules), std::move(options_.accounts), observer, options_.clock) {}

Emulator::~Emulator() { Stop(); }

bool Emulator::Start(std::string& error) {
  StartNetworking();
  for (const Endpoint& endpoint : options_.refuse) {
    ServerSocket socket = ServerSocket::BindOnly(endpoint.host, endpoint.port, error);
    if (!socket.valid()) {
      refusers_.clear();
      return false;
    }
    refusing_.push_back({endpoint.host, socket.LocalPort()});
    refusers_.push_back(std::move(socket));
  }
  for (const Endpoint& endpoint : options_.listen) {
    ServerSocket socket = ServerSocket::Listen(endpoint.host, endpoint.port, error);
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
    ServerSocket accepted = listeners_[listener].Accept();
    JoinFinished();
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (!accepted.valid()) continue;
    const std::uint64_t number = ++next_connection_;
    Connection& connection = connections_[number];
    connection.socket = std::make_shared<ServerSocket>(std::move(accepted));
    connection.thread = std::thread([this, number, listener, socket = connection.socket] {
      service_.CountConnection();
      ConnectionState state;
      state.number = number;
      state.listener = listening_[listener].text();
      ServeConnection(service_, options_.faults, stop_, *socket, std::move(state));
      std::lock_guard done(mutex_);
      socket->Close();
      connections_[number].finished = true;
    });
  }
}

void Emulator::JoinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.finished) {
        finished.push_back(std::move(it->second.thread));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& thread : finished) thread.join();
}

void Emulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  stop_.Raise();
  // A connection of our own wakes each blocked accept, which then sees stopped_.
  for (const Endpoint& endpoint : listening_) ServerSocket::ConnectTo(endpoint.host, endpoint.port);
  for (std::thread& acceptor : acceptors_) acceptor.join();
  acceptors_.clear();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& [number, connection] : connections_) {
      if (!connection.finished) connection.socket->Shutdown();
      threads.push_back(std::move(connection.thread));
    }
  }
  for (std::thread& thread : threads) thread.join();
  connections_.clear();
  listeners_.clear();
  refusers_.clear();
}

}  // namespace brevio::gateway
