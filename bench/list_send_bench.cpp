// The list-file send against a minimal gateway on loopback:
//  - throughput, as a ratio to the same exchanges made with raw sockets in the same
//    run (connect, send 328 bytes, receive 328 bytes, close, per entry);
//  - peak resident memory while a list is sent, a long list against a short one,
//    and the same for the list reader alone.
// BREVIO_BENCH_ENTRIES sets the length of the long list (default 1000000).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "raw_socket.h"
#include "records/gateway_record.h"
#include "send/batch_send.h"
#include "send/list_file_reader.h"
#include "transport/core_settings.h"

namespace {

namespace fs = std::filesystem;
using brevio::bench::Loopback;
using brevio::bench::ReceiveRecord;
using brevio::bench::SendRecord;
using Clock = std::chrono::steady_clock;
using brevio::records::kStatusOffset;
using Record = std::array<unsigned char, brevio::records::kGatewayRecordSize>;

std::int64_t LongListEntries() {
  const char* text = std::getenv("BREVIO_BENCH_ENTRIES");
  const std::int64_t entries = text != nullptr ? std::atoll(text) : 0;
  return entries > 0 ? entries : 1000000;
}

// Answers each connection with its own request and the status 'O', then closes
// first, so that the client's end of a connection does not wait in TIME_WAIT and a
// million connections do not run out of ephemeral ports.
class EchoGateway {
 public:
  EchoGateway() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1024) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("bench gateway");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoGateway() {
    stopping_ = true;
    const int waker = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port_);
    connect(waker, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    thread_.join();
    close(waker);
    close(listener_);
  }
  EchoGateway(const EchoGateway&) = delete;
  EchoGateway& operator=(const EchoGateway&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void Serve() {
    Record record;
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (stopping_) {
        if (connection >= 0) close(connection);
        return;
      }
      if (connection < 0) continue;
      if (ReceiveRecord(connection, record)) {
        record[kStatusOffset] = 'O';
        SendRecord(connection, record);
      }
      close(connection);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The benchmark's own directory for list files and the transfer log.
class Scratch {
 public:
  Scratch() : dir_(fs::temp_directory_path() / ("brevio-bench-" + std::to_string(getpid()))) {
    fs::create_directories(dir_ / "log");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A list of entries lines, written once per length.
  const std::string& List(std::int64_t entries) {
    std::string& path = lists_[entries];
    if (path.empty()) {
      path = (dir_ / ("list-" + std::to_string(entries) + ".txt")).string();
      std::FILE* file = std::fopen(path.c_str(), "wb");
      for (std::int64_t i = 0; i < entries; ++i) {
        std::fprintf(file,
                     "Recipient%07lld 010 %04lld 5678 Your parcel %07lld arrives today "
                     "between ten and noon.\r\n",
                     static_cast<long long>(i), static_cast<long long>(i % 10000),
                     static_cast<long long>(i));
      }
      std::fclose(file);
    }
    return path;
  }
  // Each run starts a fresh log, so the disk does not fill up over the runs.
  std::string FreshLogDir() {
    std::error_code ignored;
    fs::remove_all(dir_ / "log", ignored);
    fs::create_directories(dir_ / "log");
    return (dir_ / "log").string() + "/";
  }
  std::string MissingLogDir() const { return (dir_ / "no-such-dir").string() + "/"; }

 private:
  fs::path dir_;
  std::map<std::int64_t, std::string> lists_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Peak resident memory, from the kernel's own count. Writing 5 to clear_refs sets
// the peak back to what is resident now.
long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct PeakMemory {
  long start_kib = StatusKib("VmRSS:");
  long Peak() const { return StatusKib("VmHWM:"); }
  long Growth() const { return Peak() - start_kib; }
};

brevio::records::MessageFields CallFields() {
  brevio::records::MessageFields fields;
  fields.account = {"bench01", "secret", "C001", "extra"};
  fields.sender = {"02", "555", "0101"};
  fields.reserve_date = "00000000";
  fields.member_no = 1;
  return fields;
}

brevio::transport::CoreSettings SettingsFor(const EchoGateway& gateway,
                                            const std::string& log_dir) {
  brevio::transport::CoreSettings settings;
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.1";
  settings.port = gateway.port();
  settings.log_dir = log_dir.c_str();
  settings.held_timeout_ms = 20000;
  settings.direct_timeout_ms = 20000;
  settings.sockets = &brevio::transport::SystemSockets();
  settings.failure_reports = stderr;
  settings.local_time = &brevio::transport::SystemLocalTime;
  return settings;
}

// The baseline: each entry's exchange made with raw sockets and nothing around it.
bool RawExchanges(const EchoGateway& gateway, std::int64_t entries) {
  const sockaddr_in address = Loopback(gateway.port());
  Record record{};
  for (std::int64_t i = 0; i < entries; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool exchanged =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SendRecord(fd, record) && ReceiveRecord(fd, record);
    close(fd);
    if (!exchanged) return false;
  }
  return true;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Arguments: entries, and 1 to write the transfer log or 0 to leave it out. The
// time is the list send's; the raw exchanges run just before it in each iteration.
void BM_ListSend(benchmark::State& state) {
  const std::int64_t entries = state.range(0);
  const bool logged = state.range(1) != 0;
  Scratch& scratch = TheScratch();
  const std::string& list = scratch.List(entries);
  EchoGateway gateway;
  double list_seconds = 0;
  double raw_seconds = 0;
  long peak_growth = 0;
  long peak = 0;
  for (auto _ : state) {
    const std::string log_dir = logged ? scratch.FreshLogDir() : scratch.MissingLogDir();
    const brevio::transport::CoreSettings settings = SettingsFor(gateway, log_dir);

    const Clock::time_point raw_start = Clock::now();
    if (!RawExchanges(gateway, entries)) {
      state.SkipWithError("raw exchange failed");
      return;
    }
    raw_seconds += Seconds(Clock::now() - raw_start);

    ResetPeakMemory();
    const PeakMemory memory;
    const Clock::time_point start = Clock::now();
    const std::int32_t result = brevio::send::BatchSend(settings, list.c_str(), CallFields());
    const double elapsed = Seconds(Clock::now() - start);
    peak_growth = std::max(peak_growth, memory.Growth());
    peak = std::max(peak, memory.Peak());
    if (result != 1) {
      state.SkipWithError(("list send returned " + std::to_string(result)).c_str());
      return;
    }
    list_seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double total = static_cast<double>(entries) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
  state.counters["list_entries_per_s"] = total / list_seconds;
  state.counters["raw_entries_per_s"] = total / raw_seconds;
  state.counters["list_to_raw"] = raw_seconds / list_seconds;
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_growth);
}

// The list reader alone, over the same list files.
void BM_ListReader(benchmark::State& state) {
  const std::int64_t entries = state.range(0);
  const std::string& list = TheScratch().List(entries);
  long peak_growth = 0;
  long peak = 0;
  std::int64_t read = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    const PeakMemory memory;
    brevio::send::ListFileReader reader(list.c_str());
    brevio::send::ListEntry entry;
    while (reader.ReadEntry(entry, {})) {
      benchmark::DoNotOptimize(entry.message.c_str());
      ++read;
    }
    peak_growth = std::max(peak_growth, memory.Growth());
    peak = std::max(peak, memory.Peak());
  }
  if (read != entries * static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError("the reader did not read every entry");
  }
  state.SetItemsProcessed(read);
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_growth);
}

void ShortAndLongLists(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({10, 1})->Args({LongListEntries(), 1})->Args({LongListEntries(), 0});
}

// The reader goes over a million lines even when the send runs a shorter list.
void ShortAndLongReads(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(LongListEntries());
  if (LongListEntries() < 1000000) benchmark->Arg(1000000);
}

}  // namespace

BENCHMARK(BM_ListSend)->Apply(ShortAndLongLists)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReader)->Apply(ShortAndLongReads)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
