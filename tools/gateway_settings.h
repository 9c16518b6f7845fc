// Where the tool sends: the library's built-in settings, then the environment
// (BREVIO_GATEWAY and the others that brevio::ApplyEnvironment reads), then the
// command line's --gateway, --secondary, --log-dir and --no-log; and what it shows
// of the wire with --verbose and --dry-run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "common/options.h"

namespace brevio::cli {

// --gateway, --secondary, --log-dir, --no-log, --verbose and --dry-run.
std::vector<OptionRule> GatewayOptions();
extern const char kGatewayHelp[];

// The client's settings, or nothing with the reason in error. The client takes
// the texts as typed, in UTF-8.
std::optional<Settings> ReadSettings(const Options& options, std::string& error);

// "127.0.0.1:8080", or "127.0.0.1:8080, then 127.0.0.2:8080" for held connections.
std::string TriedAddresses(const Settings& settings, bool held);

// Prints, after a result, which host and port could not be connected; settings
// are the client's own (Client::settings()), which say what it tried.
void ReportConnectFailure(const char* command, const Result& result, const Settings& settings,
                          bool held);

// Whether --dry-run was given; the command then prints this after its records.
bool DryRun(const Options& options);
inline constexpr char kDryRunNote[] = "dry run: nothing was sent";

}  // namespace brevio::cli
