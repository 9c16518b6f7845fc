/*
 * Assembles the agent's configuration from the --config file, the environment and the command
 * line, where the command line outranks the environment and the environment the file.
 * ConfigFile::Read turns key = value lines into a map, ReadStoreUri settles the store alone, and
 * ReadAgentConfig calls it and fills in the rest. Gateway and log settings are layered by applying
 * the weakest source first and overwriting; the others are looked up strongest first. The first
 * fault ends the reading, with an empty result and the cause in error.
 */
#include "config.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace brevio::agent {
namespace {

// Carriage returns are trimmed as well, so a file with CRLF line ends reads the same.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so the file's value still gets its turn.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The command line's --NAME, else the file's NAME.
std::optional<std::string> Setting(const cli::Options& options, const ConfigFile* file,
                                   const std::string& name) {
  if (std::optional<std::string> value = options.Value("--" + name)) return value;
  return file ? file->Value(name) : std::nullopt;
}

// Absent text is a success that leaves out as it was, which is how defaults survive. The whole
// text has to be the number: "8x", "+8" and " 8" are refused. On failure out is not touched.
template <typename Number>
bool ReadNumber(const std::optional<std::string>& text, const std::string& name, Number low,
                Number high, Number& out, std::string& error) {
  if (!text) return true;
  Number value{};
  const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || failure != std::errc() || end != text->data() + text->size() ||
      value < low || value > high) {
    error = name + ": '" + *text + "' is not a number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  out = value;
  return true;
}

std::optional<ConfigFile> ConfigOf(const cli::Options& options, std::string& error) {
  const std::optional<std::string> path = options.Value("--config");
  // Without --config the result is an empty file, not nullopt, so callers can take nullopt to mean
  // that reading failed.
  if (!path) return ConfigFile();
  return ConfigFile::Read(*path, error);
}

}  // namespace

// Read refuses a file with a key that is not listed here, so a new setting has to be added before
// any file can use it.
const std::vector<std::string>& ConfigKeys() {
  static const std::vector<std::string> keys = {
      "store",    "gateway",     "secondary", "log-dir",   "user",         "code",        "extra",
      "password", "connections", "window",    "rate",      "max-attempts", "retry-delay", "metrics",
      "http",     "tls-cert",    "tls-key",   "http-rate", "http-timeout"};
  return keys;
}

std::optional<ConfigFile> ConfigFile::Read(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return std::nullopt;
  }
  ConfigFile file;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trimmed(line);
    // A # opens a comment only at the start of a line; after a value it belongs to the value.
    if (text.empty() || text[0] == '#') continue;
    const std::size_t equals = text.find('=');
    // Only the first = splits, so "extra = a=b" gives the value "a=b". A line without any = gets
    // an empty key, which no entry matches, so it is refused below before the substr that relies
    // on equals being found.
    const std::string key = equals == std::string::npos ? "" : Trimmed(text.substr(0, equals));
    bool known = false;
    for (const std::string& candidate : ConfigKeys()) known = known || candidate == key;
    if (!known) {
      error = path + " line " + std::to_string(number) +
              (key.empty() ? ": not key = value" : ": unknown key '" + key + "'");
      return std::nullopt;
    }
    // A key given twice keeps its last value, and a key with nothing after the = is kept as an
    // empty string.
    file.values_[key] = Trimmed(text.substr(equals + 1));
  }
  // getline ends the loop at the end of the file and on a read error alike; without this test a
  // file read halfway would pass as complete.
  if (in.bad()) {
    error = "cannot read the configuration file " + path;
    return std::nullopt;
  }
  if (file.values_.count("password")) {
    struct stat info {};
    // Any permission bit for group or others is refused, not only reading: 0600 passes, 0640 and
    // 0610 do not. A stat that fails refuses the file too.
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      error = path +
              " holds the password and group or others may read it: make it mode 0600 "
              "(chmod 600 " +
              path + ")";
      return std::nullopt;
    }
  }
  return file;
}

std::optional<std::string> ConfigFile::Value(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::vector<cli::OptionRule> StoreOptions() {
  return {{"--config", true}, {"--store", true}, {"--help", false}};
}

// --password is listed although ReadAgentConfig refuses it, with a message that names the two
// places the password may come from.
std::vector<cli::OptionRule> RunOptions() {
  return {{"--gateway", true},     {"--secondary", true},   {"--log-dir", true},
          {"--no-log", false},     {"--user", true},        {"--code", true},
          {"--extra", true},       {"--password", true},    {"--connections", true},
          {"--window", true},      {"--rate", true},        {"--max-attempts", true},
          {"--retry-delay", true}, {"--metrics", true},     {"--drain", false},
          {"--http", true},        {"--tls-cert", true},    {"--tls-key", true},
          {"--http-rate", true},   {"--http-timeout", true}};
}

std::optional<std::string> ReadStoreUri(const cli::Options& options, std::string& error) {
  const std::optional<ConfigFile> file = ConfigOf(options, error);
  if (!file) return std::nullopt;
  std::optional<std::string> store = options.Value("--store");
  if (!store) store = Environment("BREVIO_STORE");
  if (!store) store = file->Value("store");
  // An empty --store does not fall back to the environment or the file: it was given, so it ends
  // here as an error.
  if (!store || store->empty()) {
    error = "no store: give --store sqlite:PATH or --store postgresql://..., or set BREVIO_STORE";
    return std::nullopt;
  }
  return store;
}

std::optional<AgentConfig> ReadAgentConfig(const cli::Options& options, std::string& error) {
  if (options.Has("--password")) {
    error =
        "the password is not taken from the command line, where other users can see it: set "
        "BREVIO_PASSWORD or put it in the --config file (mode 0600)";
    return std::nullopt;
  }
  const std::optional<ConfigFile> file = ConfigOf(options, error);
  if (!file) return std::nullopt;
  AgentConfig config;
  const std::optional<std::string> store = ReadStoreUri(options, error);
  if (!store) return std::nullopt;
  config.store = *store;

  Settings& settings = config.settings;
  // The file's gateway first: the environment and the command line override it.
  const auto apply_gateway = [&](const std::optional<std::string>& gateway,
                                 const std::optional<std::string>& secondary, const char* where) {
    if (gateway) {
      std::optional<std::uint16_t> port;
      // ParseGateway returns true for failure, as ApplyEnvironment does further down.
      if (ParseGateway(*gateway, settings.primary_host, port)) {
        error = std::string(where) + "gateway: '" + *gateway +
                "' is not HOST or HOST:PORT (port 1 to 65535)";
        return false;
      }
      // A gateway without a port leaves the earlier one standing: with "gateway = a:5000" in the
      // file and --gateway b, the port stays 5000 unless the environment changed it.
      if (port) settings.port = *port;
    }
    if (secondary) {
      std::optional<std::uint16_t> port;
      std::string host;
      if (ParseGateway(*secondary, host, port) || port) {
        error = std::string(where) + "secondary: '" + *secondary +
                "' is not a host (both hosts share one port)";
        return false;
      }
      settings.secondary_host = std::move(host);
    }
    return true;
  };
  if (!apply_gateway(file->Value("gateway"), file->Value("secondary"), "the file's ")) {
    return std::nullopt;
  }
  // A log directory, with its trailing separator; empty: no log.
  const auto set_log_dir = [&](std::string dir) {
    // An empty directory is a setting of its own: "log-dir =" in the file turns the log off, where
    // leaving the key out keeps the default.
    if (dir.empty()) {
      settings.log_dir.reset();
      return;
    }
    if (dir.back() != '/') dir += '/';
    settings.log_dir = dir;
  };
  if (const std::optional<std::string> dir = file->Value("log-dir")) set_log_dir(*dir);
  // Has to stay between the two apply_gateway calls, since each step overwrites the one before it.
  if (ApplyEnvironment(settings, &error)) return std::nullopt;
  if (!apply_gateway(options.Value("--gateway"), options.Value("--secondary"), "--")) {
    return std::nullopt;
  }
  // Only the two options together are a contradiction. --no-log with a log-dir from the file is
  // fine, and the reset below wins.
  if (options.Has("--no-log") && options.Has("--log-dir")) {
    error = "--log-dir and --no-log exclude each other";
    return std::nullopt;
  }
  if (const std::optional<std::string> dir = options.Value("--log-dir")) set_log_dir(*dir);
  if (options.Has("--no-log")) settings.log_dir.reset();
  // Set after the environment is applied, so nothing from there can change the encoding.
  settings.encoding = Encoding::utf8;

  // An empty option still counts as given: --user "" hides the variable and the file, and then
  // fails the check for a user id. The variable may be nullptr, as for --extra, which has none.
  const auto account = [&](const char* option, const char* variable, const char* key) {
    if (std::optional<std::string> value = options.Value(option)) return *value;
    if (variable) {
      if (std::optional<std::string> value = Environment(variable)) return *value;
    }
    return file->Value(key).value_or("");
  };
  config.user_id = account("--user", "BREVIO_USER", "user");
  config.user_code = account("--code", "BREVIO_USER_CODE", "code");
  config.user_extra = account("--extra", nullptr, "extra");
  config.password = Environment("BREVIO_PASSWORD").value_or(file->Value("password").value_or(""));
  if (config.user_id.empty()) {
    error = "no user id: give --user, set BREVIO_USER or put user in the --config file";
    return std::nullopt;
  }
  if (config.password.empty()) {
    error = "no password: set BREVIO_PASSWORD or put password in the --config file (mode 0600)";
    return std::nullopt;
  }

  // The defaults are copied into locals whose types match the bounds, since ReadNumber deduces a
  // single Number from all of them. A setting that is not given leaves its default in place. The
  // upper bound of the retry delay, 86400000 ms, is one day.
  std::size_t connections = config.connections;
  std::int32_t window = config.window;
  std::int32_t max_attempts = config.max_attempts;
  std::int64_t retry_ms = config.retry_delay.count();
  if (!ReadNumber(Setting(options, &*file, "connections"), "--connections", std::size_t{1},
                  kMaxListConnections, connections, error) ||
      !ReadNumber(Setting(options, &*file, "window"), "--window", std::int32_t{1},
                  kMaxSessionWindow, window, error) ||
      !ReadNumber(Setting(options, &*file, "max-attempts"), "--max-attempts", std::int32_t{1},
                  std::int32_t{1000}, max_attempts, error) ||
      !ReadNumber(Setting(options, &*file, "retry-delay"), "--retry-delay", std::int64_t{0},
                  std::int64_t{86400000}, retry_ms, error)) {
    return std::nullopt;
  }
  config.connections = connections;
  config.window = window;
  config.max_attempts = max_attempts;
  config.retry_delay = std::chrono::milliseconds(retry_ms);
  config.metrics = Setting(options, &*file, "metrics");
  if (const std::optional<std::string> rate = Setting(options, &*file, "rate")) {
    char* end = nullptr;
    const double value = std::strtod(rate->c_str(), &end);
    // Written as !(value > 0) so that "nan", which strtod accepts, is refused along with zero and
    // negatives; "inf" falls to the upper bound. The test of *end refuses trailing text such as
    // "5/s".
    if (rate->empty() || *end != '\0' || !(value > 0) || value > 1e7) {
      error = "--rate: '" + *rate + "' is not a number of messages per second above 0";
      return std::nullopt;
    }
    config.rate = value;
  }
  // These stay text as given, with no check of their form here, so whoever uses them has to parse
  // them and report faults.
  config.http = Setting(options, &*file, "http");
  config.tls_cert = Setting(options, &*file, "tls-cert");
  config.tls_key = Setting(options, &*file, "tls-key");
  config.http_rate = Setting(options, &*file, "http-rate");
  config.http_timeout = Setting(options, &*file, "http-timeout");
  return config;
}

}  // namespace brevio::agent
