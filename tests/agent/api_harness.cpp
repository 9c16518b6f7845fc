/*
 * Drives the agent executable as a child process: a constructor initialises the store with one
 * command, and Start then launches the long-running one and reads its output for the port it
 * serves on. That port feeds Client, and the commands share one store URI, so tokens can be added
 * before the agent runs. process_ is set by Start and emptied by Kill and Stop, which need a
 * started agent; after either, Start can be called again on the same store.
 */
#include "api_harness.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio::agent::testing {

// Port 0 in the zeroed address makes the kernel pick one, getsockname reads it back, and closing
// the socket lets the agent bind it.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

ApiAgent::ApiAgent(const std::filesystem::path& dir, const Gateway& gateway)
    : ApiAgent("sqlite:" + (dir / "outbox.db").string(), gateway) {
  // Set here because a delegating constructor takes no other initialisers; with a store URI alone,
  // db_ stays empty.
  db_ = dir / "outbox.db";
}

ApiAgent::ApiAgent(std::string store, const Gateway& gateway)
    : store_(std::move(store)), gateway_(gateway.address()) {
  const brevio::testing::Finished init =
      brevio::testing::Run(kAgentExe, {"init", "--store", store_}, AgentEnvironment());
  EXPECT_EQ(init.exit_code, 0) << init.err;
}

ApiAgent::~ApiAgent() {
  // Covers a test that ended early with the agent still running.
  if (process_) Kill();
}

std::string ApiAgent::AddToken(const std::string& name) const {
  const brevio::testing::Finished added = brevio::testing::Run(
      kAgentExe, {"token", "add", name, "--store", store_}, AgentEnvironment());
  EXPECT_EQ(added.exit_code, 0) << added.err;
  std::string token = added.out;
  while (!token.empty() && token.back() == '\n') token.pop_back();
  return token;
}

int ApiAgent::Token(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"token"};
  full.insert(full.end(), args.begin(), args.end());
  full.insert(full.end(), {"--store", store_});
  return brevio::testing::Run(kAgentExe, full, AgentEnvironment()).exit_code;
}

bool ApiAgent::Start(std::uint16_t port, std::vector<std::string> extra) {
  std::vector<std::string> args = {"run",
                                   "--store",
                                   store_,
                                   "--gateway",
                                   gateway_,
                                   "--http",
                                   "127.0.0.1:" + std::to_string(port)};
  args.insert(args.end(), extra.begin(), extra.end());
  process_ = std::make_unique<ChildProcess>(kAgentExe, args, AgentEnvironment());
  for (int line_count = 0; line_count < 2; ++line_count) {
    const std::optional<std::string> line = process_->ReadLine();
    if (!line) break;
    const std::size_t at = line->find(": api on http");
    if (at == std::string::npos) continue;
    // The number after the last colon is the port the agent reports, so a line ending in :40123
    // gives 40123 even when port 0 was asked for.
    const std::size_t colon = line->rfind(':');
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(colon + 1)));
    return true;
  }
  ADD_FAILURE() << "the agent did not serve: " << process_->err();
  return false;
}

void ApiAgent::Kill() {
  process_->Signal(SIGKILL);
  process_->Wait(std::chrono::seconds(10));
  process_.reset();
}

int ApiAgent::Stop() {
  process_->Signal(SIGTERM);
  const int code = process_->Wait(std::chrono::seconds(10));
  process_.reset();
  return code;
}

std::unique_ptr<httplib::Client> ApiAgent::Client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_connection_timeout(std::chrono::seconds(5));
  client->set_read_timeout(std::chrono::seconds(5));
  client->set_tcp_nodelay(true);
  return client;
}

httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace brevio::agent::testing
