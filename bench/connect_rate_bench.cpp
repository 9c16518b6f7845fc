// The rate of brevio-gateway, measured from outside as a ratio to a plain reply
// server in the same run (bench/server_race.h): connect per call by default, held
// windows with --window W (a held sequence of --messages records per connection,
// up to W ahead of their replies). The figures are the median and range over the
// interleaved rounds.
//
//   connect_rate_bench [--rounds R] [--calls N] [--clients C] [--window W]
//                      [--messages N] [--plain-threads T] [--pin] [--stream] [--no-count]
//                      [--gateway PROGRAM] [-- brevio-gateway options]
//
// Without gateway options the gateway runs with --quiet. --gateway runs another
// build of brevio-gateway, an older one for a figure before a change. --pin puts the
// servers on the first half of the CPUs and the clients on the second half.
// --stream keeps one live stream of the inbox open and read while the gateway
// serves (give the gateway --http 127.0.0.1:0). --plain-threads sets the plain server's workers
// (default: one per CPU the servers may use).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rounds.h"
#include "server_race.h"

namespace {

using brevio::bench::SpreadOf;
using brevio::bench::SpreadText;

struct Options {
  int rounds = 11;
  long calls = 20000;  // per round and server, over all clients
  bool count = true;
  brevio::bench::RaceOptions race;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "connect_rate_bench: %s\n", what.c_str());
  std::exit(1);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.race.gateway = BREVIO_GATEWAY_EXE;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> long {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return std::atol(argv[++i]);
    };
    if (arg == "--rounds") {
      options.rounds = static_cast<int>(value());
    } else if (arg == "--calls") {
      options.calls = value();
    } else if (arg == "--clients") {
      options.race.clients = static_cast<int>(value());
    } else if (arg == "--window") {
      options.race.window = static_cast<std::size_t>(value());
    } else if (arg == "--messages") {
      options.race.messages = static_cast<std::size_t>(value());
    } else if (arg == "--plain-threads") {
      options.race.plain_threads = static_cast<int>(value());
    } else if (arg == "--pin") {
      options.race.pin = true;
    } else if (arg == "--stream") {
      options.race.stream = true;
    } else if (arg == "--no-count") {
      options.count = false;
    } else if (arg == "--gateway") {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      options.race.gateway = argv[++i];
    } else if (arg == "--") {
      options.race.gateway_args.assign(argv + i + 1, argv + argc);
      break;
    } else {
      Fail("unknown option " + arg);
    }
  }
  if (options.rounds < 1 || options.calls < options.race.clients || options.race.clients < 1 ||
      options.race.plain_threads < 0 || options.race.messages < 1) {
    Fail("rounds, calls, clients and messages must be at least 1 (calls at least clients)");
  }
  options.calls = brevio::bench::WholeSequences(options.calls, options.race);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const brevio::bench::RaceOptions& race = options.race;
  const int cpus = brevio::bench::UsableCpus();
  const int server_cpus = std::max(1, cpus / 2);
  // The servers are forked before this process starts any thread.
  std::vector<brevio::bench::RaceServer> servers =
      brevio::bench::StartRaceServers(race, server_cpus);
  if (race.pin) brevio::bench::PinTo(server_cpus, std::max(1, cpus - server_cpus));

  std::string gateway_args;
  for (const std::string& arg : race.gateway_args) gateway_args += " " + arg;
  if (race.gateway_args.empty()) gateway_args = " --quiet";
  if (race.window == 0) {
    std::printf("connect per call: %d clients, %ld calls per round and server, %d rounds%s\n",
                race.clients, options.calls, options.rounds,
                race.pin ? ", servers and clients pinned apart" : "");
  } else {
    std::printf(
        "held sequences of %zu, window %zu: %d clients, %ld messages per round and server, %d "
        "rounds%s\n",
        race.messages, race.window, race.clients, options.calls, options.rounds,
        race.pin ? ", servers and clients pinned apart" : "");
  }
  const brevio::bench::RaceFigures figures =
      brevio::bench::Race(servers, race, options.rounds, options.calls, options.count);
  std::printf("epoll server: %d worker(s); %s%s\n", figures.plain_workers, race.gateway.c_str(),
              gateway_args.c_str());
  const char* unit = race.window == 0 ? "call" : "message";
  for (int s = 0; s < 2; ++s) {
    std::printf("%-15s %s/s %s, context switches per %s %s\n", servers[s].name.c_str(), unit,
                SpreadText(SpreadOf(figures.rates[s]), 0).c_str(), unit,
                SpreadText(SpreadOf(figures.switches[s]), 2).c_str());
  }
  std::printf("gateway to plain: %s\n", SpreadText(SpreadOf(figures.ratios), 3).c_str());
  if (options.count) {
    for (int s = 0; s < 2; ++s) {
      if (figures.calls[s].empty()) {
        std::printf("system calls: strace could not attach to %s\n", servers[s].name.c_str());
      } else {
        std::printf("%-15s system calls per %s: %s\n", servers[s].name.c_str(), unit,
                    figures.calls[s].c_str());
      }
    }
  }
  brevio::bench::StopRaceServers(servers);
  return 0;
}
