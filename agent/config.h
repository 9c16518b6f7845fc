// What the agent takes from outside, in this order, each later source winning:
// the library's built-in settings, the configuration file (--config FILE), the
// environment (BREVIO_STORE, BREVIO_GATEWAY, BREVIO_USER, BREVIO_USER_CODE,
// BREVIO_PASSWORD and the others brevio::ApplyEnvironment reads), then the
// command line. The password comes only from the file or the environment, and a
// file that holds it must not be readable by group or others.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "common/options.h"

namespace brevio::agent {

// "key = value" lines; '#' begins a comment line; blank lines are skipped.
class ConfigFile {
 public:
  // Reads path; nothing, with the reason in error, for a file that cannot be
  // read, a line that is not key = value, an unknown key, or a password in a file
  // that group or others can read.
  static std::optional<ConfigFile> Read(const std::string& path, std::string& error);
  std::optional<std::string> Value(const std::string& key) const;

 private:
  std::map<std::string, std::string> values_;
};

// The configuration file's keys; each but password is also a command-line option
// of the same name with "--" before it.
const std::vector<std::string>& ConfigKeys();

struct AgentConfig {
  std::string store;  // the store's URI
  Settings settings;
  std::string user_id, password, user_code, user_extra;
  std::size_t connections = 8;
  std::int32_t window = 0;  // 0: one connection per message; else held sessions with this window
  double rate = 0;          // messages per second at most; 0: no cap
  std::int32_t max_attempts = 5;
  std::chrono::milliseconds retry_delay{1000};
  std::optional<std::string> metrics;  // [HOST:]PORT of the metrics endpoint
  // The HTTP submit API (docs/api.md): PORT or HOST:PORT, the TLS files, the
  // requests a second per token, the seconds a request may take; read by the API
  // itself.
  std::optional<std::string> http, tls_cert, tls_key, http_rate, http_timeout;
};

// The options every command knows: --config FILE and --store URI.
std::vector<cli::OptionRule> StoreOptions();
// The options of run: the gateway, the account and the sending.
std::vector<cli::OptionRule> RunOptions();

// The store only (init, status, requeue, enqueue).
std::optional<std::string> ReadStoreUri(const cli::Options& options, std::string& error);
// Everything run needs.
std::optional<AgentConfig> ReadAgentConfig(const cli::Options& options, std::string& error);

}  // namespace brevio::agent
