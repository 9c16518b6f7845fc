#include "emulator.h"

namespace brevio::gateway {

Emulator::Emulator(EmulatorOptions options, RequestObserver& observer)
    : options_(std::move(options)),
      service_(std::move(options_.rules), std::move(options_.accounts), observer, options_.clock),
      delay_line_(service_) {}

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
    // Clients speak first: a connection comes to its thread with its first record.
    socket.AcceptOnceDataArrives();
    listening_.push_back({endpoint.host, socket.LocalPort()});
    listeners_.push_back(std::move(socket));
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    threads_.push_back(std::make_unique<ConnectionThreads>(
        listeners_[i], listening_[i],
        [this, listener = listening_[i].text()](net::ServerSocket accepted,
                                                const std::function<void()>& staying) {
          Serve(listener, std::move(accepted), staying);
        }));
  }
  for (const std::unique_ptr<ConnectionThreads>& threads : threads_) threads->Start();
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

void Emulator::Serve(const std::string& listener, net::ServerSocket accepted,
                     const std::function<void()>& staying) {
  const std::uint64_t number = ++next_connection_;
  service_.CountConnection();
  ConnectionState state;
  state.number = number;
  state.listener = listener;
  Open open(std::move(accepted), *this, std::move(state));
  switch (open.connection.ServeArrived()) {
    case Connection::Left::nothing:
      return;  // answered; closed as open goes
    case Connection::Left::last_reply: {
      Connection::LastReply last = open.connection.TakeLastReply();
      delay_line_.Add(last.due, std::move(open.socket), std::move(last.reply),
                      std::move(last.handled));
      return;
    }
    case Connection::Left::the_rest:
      break;
  }
  staying();
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    open_[number] = &open;
  }
  open.connection.Serve();
  std::lock_guard lock(mutex_);
  open_.erase(number);
}

void Emulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  stop_.Raise();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [number, open] : open_) open->socket.Shutdown();
  }
  for (const std::unique_ptr<ConnectionThreads>& threads : threads_) threads->Stop();
  threads_.clear();
  delay_line_.Stop();
  listeners_.clear();
  refusers_.clear();
}

}  // namespace brevio::gateway
