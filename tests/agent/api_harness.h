// brevio-agent run --http as a process, with the tokens it serves made by
// brevio-agent token add, and a real HTTP client talking to it over loopback.
#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_harness.h"

namespace brevio::agent::testing {

// A free loopback port, for an agent that must come back on the same one.
std::uint16_t FreePort();

class ApiAgent {
 public:
  // An initialised SQLite outbox in dir, with the emulator to send to.
  ApiAgent(const std::filesystem::path& dir, const Gateway& gateway);
  // The store a URI names, initialised.
  ApiAgent(std::string store, const Gateway& gateway);
  ~ApiAgent();

  const std::string& store() const { return store_; }
  const std::filesystem::path& db() const { return db_; }

  // brevio-agent token add NAME: the token it printed.
  std::string AddToken(const std::string& name) const;
  int Token(const std::vector<std::string>& args) const;

  // Starts the agent serving on 127.0.0.1:port (0: any), with more run options;
  // false when it did not say where it serves.
  bool Start(std::uint16_t port = 0, std::vector<std::string> extra = {});
  void Kill();  // SIGKILL, and waits for the end
  int Stop();   // SIGTERM: the exit code
  std::uint16_t port() const { return port_; }
  ChildProcess* process() { return process_.get(); }

  // A client of the running agent (plain HTTP).
  std::unique_ptr<httplib::Client> Client() const;

 private:
  std::filesystem::path db_;
  std::string store_;
  std::string gateway_;
  std::unique_ptr<ChildProcess> process_;
  std::uint16_t port_ = 0;
};

// The headers of a request with this token.
httplib::Headers Bearer(const std::string& token);

}  // namespace brevio::agent::testing
