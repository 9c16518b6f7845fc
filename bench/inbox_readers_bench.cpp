// The gateway's request rate while the web inbox is read, against the same
// gateway with no reader, in interleaved rounds:
//
//   inbox_readers_bench GATEWAY_EXE [--rounds R] [--seconds S] [--senders N]
//
// For each --keep (500, 5000, 50000) one brevio-gateway --http runs, its inbox
// first filled to keep. Each round measures, in a rotating order, the rate of N
// senders (held connections, one short record after the other, each waiting for
// its reply) with no reader, with 8 and with 32 live streams, and with 32 streams
// and 4 clients searching the whole inbox (q=) as fast as they are answered. The
// baseline is the same senders against the same gateway in the same round with no
// reader. Shown: the median rate and its range, and the median of the per-round
// ratios to the baseline (1 means readers cost the gateway nothing).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_socket.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "rounds.h"
#include "sample_fields.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Requests answered per second by `senders` held connections for `seconds`.
double SendRate(std::uint16_t port, int senders, double seconds) {
  std::atomic<long> answered{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i) {
    threads.emplace_back([&] {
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
  return static_cast<double>(answered) / elapsed;
}

// Readers of the inbox: live streams read to their end, and searchers asking for
// the whole inbox again and again, until stopped.
class Readers {
 public:
  Readers(std::uint16_t http, int streams, int searchers) {
    for (int i = 0; i < streams; ++i) {
      threads_.emplace_back([this, http] {
        Read(http,
             "GET /api/stream HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(http) + "\r\n\r\n",
             false);
      });
    }
    for (int i = 0; i < searchers; ++i) {
      threads_.emplace_back([this, http] {
        while (!stop_) {
          Read(http,
               "GET /api/requests?q=parcel&limit=500 HTTP/1.0\r\nHost: 127.0.0.1:" +
                   std::to_string(http) + "\r\n\r\n",
               true);
        }
      });
    }
  }
  ~Readers() {
    stop_ = true;
    for (const int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Read(std::uint16_t http, const std::string& request, bool once) {
    const int fd = brevio::bench::RawConnect(http);
    if (fd < 0) return;
    if (!once) {
      std::lock_guard<std::mutex> lock(mutex_);
      fds_.push_back(fd);
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    while (!stop_ && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    if (once) close(fd);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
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
    std::fprintf(stderr, "usage: %s GATEWAY_EXE [--rounds R] [--seconds S] [--senders N]\n",
                 argv[0]);
    return 2;
  }
  const std::string exe = argv[1];
  int rounds = 5;
  double seconds = 0.5;
  int senders = 4;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--senders") == 0) senders = std::atoi(argv[i + 1]);
  }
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
  bool all_held = true;
  for (const std::size_t keep : {500u, 5000u, 50000u}) {
    const Gateway gateway = StartGateway(exe, keep);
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
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> rate(std::size(configs));
      for (std::size_t step = 0; step < std::size(configs); ++step) {
        const std::size_t c = (step + static_cast<std::size_t>(round)) % std::size(configs);
        Readers readers(gateway.http, configs[c].streams, configs[c].searchers);
        rate[c] = SendRate(gateway.port, senders, seconds);
      }
      for (std::size_t c = 0; c < std::size(configs); ++c) {
        rates[c].push_back(rate[c]);
        ratios[c].push_back(rate[c] / rate[0]);
      }
    }
    std::printf("--keep %zu\n", keep);
    for (std::size_t c = 0; c < std::size(configs); ++c) {
      const brevio::bench::Spread ratio = brevio::bench::SpreadOf(ratios[c]);
      std::printf("  %-26s %s requests/s  ratio %s\n", configs[c].name,
                  brevio::bench::SpreadText(brevio::bench::SpreadOf(rates[c]), 0).c_str(),
                  brevio::bench::SpreadText(ratio, 2).c_str());
      if (c > 0 && ratio.median < 0.95) all_held = false;
    }
    kill(gateway.pid, SIGTERM);
    waitpid(gateway.pid, nullptr, 0);
  }
  std::printf(all_held ? "every ratio at least 0.95\n" : "a ratio below 0.95\n");
  return all_held ? 0 : 1;
}
