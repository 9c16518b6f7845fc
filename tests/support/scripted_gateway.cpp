/*
 * Runs a TCP server whose connections each play a script on a thread of their own. The acceptor
 * thread picks a script for a connection and starts a worker, and the worker walks the steps,
 * handing the last request read to the steps that build replies or choose a new script. One mutex
 * guards the recorded requests, the open sockets, the workers and the counts. A worker's last act
 * is to report itself ended, which wakes waiters and lets the acceptor join it.
 */
#include "scripted_gateway.h"

#include <algorithm>
#include <stdexcept>

namespace brevio::testing {

ScriptedGateway::ScriptedGateway(std::vector<Script> scripts, std::string host, std::uint16_t port)
    : scripts_(std::move(scripts)), host_(std::move(host)) {
  net::StartNetworking();
  std::string error;
  listener_ = net::ServerSocket::Listen(host_, port, error);
  if (!listener_.valid()) throw std::runtime_error("test gateway: " + error);
  port_ = listener_.LocalPort();
  // Started last, since the loop uses the listener and scripts at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedGateway::~ScriptedGateway() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& connection : open_) connection->Shutdown();
  }
  finished_changed_.notify_all();
  // A connection of our own wakes the blocked accept, which then sees stopping_.
  net::ServerSocket::ConnectTo(host_, port_);
  // The acceptor goes first because only it adds to workers_; after that the list can be walked
  // without the lock. Holding mutex_ here would deadlock, as both kinds of thread need it to end.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
}

void ScriptedGateway::AcceptLoop() {
  for (;;) {
    net::ServerSocket connection = listener_.Accept();
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (!connection.valid()) continue;
    static const Script kNoScript;
    // With two scripts, connections 0, 1 and 2 get scripts 0, 1 and 1. The pointer stays good
    // because scripts_ does not change after construction and kNoScript is static.
    const Script* script =
        scripts_.empty() ? &kNoScript : &scripts_[std::min(accepted_, scripts_.size() - 1)];
    ++accepted_;
    JoinEnded();
    // Started with mutex_ held, so even a worker that ends at once cannot list its id in ended_
    // before its thread is in workers_.
    workers_.emplace_back([this, script, socket = std::move(connection)]() mutable {
      Serve(std::move(socket), *script);
    });
  }
}

void ScriptedGateway::JoinEnded() {
  for (const std::thread::id id : ended_) {
    const auto ended =
        std::find_if(workers_.begin(), workers_.end(),
                     [id](const std::thread& worker) { return worker.get_id() == id; });
    if (ended == workers_.end()) continue;
    // The id was listed under mutex_, which the worker has since released for the last time, so
    // this join waits only for the thread to exit.
    ended->join();
    workers_.erase(ended);
  }
  ended_.clear();
}

void ScriptedGateway::Serve(net::ServerSocket socket, const Script& script) {
  auto connection = std::make_shared<net::ServerSocket>(std::move(socket));
  {
    std::lock_guard lock(mutex_);
    // Covers a connection accepted just before the stop but not yet in open_ when the destructor
    // went through it.
    if (stopping_) connection->Shutdown();
    open_.push_back(connection);
  }
  Bytes last;
  Script chosen;  // the steps a Then step chose, run in place of the rest
  const Script* steps = &script;
  std::size_t next_step = 0;
  while (next_step < steps->size()) {
    const Step& current = (*steps)[next_step++];
    if (const auto* then = std::get_if<step::Then>(&current)) {
      chosen = then->choose(last);  // the call ends before its own step is replaced
      steps = &chosen;
      next_step = 0;
      continue;
    }
    if (const auto* read = std::get_if<step::Read>(&current)) {
      Bytes request(read->bytes);
      std::size_t got = 0;
      while (got < request.size()) {
        const long count = connection->Read(request.data() + got, request.size() - got);
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
      }
      // A request cut short is recorded too, at the length that came: 200 bytes if the client
      // closes after 200 of 328.
      request.resize(got);
      last = request;
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      if (got < read->bytes) break;  // the client went away
    } else if (const auto* reply = std::get_if<step::Reply>(&current)) {
      const Bytes bytes = reply->respond(last);
      std::size_t at = 0;
      for (const std::size_t piece : reply->pieces) {
        // Pieces larger than what is left are trimmed: for 10 bytes and pieces of 4 and 20, the
        // writes are 4, then 6, and nothing remains for the last.
        const std::size_t length = std::min(piece, bytes.size() - at);
        connection->WriteAll(bytes.data() + at, length);
        at += length;
        // Gives the client time to take the piece on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      connection->WriteAll(bytes.data() + at, bytes.size() - at);
    } else if (const auto* pause = std::get_if<step::Pause>(&current)) {
      std::this_thread::sleep_for(pause->duration);
    } else if (std::holds_alternative<step::Close>(current)) {
      break;
    } else if (const auto* await = std::get_if<step::AwaitFinished>(&current)) {
      std::unique_lock lock(mutex_);
      // Also wakes on stopping_, or a count that is never reached would block the destructor's
      // join.
      finished_changed_.wait(lock, [&] { return stopping_ || finished_ >= await->connections; });
    } else if (std::holds_alternative<step::Silence>(current)) {
      char discard[512];
      while (connection->Read(discard, sizeof discard) > 0) {
      }
    }
  }
  std::lock_guard lock(mutex_);
  // Closed before finished_ rises, so whoever waited for the count finds the connection already
  // closed.
  connection->Close();
  open_.erase(std::find(open_.begin(), open_.end(), connection));
  ended_.push_back(std::this_thread::get_id());
  ++finished_;
  finished_changed_.notify_all();
}

std::vector<Bytes> ScriptedGateway::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedGateway::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

// Has no time limit: n must not exceed the connections the test really makes.
void ScriptedGateway::WaitForFinished(std::size_t n) const {
  std::unique_lock lock(mutex_);
  finished_changed_.wait(lock, [&] { return finished_ >= n; });
}

RefusingPort::RefusingPort(const std::string& host, std::uint16_t port) {
  std::string error;
  socket_ = net::ServerSocket::BindOnly(host, port, error);
}

}  // namespace brevio::testing
