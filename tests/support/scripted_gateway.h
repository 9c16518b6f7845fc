// A real TCP gateway on loopback for tests: every accepted connection follows a
// script (read so many bytes, reply, reply in pieces, wait, close, stay silent, or
// go on as the request just read says), and every request it reads is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/server_socket.h"

namespace brevio::testing {

using Bytes = std::vector<std::uint8_t>;

// Builds a reply from the request the connection read last.
using Responder = std::function<Bytes(const Bytes& request)>;

namespace step {
struct Read {
  std::size_t bytes;
};
struct Reply {
  Responder respond;
  std::vector<std::size_t> pieces;  // sizes of all pieces but the last; empty: one piece
};
struct Pause {
  std::chrono::milliseconds duration;
};
struct Close {};
struct Silence {};  // reads and discards until the client closes or the gateway stops
struct AwaitFinished {
  std::size_t connections;  // waits until this many connections have run their scripts
};
struct Then;
}  // namespace step

using Step = std::variant<step::Read, step::Reply, step::Pause, step::Close, step::Silence,
                          step::AwaitFinished, step::Then>;
using Script = std::vector<Step>;

namespace step {
// The rest of the script, chosen from the bytes the connection read last.
struct Then {
  std::function<Script(const Bytes& request)> choose;
};
}  // namespace step

// Step builders, so that scripts read as what the gateway does.
inline Step Read(std::size_t bytes) { return step::Read{bytes}; }
inline Step Reply(Responder respond) { return step::Reply{std::move(respond), {}}; }
inline Step Reply(Bytes bytes) {
  return step::Reply{[bytes = std::move(bytes)](const Bytes&) { return bytes; }, {}};
}
inline Step ReplyInPieces(Responder respond, std::vector<std::size_t> pieces) {
  return step::Reply{std::move(respond), std::move(pieces)};
}
inline Step Pause(std::chrono::milliseconds duration) { return step::Pause{duration}; }
inline Step Close() { return step::Close{}; }
inline Step Silence() { return step::Silence{}; }
inline Step Then(std::function<Script(const Bytes& request)> choose) {
  return step::Then{std::move(choose)};
}
// Holds the connection back until n others have finished: its reply comes after
// theirs, whatever order the requests came in.
inline Step AwaitFinished(std::size_t n) { return step::AwaitFinished{n}; }

class ScriptedGateway {
 public:
  // Connection n follows scripts[n]; connections past the last script follow the
  // last one. A script that runs out closes the connection.
  explicit ScriptedGateway(std::vector<Script> scripts, std::string host = "127.0.0.1",
                           std::uint16_t port = 0);
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }

  // Every request read so far, in the order the reads finished.
  std::vector<Bytes> requests() const;
  std::size_t connections() const;

  // Waits until n connections have run their scripts to the end.
  void WaitForFinished(std::size_t n) const;

 private:
  void AcceptLoop();
  void Serve(net::ServerSocket connection, const Script& script);
  // Joins the threads whose connections have ended; called with mutex_ held.
  void JoinEnded();

  std::vector<Script> scripts_;
  std::string host_;
  net::ServerSocket listener_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable finished_changed_;
  bool stopping_ = false;
  std::vector<Bytes> requests_;
  std::vector<std::shared_ptr<net::ServerSocket>> open_;
  // The connections' threads; those whose script has ended are joined as new
  // connections come, so that a long run keeps only the live ones.
  std::list<std::thread> workers_;
  std::vector<std::thread::id> ended_;
  std::size_t accepted_ = 0;
  std::size_t finished_ = 0;
  std::thread acceptor_;
};

// A port that is bound but not listening on host, so connecting to it is refused.
class RefusingPort {
 public:
  RefusingPort(const std::string& host, std::uint16_t port);
  bool bound() const { return socket_.valid(); }

 private:
  net::ServerSocket socket_;
};

}  // namespace brevio::testing
