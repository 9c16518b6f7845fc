// The rate of brevio-gateway, measured from outside as a ratio to a plain reply
// server in the same run, in one of two ways:
//  - connect per call (the default): clients on several threads each connect, send
//    one 328-byte "BC" record, receive the reply and close, over and over;
//  - held windows (--window W): each client thread holds one connection at a time
//    and sends a held sequence of --messages records over it, up to W records
//    ahead of their replies, then reads the closing record; the rate counts
//    messages.
// The plain server is an epoll server with a worker per CPU
// (bench/epoll_reply_server.h), the leanest simple thing that answers the same
// bytes. Both run as processes of their own; the rounds interleave them and the
// figures are the median and range over the rounds. A pass apart from the timed
// rounds counts each server's system calls with strace.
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

#include "epoll_reply_server.h"
#include "raw_socket.h"
#include "raw_window.h"
#include "records/message_records.h"
#include "records/short_record.h"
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
  std::size_t window = 0;  // 0: connect per call
  std::size_t messages = 100;
  int plain_threads = 0;  // 0: one per CPU the servers may use
  bool pin = false;
  bool count = true;
  bool stream = false;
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
    } else if (arg == "--window") {
      options.window = static_cast<std::size_t>(value());
    } else if (arg == "--messages") {
      options.messages = static_cast<std::size_t>(value());
    } else if (arg == "--plain-threads") {
      options.plain_threads = static_cast<int>(value());
    } else if (arg == "--pin") {
      options.pin = true;
    } else if (arg == "--stream") {
      options.stream = true;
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
      options.plain_threads < 0 || options.messages < 1) {
    Fail("rounds, calls, clients and messages must be at least 1 (calls at least clients)");
  }
  if (options.gateway_args.empty()) options.gateway_args = {"--quiet"};
  if (options.window > 0) {  // whole sequences for every client
    const long step = static_cast<long>(options.messages) * options.clients;
    options.calls = (options.calls + step - 1) / step * step;
  }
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
  pid_t drain = -1;   // the process that reads the server's standard output
  pid_t stream = -1;  // the process that reads a live stream of the gateway's inbox
};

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
  Server server = ForkServer("epoll server", options, server_cpus, ports);
  if (server.pid == 0) {
    close(ports[0]);
    const int workers = options.plain_threads > 0 ? options.plain_threads : UsableCpus();
    brevio::bench::EpollReplyServer plain(workers, options.messages);
    const std::uint16_t port = plain.port();
    if (port == 0 || write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    plain.Run();
  }
  close(ports[1]);
  if (read(ports[0], &server.port, sizeof server.port) != sizeof server.port) {
    Fail("the plain server did not start");
  }
  close(ports[0]);
  return server;
}

// A process that opens the inbox's live stream on port and reads it, as a browser
// with the inbox open would, until it is killed.
pid_t ReadStream(int port) {
  const pid_t reader = fork();
  if (reader != 0) return reader;
  const int fd = brevio::bench::RawConnect(static_cast<std::uint16_t>(port));
  const std::string request =
      "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nAccept: text/event-stream\r\n\r\n";
  if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) _exit(1);
  char buffer[65536];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  _exit(0);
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
  const std::string inbox = "inbox on http://127.0.0.1:";
  if (options.stream) {
    const std::size_t inbox_at = said.find(inbox);
    if (inbox_at == std::string::npos) Fail("--stream needs the gateway's --http on 127.0.0.1");
    server.stream = ReadStream(std::atoi(said.c_str() + inbox_at + inbox.size()));
  }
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
  if (server.stream > 0) {
    kill(server.stream, SIGKILL);
    waitpid(server.stream, nullptr, 0);
  }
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

// A socket from the loopback address 127.0.0.(2 + client % 250), its port chosen at
// connect: each client has ports of its own towards the server, so that the
// loopback's connections waiting out TIME_WAIT (tens of thousands a round) do not
// make the clients' connects look for a free port, which would be measured
// instead of the servers.
int ClientSocket(int client) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in source = Loopback(0);
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<std::uint32_t>(client % 250));
  if (setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One client's work: calls connect-per-call exchanges, or held sequences with a
// window until at least calls messages are answered; the count, or -1 when one
// failed.
long ClientCalls(int client, const sockaddr_in& address, long calls, const Options& options) {
  const brevio::records::MessageFields fields = brevio::bench::SampleFields();
  if (options.window == 0) {
    const Record request = brevio::records::BuildBatchRecord(fields);
    Record record;
    for (long i = 0; i < calls; ++i) {
      record = request;
      const int fd = ClientSocket(client);
      const bool ok =
          fd >= 0 &&
          connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          SendRecord(fd, record) && ReceiveRecord(fd, record) && record[kStatusOffset] == 'O';
      if (fd >= 0) close(fd);
      if (!ok) return -1;
    }
    return calls;
  }
  const Record full =
      brevio::records::BuildHeldRecord(fields, static_cast<std::int32_t>(options.messages));
  const brevio::records::ShortRecord brief = brevio::records::BuildShortRecord(fields);
  long done = 0;
  for (; done < calls; done += static_cast<long>(options.messages)) {
    const int fd = ClientSocket(client);
    const bool ok =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        brevio::bench::RawWindowSequence(fd, full, brief, options.messages, options.window);
    if (fd >= 0) close(fd);
    if (!ok) return -1;
  }
  return done;
}

// calls exchanges (messages with a window) over the clients; the calls per second.
double RunCalls(std::uint16_t port, long calls, const Options& options) {
  const sockaddr_in address = Loopback(port);
  std::atomic<long> failed{0};
  std::atomic<long> done{0};
  std::latch ready(options.clients + 1);
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int c = 0; c < options.clients; ++c) {
    const long mine = calls / options.clients + (c < calls % options.clients ? 1 : 0);
    threads.emplace_back([&, c, mine] {
      ready.count_down();
      go.wait();
      const long count = ClientCalls(c, address, mine, options);
      if (count < 0) ++failed;
      done += count;
    });
  }
  ready.arrive_and_wait();
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed > 0)
    Fail(std::to_string(failed.load()) + " clients failed on port " + std::to_string(port));
  return static_cast<double>(done.load()) / seconds;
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
  if (options.window == 0) {
    std::printf("connect per call: %d clients, %ld calls per round and server, %d rounds%s\n",
                options.clients, options.calls, options.rounds,
                options.pin ? ", servers and clients pinned apart" : "");
  } else {
    std::printf(
        "held sequences of %zu, window %zu: %d clients, %ld messages per round and server, %d "
        "rounds%s\n",
        options.messages, options.window, options.clients, options.calls, options.rounds,
        options.pin ? ", servers and clients pinned apart" : "");
  }
  std::printf("epoll server: %d worker(s); %s%s\n",
              options.plain_threads > 0 ? options.plain_threads
              : options.pin             ? server_cpus
                                        : cpus,
              options.gateway.c_str(), gateway_args.c_str());

  RunCalls(servers[0].port, options.calls / 10, options);  // warm up both
  RunCalls(servers[1].port, options.calls / 10, options);
  const char* unit = options.window == 0 ? "call" : "message";
  std::vector<double> rates[2], switches[2], ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double rate[2];
    for (int k = 0; k < 2; ++k) {
      // Alternate which server goes first, so that neither always runs warm.
      const int s = round % 2 == 0 ? k : 1 - k;
      const long before = ContextSwitches(servers[s].pid);
      rate[s] = RunCalls(servers[s].port, options.calls, options);
      switches[s].push_back(static_cast<double>(ContextSwitches(servers[s].pid) - before) /
                            static_cast<double>(options.calls));
      rates[s].push_back(rate[s]);
    }
    ratios.push_back(rate[1] / rate[0]);
  }

  for (int s = 0; s < 2; ++s) {
    std::printf("%-15s %s/s %s, context switches per %s %s\n", servers[s].name.c_str(), unit,
                SpreadText(SpreadOf(rates[s]), 0).c_str(), unit,
                SpreadText(SpreadOf(switches[s]), 2).c_str());
  }
  std::printf("gateway to plain: %s\n", SpreadText(SpreadOf(ratios), 3).c_str());

  if (options.count) {
    long counted = std::min(options.calls, 2000L);
    if (options.window > 0) {
      const long step = static_cast<long>(options.messages) * options.clients;
      counted = std::max(step, counted / step * step);
    }
    for (Server& server : servers) {
      brevio::bench::SyscallCount count(server.pid);
      if (!count.active()) {
        std::printf("system calls: strace could not attach to %s\n", server.name.c_str());
        continue;
      }
      RunCalls(server.port, counted, options);
      std::printf("%-15s system calls per %s: %s\n", server.name.c_str(), unit,
                  brevio::bench::PerCallText(count.Finish(), static_cast<double>(counted)).c_str());
    }
  }
  StopServer(servers[0], SIGKILL);
  StopServer(servers[1], SIGTERM);
  return 0;
}
