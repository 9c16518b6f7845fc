// brevio-gateway and the plain reply server raced by the same raw clients, in
// interleaved rounds, in one of two ways:
//  - connect per call (window 0): clients on several threads each connect, send
//    one 328-byte "BC" record, receive the reply and close, over and over;
//  - held windows (window W): each client thread holds one connection at a time
//    and sends a held sequence of `messages` records over it, up to W records
//    ahead of their replies, then reads the closing record; the rate counts
//    messages.
// The plain server is an epoll server with a worker per CPU
// (bench/epoll_reply_server.h), the leanest simple thing that answers the same
// bytes. Both run as processes of their own, forked while this process runs no
// other thread; a pass apart from the timed rounds counts each server's system
// calls with strace.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rounds.h"

namespace brevio::bench {

struct RaceOptions {
  int clients = 8;
  std::size_t window = 0;  // 0: connect per call
  std::size_t messages = 100;
  int plain_threads = 0;  // 0: one per CPU the servers may use
  bool pin = false;       // the servers on the first half of the CPUs, the clients on the rest
  bool stream = false;    // one live inbox stream read while the gateway serves
  std::string gateway;
  std::vector<std::string> gateway_args;  // --quiet when empty
};

struct RaceServer {
  std::string name;
  pid_t pid = -1;
  std::uint16_t port = 0;
  pid_t drain = -1;   // the process that reads the server's standard output
  pid_t stream = -1;  // the process that reads a live stream of the gateway's inbox
};

// What a race found: for the plain server [0] and the gateway [1], the rates and
// context switches per unit (call or message) by round, each round's gateway /
// plain ratio, and each server's system calls per unit ("" when not counted).
struct RaceFigures {
  std::vector<double> rates[2], switches[2], ratios;
  std::string calls[2];
  int plain_workers = 0;
};

int UsableCpus();
// CPUs [first, first + count) of the ones this process may use.
void PinTo(int first, int count);

// Starts both servers: {plain, gateway}. Exits the program when one cannot start.
std::vector<RaceServer> StartRaceServers(const RaceOptions& options, int server_cpus);
void StopRaceServers(std::vector<RaceServer>& servers);

// calls exchanges (messages with a window) over the clients against port; the
// calls per second.
double RunCalls(std::uint16_t port, long calls, const RaceOptions& options);

// Warms both servers up, runs the rounds (calls per round and server, which
// server goes first alternating) and, with count, the system-call pass.
RaceFigures Race(const std::vector<RaceServer>& servers, const RaceOptions& options, int rounds,
                 long calls, bool count);

// Calls per round rounded up to whole sequences for every client.
long WholeSequences(long calls, const RaceOptions& options);

}  // namespace brevio::bench
