// The connect-per-call rate of brevio-gateway, measured from outside as a ratio to a
// plain reply server in the same run. Clients on several threads each connect, send
// one 328-byte "BC" record, receive the reply and close, over and over. The plain
// server does the minimum: accept, read 328 bytes, write them back with status 'O',
// close. Both run as processes of their own; the rounds interleave them and the
// figures are the median and range over the rounds. A pass apart from the timed
// rounds counts each server's system calls with strace.
//
//   connect_rate_bench [--rounds R] [--calls N] [--clients C] [--plain-threads T]
//                      [--pin] [--no-count] [--gateway PROGRAM] [-- brevio-gateway options]
//
// Without gateway options the gateway runs with --quiet. --gateway runs another
// build of brevio-gateway, an older one for a figure before a change. --pin puts the servers on
// the first half of the CPUs and the clients on the second half.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raw_socket.h"
#include "records/message_records.h"
#include "records/wire_facts.h"
#include "rounds.h"
#include "sample_fields.h"
#include "syscall_count.h"

namespace {

using brevio::bench::Loopback;
using brevio::bench::ReceiveRecord;
using brevio::bench::SendRecord;
using brevio::bench::Spread;
using brevio::bench::SpreadOf;
using brevio::bench::SpreadText;
using Clock = std::chrono::steady_clock;
using Record = brevio::records::GatewayRecord;

using brevio::records::kStatusOffset;

struct Options {
  int rounds = 11;
  long calls = 20000;  // per round and server, over all clients
  int clients = 8;
  int plain_threads = 1;
  bool pin = false;
  bool count = true;
  std::string gateway = BREVIO_GATEWAY_EXE;
  std::vector<std::string> gateway_args;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "connect_rate_bench: %s\n", what.c_str());
  std::exit(1);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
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
      options.clients = static_cast<int>(value());
    } else if (arg == "--plain-threads") {
      options.plain_threads = static_cast<int>(value());
    } else if (arg == "--pin") {
      options.pin = true;
    } else if (arg == "--no-count") {
      options.count = false;
    } else if (arg == "--gateway") {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      options.gateway = argv[++i];
    } else if (arg == "--") {
      options.gateway_args.assign(argv + i + 1, argv + argc);
      break;
    } else {
      Fail("unknown option " + arg);
    }
  }
  if (options.rounds < 1 || options.calls < options.clients || options.clients < 1 ||
      options.plain_threads < 1) {
    Fail("rounds, calls, clients and plain threads must be at least 1 (calls at least clients)");
  }
  if (options.gateway_args.empty()) options.gateway_args = {"--quiet"};
  return options;
}

// CPUs [first, first + count) of the ones this process may use.
void PinTo(int first, int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (seen >= first && seen < first + count) CPU_SET(cpu, &chosen);
    ++seen;
  }
  sched_setaffinity(0, sizeof chosen, &chosen);
}

int UsableCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  return CPU_COUNT(&allowed);
}

struct Server {
  std::string name;
  pid_t pid = -1;
  std::uint16_t port = 0;
  pid_t drain = -1;  // the process that reads the server's standard output
};

void PlainServe(int listener) {
  std::array<unsigned char, sizeof(Record)> record;
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    if (ReceiveRecord(connection, record)) {
      record[kStatusOffset] = 'O';
      SendRecord(connection, record);
    }
    close(connection);
  }
}

// A child process for a server, with a pipe from it, on the servers' CPUs.
Server ForkServer(const char* name, const Options& options, int server_cpus, int (&from_it)[2]) {
  if (pipe(from_it) != 0) Fail("pipe");
  Server server;
  server.name = name;
  server.pid = fork();
  if (server.pid == 0 && options.pin) PinTo(0, server_cpus);
  return server;
}

Server StartPlain(const Options& options, int server_cpus) {
  int ports[2];
  Server server = ForkServer("plain", options, server_cpus, ports);
  if (server.pid == 0) {
    close(ports[0]);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1024) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      _exit(1);
    }
    const std::uint16_t port = ntohs(address.sin_port);
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    std::vector<std::thread> threads;
    for (int i = 1; i < options.plain_threads; ++i) threads.emplace_back(PlainServe, listener);
    PlainServe(listener);
  }
  close(ports[1]);
  if (read(ports[0], &server.port, sizeof server.port) != sizeof server.port) {
    Fail("the plain server did not start");
  }
  close(ports[0]);
  return server;
}

// brevio-gateway on a free port, found from its "listening on HOST:PORT" line.
Server StartGateway(const Options& options, int server_cpus) {
  int out[2];
  Server server = ForkServer("brevio-gateway", options, server_cpus, out);
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = {options.gateway, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), options.gateway_args.begin(), options.gateway_args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string said;
  const std::string marker = "listening on 127.0.0.1:";
  char buffer[256];
  ssize_t count;
  while (said.find('\n', said.find(marker)) == std::string::npos &&
         (count = read(out[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(count));
  }
  const std::size_t at = said.find(marker);
  if (at == std::string::npos) Fail("brevio-gateway did not start: " + said);
  server.port = static_cast<std::uint16_t>(std::atoi(said.c_str() + at + marker.size()));
  // The console lines go on being read, as a terminal or a pipe would.
  server.drain = fork();
  if (server.drain == 0) {
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  close(out[0]);
  return server;
}

void StopServer(Server& server, int signal) {
  kill(server.pid, signal);
  waitpid(server.pid, nullptr, 0);
  if (server.drain > 0) waitpid(server.drain, nullptr, 0);
}

// Voluntary and involuntary context switches of every thread of the process so far.
long ContextSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  long total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        total += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  closedir(dir);
  return total;
}

// calls connect-per-call exchanges over the clients; the seconds they took.
double RunCalls(std::uint16_t port, long calls, int clients) {
  const Record request = brevio::records::BuildBatchRecord(brevio::bench::SampleFields());
  const sockaddr_in address = Loopback(port);
  std::atomic<long> failed{0};
  std::latch ready(clients + 1);
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    const long mine = calls / clients + (c < calls % clients ? 1 : 0);
    threads.emplace_back([&, mine] {
      ready.count_down();
      go.wait();
      Record record;
      for (long i = 0; i < mine; ++i) {
        record = request;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const bool ok =
            fd >= 0 &&
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            SendRecord(fd, record) && ReceiveRecord(fd, record) && record[kStatusOffset] == 'O';
        if (fd >= 0) close(fd);
        if (!ok) ++failed;
      }
    });
  }
  ready.arrive_and_wait();
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed > 0)
    Fail(std::to_string(failed.load()) + " calls failed on port " + std::to_string(port));
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const int cpus = UsableCpus();
  const int server_cpus = std::max(1, cpus / 2);
  // The servers are forked before this process starts any thread.
  std::vector<Server> servers = {StartPlain(options, server_cpus),
                                 StartGateway(options, server_cpus)};
  if (options.pin) PinTo(server_cpus, std::max(1, cpus - server_cpus));

  std::string gateway_args;
  for (const std::string& arg : options.gateway_args) gateway_args += " " + arg;
  std::printf("connect per call: %d clients, %ld calls per round and server, %d rounds%s\n",
              options.clients, options.calls, options.rounds,
              options.pin ? ", servers and clients pinned apart" : "");
  std::printf("plain server: %d thread(s); %s%s\n", options.plain_threads, options.gateway.c_str(),
              gateway_args.c_str());

  RunCalls(servers[0].port, options.calls / 10, options.clients);  // warm up both
  RunCalls(servers[1].port, options.calls / 10, options.clients);
  std::vector<double> rates[2], switches[2], ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double rate[2];
    for (int k = 0; k < 2; ++k) {
      // Alternate which server goes first, so that neither always runs warm.
      const int s = round % 2 == 0 ? k : 1 - k;
      const long before = ContextSwitches(servers[s].pid);
      rate[s] = static_cast<double>(options.calls) /
                RunCalls(servers[s].port, options.calls, options.clients);
      switches[s].push_back(static_cast<double>(ContextSwitches(servers[s].pid) - before) /
                            static_cast<double>(options.calls));
      rates[s].push_back(rate[s]);
    }
    ratios.push_back(rate[1] / rate[0]);
  }

  for (int s = 0; s < 2; ++s) {
    std::printf("%-15s calls/s %s, context switches per call %s\n", servers[s].name.c_str(),
                SpreadText(SpreadOf(rates[s]), 0).c_str(),
                SpreadText(SpreadOf(switches[s]), 2).c_str());
  }
  std::printf("gateway to plain: %s\n", SpreadText(SpreadOf(ratios), 3).c_str());

  if (options.count) {
    const long counted = std::min(options.calls, 2000L);
    for (Server& server : servers) {
      brevio::bench::SyscallCount count(server.pid);
      if (!count.active()) {
        std::printf("system calls: strace could not attach to %s\n", server.name.c_str());
        continue;
      }
      RunCalls(server.port, counted, options.clients);
      std::printf("%-15s system calls per call: %s\n", server.name.c_str(),
                  brevio::bench::PerCallText(count.Finish(), static_cast<double>(counted)).c_str());
    }
  }
  StopServer(servers[0], SIGKILL);
  StopServer(servers[1], SIGTERM);
  return 0;
}
