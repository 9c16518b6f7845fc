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

// An accepted connection and what it has read so far.
struct Emulator::Open {
  Open(net::ServerSocket accepted, Emulator& emulator, ConnectionState state)
      : socket(std::move(accepted)),
        connection(emulator.service_, emulator.options_.faults, emulator.stop_, socket,
                   std::move(state)) {}
  net::ServerSocket socket;
  Connection connection;
};

void Emulator::AcceptLoop(std::size_t listener) {
  const std::string listener_text = listening_[listener].text();
  for (;;) {
    net::ServerSocket accepted = listeners_[listener].Accept();
    std::uint64_t number;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      if (!accepted.valid()) continue;
      number = ++next_connection_;
    }
    service_.CountConnection();
    ConnectionState state;
    state.number = number;
    state.listener = listener_text;
    auto open = std::make_shared<Open>(std::move(accepted), *this, std::move(state));
    switch (open->connection.ServeArrived()) {
      case Connection::Left::nothing:
        continue;  // answered; closed as open goes
      case Connection::Left::last_reply: {
        auto [due, reply] = open->connection.TakeLastReply();
        delay_line_.Add(due, std::move(open->socket), std::move(reply));
        continue;
      }
      case Connection::Left::the_rest:
        break;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      open_[number] = open;
    }
    threads_.Run([this, number, open] { Serve(number, *open); });
  }
}

void Emulator::Serve(std::uint64_t number, Open& open) {
  open.connection.Serve();
  std::lock_guard lock(mutex_);
  open.socket.Close();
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
    for (const auto& [number, open] : open_) open->socket.Shutdown();
  }
  threads_.Stop();
  delay_line_.Stop();
  listeners_.clear();
  refusers_.clear();
}

}  // namespace brevio::gateway
