#include "gateway_settings.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "terminal.h"

namespace brevio::cli {

const char kGatewayHelp[] = R"(
Where to send (defaults: the library's built-in settings, then $BREVIO_GATEWAY,
$BREVIO_SECONDARY_GATEWAY and $BREVIO_LOG_DIR):
  --gateway HOST[:PORT]  the primary gateway host, and the port of both hosts;
                         without --secondary, the only host
  --secondary HOST       the host that held connections try when the primary fails
  --log-dir DIR          append the transfer log to DIR/YYYYMMDD.LOG
  --no-log               write no transfer log
  --verbose              show each host and port connected, and each record's
                         fields and bytes (the password hidden)
  --dry-run              show the records that would be sent, and send nothing
)";

std::vector<OptionRule> GatewayOptions() {
  return {{"--gateway", true}, {"--secondary", true}, {"--log-dir", true},
          {"--no-log", false}, {"--verbose", false},  {"--dry-run", false}};
}

namespace {

bool WritableDirectory(const std::string& dir) {
  std::error_code failure;
  if (!std::filesystem::is_directory(FilePath(dir), failure)) return false;
#ifdef _WIN32
  return _access(FilePath(dir).c_str(), 2) == 0;
#else
  return access(dir.c_str(), W_OK) == 0;
#endif
}

}  // namespace

bool DryRun(const Options& options) { return options.Has("--dry-run"); }

std::optional<Settings> ReadSettings(const Options& options, std::string& error) {
  Settings settings;
  if (ApplyEnvironment(settings, &error)) return std::nullopt;
  if (const std::optional<std::string> gateway = options.Value("--gateway")) {
    std::optional<std::uint16_t> port;
    if (ParseGateway(*gateway, settings.primary_host, port)) {
      error = "--gateway: '" + *gateway + "' is not HOST or HOST:PORT (port 1 to 65535)";
      return std::nullopt;
    }
    if (port) settings.port = *port;
    // The built-in secondary host belongs with the built-in primary one: sending
    // there because the named host is down or mistyped would go elsewhere.
    if (!options.Has("--secondary")) settings.secondary_host = "";
  }
  if (const std::optional<std::string> secondary = options.Value("--secondary")) {
    std::optional<std::uint16_t> port;
    std::string host;
    if (ParseGateway(*secondary, host, port) || port) {
      error = "--secondary: '" + *secondary + "' is not a host (both hosts share one port)";
      return std::nullopt;
    }
    settings.secondary_host = std::move(host);
  }
  if (options.Has("--no-log") && options.Has("--log-dir")) {
    error = "--log-dir and --no-log exclude each other";
    return std::nullopt;
  }
  if (options.Has("--no-log")) settings.log_dir.reset();
  if (std::optional<std::string> dir = options.Value("--log-dir")) {
    if (dir->empty()) {
      error = "--log-dir needs a directory";
      return std::nullopt;
    }
    if (!WritableDirectory(*dir)) {
      error = "--log-dir: " + *dir + " is not a directory this user can write to";
      return std::nullopt;
    }
    if (dir->back() != '/' && dir->back() != '\\') *dir += '/';
    settings.log_dir = *dir;
  }
  // The tool writes the direct exchange's failure lines to standard error, as the
  // C functions do.
  settings.failure_reports = stderr;
  settings.dry_run = options.Has("--dry-run");
  if (settings.dry_run) {
    settings.wire_observer = [](const WireEvent& event) {
      if (event.kind != WireEvent::Kind::sent) return;
      std::printf("would send %zu bytes: %s\n", event.bytes.size(),
                  DescribeRecord(event.bytes, Encoding::utf8).c_str());
    };
  } else if (options.Has("--verbose")) {
    settings.wire_observer = [](const WireEvent& event) {
      switch (event.kind) {
        case WireEvent::Kind::connect:
          std::fprintf(stderr, "connecting to %s:%u\n", event.address.c_str(),
                       static_cast<unsigned>(event.port));
          break;
        case WireEvent::Kind::sent:
          std::fprintf(stderr, "sent %zu bytes: %s\n%s", event.bytes.size(),
                       DescribeRecord(event.bytes, Encoding::utf8).c_str(),
                       DumpRecord(event.bytes).c_str());
          break;
        case WireEvent::Kind::received:
          std::fprintf(stderr, "received %zu bytes: %s\n%s", event.bytes.size(),
                       DescribeRecord(event.bytes, Encoding::utf8).c_str(),
                       DumpRecord(event.bytes).c_str());
          break;
      }
    };
  }
  return settings;
}

std::string TriedAddresses(const Settings& settings, bool held) {
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
  std::string port(1, ':');
  port += std::to_string(settings.port);
  std::string text = settings.primary_host;
  text += port;
  const std::string secondary = settings.secondary_host.value_or("");
  if (held && !secondary.empty()) {
    text += ", then ";
    text += secondary;
    text += port;
  }
  return text;
}

void ReportConnectFailure(const char* command, const Result& result, const Settings& settings,
                          bool held) {
  if (result.outcome != Outcome::connect_failed && result.outcome != Outcome::lookup_failed) {
    return;
  }
  if (result.outcome == Outcome::lookup_failed) {
    std::fprintf(stderr, "brevio %s: cannot look up the gateway host %s\n", command,
                 settings.primary_host.c_str());
    return;
  }
  std::fprintf(stderr, "brevio %s: could not reach the gateway at %s\n", command,
               TriedAddresses(settings, held).c_str());
}

}  // namespace brevio::cli
