/*
 * Starts the plain epoll server and brevio-gateway as child processes, drives them with the same
 * raw clients over loopback, and gathers rates, context switches and system calls. Each server's
 * port comes back through a pipe; Race then points RunCalls at one port at a time and reads the
 * server's counters through its pid. Position 0 is the plain server and 1 the gateway, in the
 * server list and in the figures, so the list must keep its order until StopRaceServers. Servers
 * are started before any client thread, since fork copies only the calling thread.
 */
#include "server_race.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <thread>

#include "epoll_reply_server.h"
#include "raw_socket.h"
#include "raw_window.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "records/wire_facts.h"
#include "sample_fields.h"
#include "syscall_count.h"

namespace brevio::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Record = records::GatewayRecord;
using records::kStatusOffset;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "server race: %s\n", what.c_str());
  std::exit(1);
}

// A child process for a server, with a pipe from it, on the servers' CPUs.
RaceServer ForkServer(const char* name, const RaceOptions& options, int server_cpus,
                      int (&from_it)[2]) {
  // The pipe is made before the fork, so both processes hold both ends and each caller closes the
  // ones it does not use.
  if (pipe(from_it) != 0) Fail("pipe");
  RaceServer server;
  server.name = name;
  server.pid = fork();
  // Pinned in the child before it starts a thread or calls execv: new threads inherit the CPU set
  // and execv keeps it.
  if (server.pid == 0 && options.pin) PinTo(0, server_cpus);
  return server;
}

RaceServer StartPlain(const RaceOptions& options, int server_cpus) {
  int ports[2];
  RaceServer server = ForkServer("epoll server", options, server_cpus, ports);
  if (server.pid == 0) {
    close(ports[0]);
    // With pin the child has already been narrowed, so UsableCpus counts the servers' CPUs only.
    const int workers = options.plain_threads > 0 ? options.plain_threads : UsableCpus();
    EpollReplyServer plain(workers, options.messages);
    const std::uint16_t port = plain.port();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    if (port == 0 || write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    plain.Run();
  }
  // With the parent's write end closed, a child that dies before writing its port gives end of
  // file here instead of a read that never returns.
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
  // The parent returns with the pid at once and does not wait for the connection to be made.
  const pid_t reader = fork();
  if (reader != 0) return reader;
  const int fd = RawConnect(static_cast<std::uint16_t>(port));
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
RaceServer StartGateway(const RaceOptions& options, int server_cpus) {
  int out[2];
  RaceServer server = ForkServer("brevio-gateway", options, server_cpus, out);
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = {options.gateway, "--listen", "127.0.0.1:0"};
    if (options.gateway_args.empty()) {
      args.emplace_back("--quiet");
    } else {
      // Given arguments replace --quiet instead of adding to it, so a caller that wants both lists
      // it too.
      args.insert(args.end(), options.gateway_args.begin(), options.gateway_args.end());
    }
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
  // Reads until a newline follows the marker, so that a port split over two reads is not cut
  // short. While the marker is absent, the inner find gives npos and the outer search from there
  // finds nothing, which keeps the loop going.
  while (said.find('\n', said.find(marker)) == std::string::npos &&
         (count = read(out[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(count));
  }
  const std::size_t at = said.find(marker);
  if (at == std::string::npos) Fail("brevio-gateway did not start: " + said);
  server.port = static_cast<std::uint16_t>(std::atoi(said.c_str() + at + marker.size()));
  const std::string inbox = "inbox on http://127.0.0.1:";
  if (options.stream) {
    // Nothing more is read before this search, so the inbox line has to have arrived by the end of
    // the listening line.
    const std::size_t inbox_at = said.find(inbox);
    if (inbox_at == std::string::npos) Fail("--stream needs the gateway's --http on 127.0.0.1");
    server.stream = ReadStream(std::atoi(said.c_str() + inbox_at + inbox.size()));
  }
  // The console lines go on being read, as a terminal or a pipe would.
  server.drain = fork();
  // Without a reader a full pipe would block the gateway's writes. This process ends by itself at
  // end of file, once the gateway has exited.
  if (server.drain == 0) {
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  close(out[0]);
  return server;
}

// Ends a server and its helpers in a fixed order. The stream reader goes first, then the server,
// and the drain last, because it sees end of file only after the server is gone; waiting for it
// earlier would hang. The checks for a positive pid matter: an unset pid is -1, and kill with -1
// signals every process the user may signal.
void StopServer(RaceServer& server, int signal) {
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
      // Matches both the voluntary and the nonvoluntary line of a thread's status.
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
  // The option has to be set before bind, which would otherwise pick a port at once.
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
long ClientCalls(int client, const sockaddr_in& address, long calls, const RaceOptions& options) {
  const brevio::records::MessageFields fields = SampleFields();
  if (options.window == 0) {
    const Record request = brevio::records::BuildBatchRecord(fields);
    Record record;
    for (long i = 0; i < calls; ++i) {
      // The reply overwrites the record, so each call starts again from the untouched request.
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
  // Counts in whole sequences: 250 calls at 100 messages run three and return 300.
  // options.messages must be above zero, or done would never advance.
  for (; done < calls; done += static_cast<long>(options.messages)) {
    const int fd = ClientSocket(client);
    const bool ok = fd >= 0 &&
                    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    RawWindowSequence(fd, full, brief, options.messages, options.window);
    if (fd >= 0) close(fd);
    if (!ok) return -1;
  }
  return done;
}

}  // namespace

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
    // Positions count allowed CPUs, not CPU numbers: with 2, 3, 6 and 7 allowed, first 1 and count
    // 2 choose 3 and 6.
    if (seen >= first && seen < first + count) CPU_SET(cpu, &chosen);
    ++seen;
  }
  // Applies to the calling thread and to threads it creates later. The kernel refuses an empty
  // set, which leaves the old one in place.
  sched_setaffinity(0, sizeof chosen, &chosen);
}

int UsableCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  return CPU_COUNT(&allowed);
}

// calls exchanges (messages with a window) over the clients; the calls per second.
double RunCalls(std::uint16_t port, long calls, const RaceOptions& options) {
  const sockaddr_in address = Loopback(port);
  std::atomic<long> failed{0};
  std::atomic<long> done{0};
  // Counts the clients and this thread, so the clock starts only when every client thread is
  // running; go then releases them together, and thread creation stays out of the time.
  std::latch ready(options.clients + 1);
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int c = 0; c < options.clients; ++c) {
    // The remainder goes to the first clients: 10 calls over 4 clients are 3, 3, 2 and 2.
    const long mine = calls / options.clients + (c < calls % options.clients ? 1 : 0);
    threads.emplace_back([&, c, mine] {
      ready.count_down();
      go.wait();
      const long count = ClientCalls(c, address, mine, options);
      if (count < 0) ++failed;
      // A failed client adds -1 here, but the sum is not used then: Fail ends the program first.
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

// A braced list is evaluated left to right, so the plain server starts first and takes position 0.
std::vector<RaceServer> StartRaceServers(const RaceOptions& options, int server_cpus) {
  return {StartPlain(options, server_cpus), StartGateway(options, server_cpus)};
}

void StopRaceServers(std::vector<RaceServer>& servers) {
  StopServer(servers[0], SIGKILL);
  StopServer(servers[1], SIGTERM);
}

long WholeSequences(long calls, const RaceOptions& options) {
  if (options.window == 0) return calls;
  const long step = static_cast<long>(options.messages) * options.clients;
  // With 100 messages and 8 clients a step is 800, so 1000 calls become 1600: two whole sequences
  // for each client.
  return (calls + step - 1) / step * step;
}

RaceFigures Race(const std::vector<RaceServer>& servers, const RaceOptions& options, int rounds,
                 long calls, bool count) {
  RaceFigures figures;
  // For the report only; no server is started from this number.
  figures.plain_workers = options.plain_threads > 0 ? options.plain_threads
                          : options.pin             ? std::max(1, UsableCpus() / 2)
                                                    : UsableCpus();
  // Rounded here so that the switches below are divided by the number of messages really sent.
  calls = WholeSequences(calls, options);
  RunCalls(servers[0].port, WholeSequences(calls / 10, options), options);  // warm up both
  RunCalls(servers[1].port, WholeSequences(calls / 10, options), options);
  for (int round = 0; round < rounds; ++round) {
    // Indexed by server, not by turn, so the ratio is gateway over plain whichever went first.
    double rate[2];
    for (int k = 0; k < 2; ++k) {
      // Alternate which server goes first, so that neither always runs warm.
      const int s = round % 2 == 0 ? k : 1 - k;
      const long before = ContextSwitches(servers[s].pid);
      rate[s] = RunCalls(servers[s].port, calls, options);
      figures.switches[s].push_back(static_cast<double>(ContextSwitches(servers[s].pid) - before) /
                                    static_cast<double>(calls));
      figures.rates[s].push_back(rate[s]);
    }
    figures.ratios.push_back(rate[1] / rate[0]);
  }
  if (count) {
    // Capped because tracing is slow, then rounded up again: 2000 becomes 2400 with 100 messages
    // and 8 clients.
    const long counted = WholeSequences(std::min(calls, 2000L), options);
    for (int s = 0; s < 2; ++s) {
      SyscallCount counting(servers[s].pid);
      if (!counting.active()) continue;
      RunCalls(servers[s].port, counted, options);
      figures.calls[s] = PerCallText(counting.Finish(), static_cast<double>(counted));
    }
  }
  return figures;
}

}  // namespace brevio::bench
