// The gateway's request rate while the web inbox is read, against the same
// gateway with no reader, in interleaved rounds:
//
//   inbox_readers_bench GATEWAY_EXE [--rounds R] [--seconds S] [--senders N] [--pin]
//                       [--keep K] [--no-count]
//
// For each --keep (500, 5000, 50000) one brevio-gateway --http runs, its inbox
// first filled to keep. Each round measures, in a rotating order, the rate of N
// senders (held connections, one short record after the other, each waiting for
// its reply) with no reader, with 8 and with 32 live streams, and with 32 streams
// and 4 clients searching the whole inbox (q=) as fast as they are answered. The
// readers are opened, and every stream answered, before the senders start. The
// baseline is the same senders against the same gateway in the same round with no
// reader. Shown: the median rate and its range, and the median of the per-round
// ratios to the baseline (1 means readers cost the gateway nothing), with the
// load average; the processor time per request of the gateway's own threads, of
// its inbox threads (the HTTP server's, the inbox's watcher) and of the readers
// (this benchmark's threads that read); and the bytes the streams read per
// request answered, which tell whether they kept up (every stream reads every
// request's event when it does). Then, in a pass apart from the timed rounds, the
// system calls of the gateway process (all its threads) per request answered, by
// strace.
//
// --pin splits the CPUs this benchmark may use in two halves: the gateway's own
// threads and the senders on one, the gateway's inbox threads and the readers on
// the other, as a browser on other processors than the gateway's would be.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_socket.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "rounds.h"
#include "sample_fields.h"
#include "syscall_count.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the threads run with --pin: two halves of the CPUs this process may use.
struct Cpus {
  bool pinned = false;
  cpu_set_t gateway;
  cpu_set_t readers;
};

Cpus SplitCpus(bool pin) {
  Cpus cpus;
  CPU_ZERO(&cpus.gateway);
  CPU_ZERO(&cpus.readers);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (!pin || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  std::vector<int> all;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) all.push_back(cpu);
  }
  if (all.size() < 2) return cpus;
  for (std::size_t i = 0; i < all.size(); ++i) {
    CPU_SET(all[i], i < all.size() / 2 ? &cpus.gateway : &cpus.readers);
  }
  cpus.pinned = true;
  return cpus;
}

int CountOf(const cpu_set_t& set) { return CPU_COUNT(&set); }

// Whether a thread of the gateway, by its name, serves the inbox: the HTTP
// server's workers and keeper, and the inbox's watcher.
bool InboxThread(const std::string& name) {
  return name.starts_with("MHD") || name.starts_with("http-") || name.starts_with("inbox-");
}

// The calling thread onto set, when pinning.
void RunOn(const Cpus& cpus, const cpu_set_t& set) {
  if (cpus.pinned) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Every thread of the gateway process onto its half: the HTTP server's threads
// onto the readers' half, the rest (whose connection threads inherit it) onto
// the gateway's.
void PinGateway(pid_t pid, const Cpus& cpus) {
  if (!cpus.pinned) return;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* task = readdir(dir)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(tasks + "/" + task->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    const cpu_set_t& set = InboxThread(name) ? cpus.readers : cpus.gateway;
    sched_setaffinity(static_cast<pid_t>(std::atoi(task->d_name)), sizeof set, &set);
  }
  closedir(dir);
}

// User and system time in seconds of a /proc/.../stat file: of the whole
// process, exited threads included, for /proc/PID/stat.
double CpuSecondsOf(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time of a gateway process so far: all of it, and its inbox threads'.
struct GatewayCpu {
  double all = 0;
  double http = 0;
};

GatewayCpu CpuOf(pid_t pid) {
  GatewayCpu cpu;
  const std::string base = "/proc/" + std::to_string(pid);
  cpu.all = CpuSecondsOf(base + "/stat");
  DIR* dir = opendir((base + "/task").c_str());
  if (dir == nullptr) return cpu;
  while (const dirent* task = readdir(dir)) {
    if (task->d_name[0] == '.') continue;
    const std::string path = base + "/task/" + task->d_name;
    std::ifstream comm(path + "/comm");
    std::string name;
    std::getline(comm, name);
    // The inbox's threads last as long as the process.
    if (InboxThread(name)) cpu.http += CpuSecondsOf(path + "/stat");
  }
  closedir(dir);
  return cpu;
}

// The calling thread's processor time in microseconds.
long ThreadCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

struct Gateway {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::uint16_t http = 0;
};

// brevio-gateway on free ports, its two ports read from its first lines.
Gateway StartGateway(const std::string& exe, std::size_t keep) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Gateway gateway;
  gateway.pid = fork();
  if (gateway.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string keep_text = std::to_string(keep);
    execl(exe.c_str(), exe.c_str(), "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", "--keep",
          keep_text.c_str(), "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[256];
  while ((gateway.port == 0 || gateway.http == 0) && std::fgets(line, sizeof line, lines)) {
    unsigned port = 0;
    if (std::sscanf(line, "inbox on http://127.0.0.1:%u/", &port) == 1) gateway.http = port;
    if (std::sscanf(line, "listening on 127.0.0.1:%u", &port) == 1) gateway.port = port;
  }
  if (gateway.port == 0 || gateway.http == 0) {
    std::fprintf(stderr, "brevio-gateway did not start\n");
    std::exit(1);
  }
  // What it writes later is read away by a thread, so that it never blocks.
  std::thread([lines] {
    char rest[256];
    while (std::fgets(rest, sizeof rest, lines)) {
    }
    std::fclose(lines);
  }).detach();
  return gateway;
}

// A held connection in a long sequence: the full form opens it.
int OpenSequence(std::uint16_t port) {
  const int fd = brevio::bench::RawConnect(port);
  if (fd < 0) return -1;
  brevio::records::GatewayRecord held =
      brevio::records::BuildHeldRecord(brevio::bench::SampleFields(), 1'000'000'000);
  if (!brevio::bench::RawExchange(fd, held)) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Sent {
  long answered = 0;
  double rate = 0;  // answered per second
};

// Requests answered by `senders` held connections in `seconds`.
Sent SendFor(std::uint16_t port, int senders, double seconds, const Cpus& cpus) {
  std::atomic<long> answered{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i) {
    threads.emplace_back([&] {
      RunOn(cpus, cpus.gateway);
      const int fd = OpenSequence(port);
      if (fd < 0) return;
      brevio::records::ShortRecord record =
          brevio::records::BuildShortRecord(brevio::bench::SampleFields());
      while (!go) std::this_thread::yield();
      long count = 0;
      while (!stop) {
        brevio::records::ShortRecord reply = record;
        if (!brevio::bench::RawExchange(fd, reply)) break;
        ++count;
      }
      answered += count;
      close(fd);
    });
  }
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& thread : threads) thread.join();
  return {answered, static_cast<double>(answered) / elapsed};
}

// Readers of the inbox: live streams read to their end, and searchers asking for
// the whole inbox again and again, until stopped. Made once every stream has
// been answered, so that what is measured after is streams running.
class Readers {
 public:
  // Each reader adds its processor time to cpu_us when it ends.
  Readers(std::uint16_t http, int streams, int searchers, const Cpus& cpus,
          std::atomic<long>& cpu_us) {
    for (int i = 0; i < streams; ++i) {
      threads_.emplace_back([this, http, &cpus, &cpu_us] {
        RunOn(cpus, cpus.readers);
        Stream(http);
        cpu_us += ThreadCpuMicroseconds();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      opened_.wait(lock, [&] { return answered_ == streams; });
    }
    for (int i = 0; i < searchers; ++i) {
      threads_.emplace_back([this, http, &cpus, &cpu_us] {
        RunOn(cpus, cpus.readers);
        while (!stop_) Search(http);
        cpu_us += ThreadCpuMicroseconds();
      });
    }
  }
  ~Readers() {
    stop_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    for (const int fd : fds_) close(fd);
  }

  // What the streams have read so far.
  long stream_bytes() const { return stream_bytes_; }

 private:
  static std::string Get(std::uint16_t http, const char* target) {
    return std::string("GET ") + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(http) +
           "\r\n\r\n";
  }

  void Stream(std::uint16_t http) {
    const int fd = brevio::bench::RawConnect(http);
    const std::string request = Get(http, "/api/stream");
    bool first = true;
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      fds_.push_back(fd);
    }
    if (fd >= 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
      char buffer[65536];
      for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (first) Answered();
        first = false;
        if (got <= 0 || stop_) break;
        stream_bytes_ += got;
      }
    }
    if (first) Answered();
  }

  void Answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++answered_;
    opened_.notify_all();
  }

  void Search(std::uint16_t http) {
    const int fd = brevio::bench::RawConnect(http);
    if (fd < 0) return;
    const std::string request = Get(http, "/api/requests?q=parcel&limit=500");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    while (!stop_ && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    close(fd);
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> stream_bytes_{0};
  std::mutex mutex_;
  std::condition_variable opened_;
  int answered_ = 0;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s GATEWAY_EXE [--rounds R] [--seconds S] [--senders N] [--pin]"
                 " [--keep K] [--no-count]\n",
                 argv[0]);
    return 2;
  }
  const std::string exe = argv[1];
  int rounds = 9;
  double seconds = 1.0;
  int senders = 4;
  bool pin = false;
  bool count = true;
  std::vector<std::size_t> keeps = {500, 5000, 50000};
  for (int i = 2; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--pin") == 0) {
      pin = true;
    } else if (std::strcmp(argv[i], "--no-count") == 0) {
      count = false;
    } else if (valued && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--senders") == 0) {
      senders = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--keep") == 0) {
      keeps = {static_cast<std::size_t>(std::atol(argv[++i]))};
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const Cpus cpus = SplitCpus(pin);
  struct Config {
    const char* name;
    int streams;
    int searchers;
  };
  const Config configs[] = {{"no reader", 0, 0},
                            {"8 streams", 8, 0},
                            {"32 streams", 32, 0},
                            {"32 streams + 4 searching", 32, 4}};
  std::printf(
      "inbox readers against the gateway's request rate; %d senders, %d rounds of %.2f s;"
      " load average %s\n",
      senders, rounds, seconds, LoadAverage().c_str());
  if (cpus.pinned) {
    std::printf(
        "pinned: the gateway's threads and the senders on %d CPUs, its inbox threads and"
        " the readers on %d\n",
        CountOf(cpus.gateway), CountOf(cpus.readers));
  }
  bool all_held = true;
  for (const std::size_t keep : keeps) {
    const Gateway gateway = StartGateway(exe, keep);
    PinGateway(gateway.pid, cpus);
    // Fill the inbox to keep, so that every reader has the whole of it to scan.
    {
      const int fd = OpenSequence(gateway.port);
      brevio::records::ShortRecord record =
          brevio::records::BuildShortRecord(brevio::bench::SampleFields());
      for (std::size_t i = 0; i < keep && fd >= 0; ++i) {
        brevio::records::ShortRecord reply = record;
        if (!brevio::bench::RawExchange(fd, reply)) break;
      }
      if (fd >= 0) close(fd);
    }
    std::vector<std::vector<double>> rates(std::size(configs));
    std::vector<std::vector<double>> ratios(std::size(configs));
    // Processor microseconds per request answered: the gateway's own threads, its
    // inbox threads, the readers.
    std::vector<std::vector<double>> own_us(std::size(configs));
    std::vector<std::vector<double>> http_us(std::size(configs));
    std::vector<std::vector<double>> reader_us(std::size(configs));
    // Bytes the streams read per request answered, all streams together.
    std::vector<std::vector<double>> stream_bytes(std::size(configs));
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> rate(std::size(configs));
      for (std::size_t step = 0; step < std::size(configs); ++step) {
        const std::size_t c = (step + static_cast<std::size_t>(round)) % std::size(configs);
        std::atomic<long> readers_cpu{0};
        GatewayCpu before;
        GatewayCpu after;
        Sent sent;
        {
          Readers readers(gateway.http, configs[c].streams, configs[c].searchers, cpus,
                          readers_cpu);
          before = CpuOf(gateway.pid);
          const long bytes_before = readers.stream_bytes();
          sent = SendFor(gateway.port, senders, seconds, cpus);
          after = CpuOf(gateway.pid);
          stream_bytes[c].push_back(static_cast<double>(readers.stream_bytes() - bytes_before) /
                                    std::max<double>(1, static_cast<double>(sent.answered)));
        }
        rate[c] = sent.rate;
        const double answered = std::max<double>(1, static_cast<double>(sent.answered));
        const double http = after.http - before.http;
        own_us[c].push_back((after.all - before.all - http) * 1e6 / answered);
        http_us[c].push_back(http * 1e6 / answered);
        reader_us[c].push_back(static_cast<double>(readers_cpu) / answered);
      }
      for (std::size_t c = 0; c < std::size(configs); ++c) {
        rates[c].push_back(rate[c]);
        ratios[c].push_back(rate[c] / rate[0]);
      }
    }
    std::printf("--keep %zu (load average %s)\n", keep, LoadAverage().c_str());
    for (std::size_t c = 0; c < std::size(configs); ++c) {
      const brevio::bench::Spread ratio = brevio::bench::SpreadOf(ratios[c]);
      std::printf("  %-26s %s requests/s  ratio %s\n", configs[c].name,
                  brevio::bench::SpreadText(brevio::bench::SpreadOf(rates[c]), 0).c_str(),
                  brevio::bench::SpreadText(ratio, 2).c_str());
      if (c > 0 && ratio.median < 0.95) all_held = false;
    }
    for (std::size_t c = 0; c < std::size(configs); ++c) {
      std::printf(
          "  %-26s processor us per request: gateway %s, its inbox threads %s, readers %s\n",
          configs[c].name, brevio::bench::SpreadText(brevio::bench::SpreadOf(own_us[c]), 1).c_str(),
          brevio::bench::SpreadText(brevio::bench::SpreadOf(http_us[c]), 1).c_str(),
          brevio::bench::SpreadText(brevio::bench::SpreadOf(reader_us[c]), 1).c_str());
    }
    for (std::size_t c = 1; c < std::size(configs); ++c) {
      std::printf("  %-26s bytes the streams read per request: %s\n", configs[c].name,
                  brevio::bench::SpreadText(brevio::bench::SpreadOf(stream_bytes[c]), 0).c_str());
    }
    for (std::size_t c = 0; count && c < std::size(configs); ++c) {
      std::atomic<long> readers_cpu{0};
      Readers readers(gateway.http, configs[c].streams, configs[c].searchers, cpus, readers_cpu);
      brevio::bench::SyscallCount calls(gateway.pid);
      if (!calls.active()) {
        std::printf("  system calls: strace could not attach\n");
        break;
      }
      const Sent sent = SendFor(gateway.port, senders, seconds, cpus);
      const std::map<std::string, long> counted = calls.Finish();
      const auto total = counted.find("total");
      // strace, attached while the process was busy, sometimes follows none of its threads.
      const std::string text =
          total == counted.end() || total->second == 0
              ? std::string("not counted (strace followed no thread)")
              : brevio::bench::PerCallText(counted, static_cast<double>(sent.answered));
      std::printf("  %-26s system calls per request: %s\n", configs[c].name, text.c_str());
    }
    kill(gateway.pid, SIGTERM);
    waitpid(gateway.pid, nullptr, 0);
  }
  std::printf(all_held ? "every ratio at least 0.95\n" : "a ratio below 0.95\n");
  return all_held ? 0 : 1;
}
