// The command line of brevio-gateway.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulator.h"

namespace brevio::gateway {

// The requests the web inbox holds unless told otherwise.
inline constexpr std::size_t kDefaultKeep = 5000;

struct GatewayCommand {
  EmulatorOptions emulator;
  std::string record_path;          // empty: no JSON journal
  bool quiet = false;               // no console line per request
  bool raw = true;                  // the request's hex in the JSON lines
  std::optional<Endpoint> http;     // the web inbox and its API; none: off
  std::size_t keep = kDefaultKeep;  // the requests the inbox holds
  bool help = false;
  bool version = false;
};

// The default when no --listen is given.
inline constexpr char kDefaultListen[] = "127.0.0.1:8080";

// Parses the arguments after the program name; loads the accounts file. On failure
// returns nullopt with a message for standard error.
std::optional<GatewayCommand> ParseGatewayCommand(const std::vector<std::string>& args,
                                                  std::string& error);

// What --help prints.
const char* GatewayHelp();

}  // namespace brevio::gateway
