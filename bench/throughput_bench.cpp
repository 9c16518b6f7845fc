// Throughput against a gateway that answers like a remote one: the bundled
// emulator started with --delay, lists sent over K connections at once and held
// sequences with a window of W records, side by side in one run.
//
//   throughput_bench GATEWAY_EXE [--delay MS] [--entries N] [--messages N]
//                    [--rounds R] [--part PARTS] [--memory-entries N] [--memory-delay MS]
//                    [--memory-connections K] [--calls N] [--window-calls N]
//                    [--emulator-cases CASES]
//
// PARTS is all (list, held and memory) or any of list, held, memory and
// emulator, joined by commas: --delay 0 --part list,held,emulator shows the list,
// the window and the emulator side by side in one run.
//
// Every configuration runs once per round, the rounds interleaved, and is shown
// as the median and range of its rate. Beside each: its ratio to the library's
// K = 1 (W = 1), to a raw-socket baseline doing the same exchanges with the same
// parallelism (bare connect, send, receive, close; or one socket with the same
// window) as the ratio of the medians and as the median and range of each
// round's own ratio, and for K = 1 and W = 1 to the code path of the C exports
// (SMSBatchSend's list loop; SMSConnect, SMSSend, SMSClose). System calls per
// entry are counted for each configuration by a short run under strace -f -c,
// when strace is installed. The held sequences also run with the transfer log on
// (W = 8 and 32), the raw client appending the same line per reply (open, write,
// close). Peak memory is the peak resident size of a child process that sends
// one list, for two list lengths.
//
// The emulator part races brevio-gateway (at no delay) against the plain epoll
// reply server with the same raw clients (bench/server_race.h): connect per call
// on 8 and 64 client threads (--calls per round and server) and held windows of
// 8 and 32 on 8 (--window-calls messages), with --quiet, then the same with
// --http and one live inbox stream read. Each case is the median and range of its
// rounds' gateway / plain ratios, with context switches and system calls per
// call or message of each server. --emulator-cases runs some of them: connect-8,
// connect-64, window-8, window-32, http-connect-8, http-connect-64 and
// http-window-32, joined by commas.
//
//   throughput_bench GATEWAY_EXE --versus OTHER_BENCH [--part list|held]
//                    [--cases K=1,memory K=1,W=32] ...
//
// compares two builds of the library on the C++ cases: this program and
// OTHER_BENCH (the same source built against another commit) each run every case
// once per round as a child process, in turns whose order alternates, against
// one emulator. Each child times its own work (wall and CPU time of all its
// threads); a round's ratios are this build's rate over the other's and this
// build's CPU time per item over the other's.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brevio/brevio.hpp"
#include "raw_client.h"
#include "raw_socket.h"
#include "raw_window.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "rounds.h"
#include "sample_fields.h"
#include "send/batch_send.h"
#include "send/held_send.h"
#include "server_race.h"
#include "transport/core_settings.h"
#include "transport/held_session.h"

namespace {

namespace fs = std::filesystem;
using brevio::bench::RawConnect;
using brevio::bench::ReceiveRecord;
using brevio::bench::SendRecord;
using Clock = std::chrono::steady_clock;

// Whether a list of names joined by commas ("K=1,W=32") holds name.
bool Lists(const std::string& list, const std::string& name) {
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

struct Options {
  std::string gateway;
  std::string self;
  int delay_ms = 5;
  std::size_t entries = 20000;
  std::size_t messages = 10000;
  int rounds = 3;
  std::string part = "all";
  std::size_t memory_entries = 1000000;
  int memory_delay_ms = 0;
  std::size_t memory_connections = 64;
  // Internal: one configuration, once, for the system-call count.
  std::string one;
  int port = 0;
  std::string versus;               // another build of this program to compare with
  std::string cases;                // with versus: the cases to run ("K=1,W=32"); empty: all
  std::string emulator_cases;       // the emulator part's cases to run ("connect-64"); empty: all
  long race_calls = 20000;          // the emulator part, connect per call
  long race_window_calls = 100000;  // the emulator part, held windows

  // Whether PARTS names part ("all" names list, held and memory).
  bool runs(const std::string& name) const {
    if (part == "all") return name != "emulator";
    return Lists(part, name);
  }
};

// The emulator as a child process on an ephemeral loopback port.
class Emulator {
 public:
  Emulator(const std::string& program, int delay_ms) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const std::string delay = std::to_string(delay_ms);
      std::vector<const char*> argv = {program.c_str(), "--listen", "127.0.0.1:0", "--quiet"};
      if (delay_ms > 0) {
        argv.push_back("--delay");
        argv.push_back(delay.c_str());
      }
      argv.push_back(nullptr);
      execv(program.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with("listening on ") || colon == std::string::npos) {
      std::fprintf(stderr, "the emulator did not start: %s\n", line.c_str());
      std::exit(1);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  }
  ~Emulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

using brevio::bench::SampleFields;

// The sample's account, as the C++ interface takes it.
const brevio::Account kAccount{SampleFields().account.user_id, SampleFields().account.password,
                               SampleFields().account.user_code, SampleFields().account.user_extra};

brevio::Settings CppSettings(std::uint16_t port) {
  brevio::Settings settings;
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.1";
  settings.port = port;
  settings.log_dir.reset();
  settings.failure_reports = stderr;
  // The C exports' work: code page 949 bytes passed through, no conversion.
  settings.encoding = brevio::Encoding::cp949;
  return settings;
}

// The same client work with nothing sent: every record built and handed to sockets
// that only pretend, so that only the client's own work is timed.
brevio::Settings DrySettings() {
  brevio::Settings settings = CppSettings(1);
  settings.dry_run = true;
  return settings;
}

brevio::transport::CoreSettings CoreSettings(std::uint16_t port) {
  brevio::transport::CoreSettings settings = brevio::transport::BuiltinSettings();
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.1";
  settings.port = port;
  settings.log_dir = nullptr;
  return settings;
}

std::string ListFile(std::size_t entries) {
  const fs::path path =
      fs::temp_directory_path() / (std::string("brevio-throughput-") + std::to_string(getpid()) +
                                   std::string("-") + std::to_string(entries) + ".txt");
  if (!fs::exists(path)) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    for (std::size_t i = 0; i < entries; ++i) {
      std::fprintf(file, "Recipient%07zu 010 %04zu 5678 Your parcel %07zu arrives today.\n", i,
                   i % 10000, i);
    }
    std::fclose(file);
  }
  return path.string();
}

// ---------------------------------------------------------------------------
// The work of one configuration: items done, or 0 when it failed.

using Work = std::function<std::size_t()>;

std::size_t CppList(std::uint16_t port, const std::string& path, std::size_t connections) {
  brevio::ListOptions options;
  options.connections = connections;
  const brevio::ListSummary summary =
      brevio::Client(CppSettings(port)).SendListFile(kAccount, {}, path, options);
  return summary.outcome == brevio::Outcome::accepted ? summary.accepted : 0;
}

// The texts of the list file's entries, as a program that holds its list in
// memory has them.
struct ListTexts {
  std::vector<std::string> names, numbers, messages;
};

ListTexts ListInMemory(std::size_t entries) {
  ListTexts texts;
  char text[64];
  for (std::size_t i = 0; i < entries; ++i) {
    std::snprintf(text, sizeof text, "Recipient%07zu", i);
    texts.names.emplace_back(text);
    std::snprintf(text, sizeof text, "010-%04zu-5678", i % 10000);
    texts.numbers.emplace_back(text);
    std::snprintf(text, sizeof text, "Your parcel %07zu arrives today.", i);
    texts.messages.emplace_back(text);
  }
  return texts;
}

// SendList over recipients built from the texts on each run, as such a program
// hands its list over: what the recipients cost to make is part of the work.
std::size_t CppListInMemory(const brevio::Settings& settings, const ListTexts& texts,
                            std::size_t connections) {
  std::vector<brevio::Recipient> recipients(texts.names.size());
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    recipients[i].dest_name = texts.names[i];
    recipients[i].dest = brevio::PhoneNumber(texts.numbers[i]);
    recipients[i].message = texts.messages[i];
  }
  brevio::ListOptions options;
  options.connections = connections;
  const brevio::ListSummary summary =
      brevio::Client(settings).SendList(kAccount, {}, recipients, options);
  if (settings.dry_run) return summary.not_attempted;
  return summary.outcome == brevio::Outcome::accepted ? summary.accepted : 0;
}

std::size_t CExportList(std::uint16_t port, const std::string& path, std::size_t entries) {
  return brevio::send::BatchSend(CoreSettings(port), path.c_str(), SampleFields()) == 1 ? entries
                                                                                        : 0;
}

// K threads, each taking the next entry: connect, send the record, receive the
// reply, close.
std::size_t RawList(std::uint16_t port, std::size_t entries, std::size_t connections) {
  const brevio::records::GatewayRecord request = brevio::records::BuildBatchRecord(SampleFields());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < connections; ++t) {
    threads.emplace_back([&] {
      brevio::records::GatewayRecord record;
      while (next.fetch_add(1) < entries) {
        const int fd = RawConnect(port);
        record = request;
        const bool ok = fd >= 0 && SendRecord(fd, record) && ReceiveRecord(fd, record);
        if (fd >= 0) close(fd);
        if (ok) done.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return done == entries ? entries : 0;
}

brevio::Message CppMessage(std::size_t n) {
  const brevio::records::MessageFields fields = SampleFields();
  brevio::Message message;
  message.dest = brevio::PhoneNumber(fields.dest.first, fields.dest.second, fields.dest.third);
  message.sender =
      brevio::PhoneNumber(fields.sender.first, fields.sender.second, fields.sender.third);
  message.dest_name = fields.dest_name;
  message.message = fields.message;
  message.member_no = static_cast<std::int32_t>(n);
  return message;
}

// The transfer logs of the held cases with the log on, the library's and the raw
// client's, each a directory of this process's own.
std::string HeldLogDir(const char* side) {
  const fs::path dir = fs::temp_directory_path() /
                       (std::string("brevio-throughput-") + std::to_string(getpid()) + "-log") /
                       side;
  fs::create_directories(dir);
  return dir.string() + "/";
}

brevio::Settings LoggingSettings(std::uint16_t port) {
  brevio::Settings settings = CppSettings(port);
  settings.log_dir = HeldLogDir("library");
  return settings;
}

std::size_t CppHeld(const brevio::Settings& settings, std::size_t messages, std::int32_t window) {
  std::size_t accepted = 0;
  brevio::SessionOptions options;
  options.window = window;
  options.on_result = [&](const brevio::SessionResult& result) {
    accepted += settings.dry_run || result.accepted();
  };
  brevio::Session session = brevio::Client(settings).OpenSession(
      kAccount, static_cast<std::int32_t>(messages), brevio::Content::plain, options);
  for (std::size_t n = 0; n < messages; ++n) session.Post(CppMessage(n));
  session.Close();
  return accepted == messages ? messages : 0;
}

std::size_t CExportHeld(std::uint16_t port, std::size_t messages) {
  const brevio::transport::CoreSettings settings = CoreSettings(port);
  std::int32_t connection = -1;
  brevio::transport::OpenHeldConnection(settings, connection);
  brevio::records::MessageFields fields = SampleFields();
  const auto count = static_cast<std::int32_t>(messages);
  std::size_t accepted = 0;
  for (std::int32_t seq_no = 1; seq_no <= count; ++seq_no) {
    fields.member_no = seq_no;
    brevio::send::ReplyValues values;
    accepted += brevio::send::SendOverConnection(settings, connection, count, seq_no, fields,
                                                 brevio::send::Content::plain, values) == 1;
  }
  brevio::transport::CloseHeldConnection(settings, connection);
  return accepted == messages ? messages : 0;
}

// One socket, up to window records ahead of their replies, then the closing
// record; with log_dir, each reply's transfer-log line as the library writes it.
std::size_t RawHeld(std::uint16_t port, std::size_t messages, std::size_t window,
                    const std::string& log_dir = "") {
  const brevio::records::MessageFields fields = SampleFields();
  const brevio::records::GatewayRecord full =
      brevio::records::BuildHeldRecord(fields, static_cast<std::int32_t>(messages));
  const brevio::records::ShortRecord brief = brevio::records::BuildShortRecord(fields);
  const int fd = RawConnect(port);
  if (fd < 0) return 0;
  const bool ok = brevio::bench::RawWindowSequence(fd, full, brief, messages, window, [&] {
    if (log_dir.empty()) return;
    brevio::bench::RawLogLine(log_dir.c_str(), "nRet=[%d] CALL=[%s%s%s] \r\n", 1, fields.dest.first,
                              fields.dest.second, fields.dest.third);
  });
  close(fd);
  return ok ? messages : 0;
}

// ---------------------------------------------------------------------------
// Rounds, medians and the system-call count.

struct Config {
  std::string name;  // also the --one argument
  std::size_t items;
  Work work;
  std::vector<double> rates;
  double syscalls_per_item = -1;
};

// Runs this program's --one NAME under strace -f -c and counts the calls.
double SyscallsPerItem(const Options& options, std::uint16_t port, const Config& config,
                       std::size_t items, const std::string& program = "") {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const std::string out = (fs::temp_directory_path() /
                           (std::string("brevio-strace-") + std::to_string(getpid()) + ".txt"))
                              .string();
  const std::string command =
      "strace -f -c -o " + out + " " + (program.empty() ? options.self : program) + " " +
      options.gateway + " --one '" + config.name + "' --port " + std::to_string(port) +
      std::string(" --entries ") + std::to_string(items) + std::string(" --messages ") +
      std::to_string(items) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::FILE* file = std::fopen(out.c_str(), "r");
  if (file == nullptr) return -1;
  char line[512];
  double calls = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // "100.00    0.123456           1    123456      1234 total"
    if (std::strstr(line, " total") != nullptr) {
      double percent = 0, seconds = 0;
      long usecs = 0, count = 0;
      if (std::sscanf(line, "%lf %lf %ld %ld", &percent, &seconds, &usecs, &count) == 4) {
        calls = static_cast<double>(count);
      }
    }
  }
  std::fclose(file);
  fs::remove(out);
  return calls / static_cast<double>(items);
}

std::string LoadAverage();

void Report(const char* title, std::vector<Config>& configs, std::size_t baseline,
            std::size_t c_export) {
  std::printf("\n%s; load average after %s\n", title, LoadAverage().c_str());
  std::printf("%-16s %12s %22s %10s %10s %24s %10s %12s\n", "configuration", "per second", "range",
              "to K/W=1", "to raw", "to raw by round", "to C", "syscalls/item");
  const double base = brevio::bench::SpreadOf(configs[baseline].rates).median;
  std::map<std::string, double> raw;
  std::map<std::string, const std::vector<double>*> raw_rounds;
  for (const Config& config : configs) {
    if (config.name.starts_with("raw ")) {
      raw[config.name.substr(4)] = brevio::bench::SpreadOf(config.rates).median;
      raw_rounds[config.name.substr(4)] = &config.rates;
    }
  }
  for (const Config& config : configs) {
    const brevio::bench::Spread spread = brevio::bench::SpreadOf(config.rates);
    const double median = spread.median;
    char range[64];
    std::snprintf(range, sizeof range, "%.0f-%.0f", spread.low, spread.high);
    const std::string own = config.name.starts_with("C++ ") ? config.name.substr(4) : "";
    char to_raw[16] = "", to_c[16] = "", calls[16] = "";
    char by_round[48] = "";
    if (!own.empty() && raw.count(own)) {
      std::snprintf(to_raw, sizeof to_raw, "%.3f", median / raw[own]);
      // Each round's ratio, the two measured next to each other: steadier than
      // the ratio of the medians while the machine's load moves.
      std::vector<double> ratios;
      const std::vector<double>& theirs = *raw_rounds[own];
      for (std::size_t i = 0; i < config.rates.size() && i < theirs.size(); ++i) {
        ratios.push_back(config.rates[i] / theirs[i]);
      }
      const brevio::bench::Spread ratio = brevio::bench::SpreadOf(ratios);
      std::snprintf(by_round, sizeof by_round, "%.3f [%.3f..%.3f]", ratio.median, ratio.low,
                    ratio.high);
    }
    if (&config == &configs[baseline]) {
      std::snprintf(to_c, sizeof to_c, "%.3f",
                    median / brevio::bench::SpreadOf(configs[c_export].rates).median);
    }
    if (config.syscalls_per_item >= 0) {
      std::snprintf(calls, sizeof calls, "%.1f", config.syscalls_per_item);
    }
    std::printf("%-16s %12.0f %22s %10.2f %10s %24s %10s %12s\n", config.name.c_str(), median,
                range, median / base, to_raw, by_round, to_c, calls);
  }
  std::fflush(stdout);
}

std::vector<Config> ListConfigs(std::uint16_t port, std::size_t entries) {
  const std::string path = ListFile(entries);
  std::vector<Config> configs;
  configs.push_back(
      {"C export K=1", entries, [=] { return CExportList(port, path, entries); }, {}});
  for (const std::size_t k : {1, 8, 32, 64}) {
    const std::string label = std::string("K=") + std::to_string(k);
    configs.push_back({"C++ " + label, entries, [=] { return CppList(port, path, k); }, {}});
    configs.push_back({"raw " + label, entries, [=] { return RawList(port, entries, k); }, {}});
  }
  const auto texts = std::make_shared<const ListTexts>(ListInMemory(entries));
  for (const std::size_t k : {1, 8}) {
    configs.push_back({"C++ memory K=" + std::to_string(k),
                       entries,
                       [=] { return CppListInMemory(CppSettings(port), *texts, k); },
                       {}});
    configs.push_back({"C++ dry memory K=" + std::to_string(k),
                       entries,
                       [=] { return CppListInMemory(DrySettings(), *texts, k); },
                       {}});
  }
  return configs;
}

std::vector<Config> HeldConfigs(std::uint16_t port, std::size_t messages) {
  std::vector<Config> configs;
  configs.push_back({"C export W=1", messages, [=] { return CExportHeld(port, messages); }, {}});
  for (const std::int32_t w : {1, 8, 32}) {
    const std::string label = std::string("W=") + std::to_string(w);
    configs.push_back(
        {"C++ " + label, messages, [=] { return CppHeld(CppSettings(port), messages, w); }, {}});
    configs.push_back(
        {"C++ dry " + label, messages, [=] { return CppHeld(DrySettings(), messages, w); }, {}});
    configs.push_back({"raw " + label,
                       messages,
                       [=] { return RawHeld(port, messages, static_cast<std::size_t>(w)); },
                       {}});
  }
  // With the transfer log on: a line appended (opened, written, closed) per message.
  for (const std::int32_t w : {8, 32}) {
    const std::string label = std::string("W=") + std::to_string(w) + " log";
    configs.push_back({"C++ " + label,
                       messages,
                       [=] { return CppHeld(LoggingSettings(port), messages, w); },
                       {}});
    configs.push_back(
        {"raw " + label,
         messages,
         [=] { return RawHeld(port, messages, static_cast<std::size_t>(w), HeldLogDir("raw")); },
         {}});
  }
  return configs;
}

bool RunRounds(const Options& options, std::uint16_t port, std::vector<Config>& configs) {
  // The dry runs are for comparing builds (Versus) only.
  std::erase_if(configs, [](const Config& config) { return config.name.starts_with("C++ dry "); });
  for (int round = 0; round < options.rounds; ++round) {
    for (Config& config : configs) {
      const Clock::time_point start = Clock::now();
      const std::size_t done = config.work();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (done != config.items) {
        std::fprintf(stderr, "%s: %zu of %zu done\n", config.name.c_str(), done, config.items);
        return false;
      }
      config.rates.push_back(static_cast<double>(done) / seconds);
      std::fprintf(stderr, "round %d %-14s %10.0f/s\n", round + 1, config.name.c_str(),
                   config.rates.back());
    }
  }
  for (Config& config : configs) {
    // A short run is enough: the calls per item do not depend on the length.
    config.syscalls_per_item = SyscallsPerItem(options, port, config, 2000);
  }
  return true;
}

// Peak resident size (KiB) of a child that sends one list of entries.
long PeakKib(std::uint16_t port, const std::string& path, std::size_t connections,
             std::size_t entries) {
  const pid_t pid = fork();
  if (pid == 0) _exit(CppList(port, path, connections) == entries ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void Memory(const Options& options) {
  const Emulator emulator(options.gateway, options.memory_delay_ms);
  std::printf("\npeak resident memory of one list send (KiB), emulator delay %d ms\n",
              options.memory_delay_ms);
  std::printf("%-12s %12s %12s\n", "connections", "20000",
              std::to_string(options.memory_entries).c_str());
  for (const std::size_t k : {std::size_t{1}, options.memory_connections}) {
    if (k == 1 && options.memory_delay_ms > 0) continue;  // hours at K = 1
    const long small = PeakKib(emulator.port(), ListFile(20000), k, 20000);
    const long large =
        PeakKib(emulator.port(), ListFile(options.memory_entries), k, options.memory_entries);
    std::printf("%-12zu %12ld %12ld\n", k, small, large);
    std::fflush(stdout);
  }
}

// The first figure of a PerCallText, the calls per unit in all; "" when not counted.
std::string TotalCalls(const std::string& text) { return text.substr(0, text.find(' ')); }

// brevio-gateway against the plain epoll server, case by case.
void EmulatorPart(const Options& options) {
  struct Case {
    const char* key;  // as --emulator-cases names it
    const char* name;
    int clients;
    std::size_t window;
    bool http;
  };
  const Case cases[] = {
      {"connect-8", "connect per call, 8 clients", 8, 0, false},
      {"connect-64", "connect per call, 64 clients", 64, 0, false},
      {"window-8", "window 8, 8 clients", 8, 8, false},
      {"window-32", "window 32, 8 clients", 8, 32, false},
      {"http-connect-8", "--http + stream, connect, 8", 8, 0, true},
      {"http-connect-64", "--http + stream, connect, 64", 64, 0, true},
      {"http-window-32", "--http + stream, window 32, 8", 8, 32, true},
  };
  std::printf(
      "\nbrevio-gateway (no delay) against the epoll reply server, %d rounds, "
      "interleaved; load average %s\n",
      options.rounds, LoadAverage().c_str());
  std::printf("%-30s %24s %24s %24s %12s %12s\n", "case", "epoll server/s (range)",
              "brevio-gateway/s (range)", "gateway/epoll by round", "switches", "calls/item");
  for (const Case& c : cases) {
    if (!options.emulator_cases.empty() && !Lists(options.emulator_cases, c.key)) continue;
    brevio::bench::RaceOptions race;
    race.clients = c.clients;
    race.window = c.window;
    race.gateway = options.gateway;
    race.stream = c.http;
    if (c.http) race.gateway_args = {"--quiet", "--http", "127.0.0.1:0"};
    const long calls = c.window == 0 ? options.race_calls : options.race_window_calls;
    std::vector<brevio::bench::RaceServer> servers =
        brevio::bench::StartRaceServers(race, brevio::bench::UsableCpus());
    const brevio::bench::RaceFigures figures =
        brevio::bench::Race(servers, race, options.rounds, calls, true);
    brevio::bench::StopRaceServers(servers);
    using brevio::bench::SpreadOf;
    using brevio::bench::SpreadText;
    char switches[32], calls_text[32];
    std::snprintf(switches, sizeof switches, "%.2f / %.2f", SpreadOf(figures.switches[0]).median,
                  SpreadOf(figures.switches[1]).median);
    std::snprintf(calls_text, sizeof calls_text, "%s / %s", TotalCalls(figures.calls[0]).c_str(),
                  TotalCalls(figures.calls[1]).c_str());
    std::printf("%-30s %24s %24s %24s %12s %12s\n", c.name,
                SpreadText(SpreadOf(figures.rates[0]), 0).c_str(),
                SpreadText(SpreadOf(figures.rates[1]), 0).c_str(),
                SpreadText(SpreadOf(figures.ratios), 3).c_str(), switches, calls_text);
    std::fflush(stdout);
  }
  std::printf(
      "load average after: %s; switches and calls/item: epoll / gateway, per call or "
      "message\n",
      LoadAverage().c_str());
}

// Removes the list files and the held cases' logs this process wrote.
void RemoveListFiles() {
  const std::string mine = std::string("brevio-throughput-") + std::to_string(getpid()) + "-";
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(mine)) fs::remove_all(entry.path());
  }
}

// One run of a case in a child process, as the child timed its work: the wall
// time and the CPU time of all its threads.
struct ChildRun {
  double seconds = 0;
  double cpu_seconds = 0;
};

// Runs program --one NAME once against the emulator at port; nothing when it failed.
std::optional<ChildRun> RunChild(const std::string& program, const Options& options,
                                 std::uint16_t port, const Config& config) {
  const std::string items = std::to_string(config.items);
  const std::string port_text = std::to_string(port);
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const char* argv[] = {
        program.c_str(), options.gateway.c_str(), "--one",     config.name.c_str(),
        "--port",        port_text.c_str(),       "--entries", items.c_str(),
        "--messages",    items.c_str(),           nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buffer[64];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(said.c_str(), "%lf %lf", &run.seconds, &run.cpu_seconds) != 2 ||
      run.seconds <= 0 || run.cpu_seconds <= 0) {
    return std::nullopt;
  }
  return run;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  char text[64] = "?";
  if (file != nullptr) {
    if (std::fscanf(file, "%63s", text) != 1) text[0] = '\0';
    std::fclose(file);
  }
  return text;
}

// This build against another on the C++ cases of the part (or those named in
// --cases), in interleaved rounds: rates, and the client's CPU time per item.
int Versus(const Options& options) {
  const Emulator emulator(options.gateway, options.delay_ms);
  const std::uint16_t port = emulator.port();
  std::vector<Config> configs;
  if (options.part != "held") {
    for (Config& config : ListConfigs(port, options.entries)) configs.push_back(std::move(config));
  }
  if (options.part != "list") {
    for (Config& config : HeldConfigs(port, options.messages)) configs.push_back(std::move(config));
  }
  std::erase_if(configs, [&](const Config& config) {
    return !config.name.starts_with("C++ ") ||
           (!options.cases.empty() && !Lists(options.cases, config.name.substr(4)));
  });
  struct Figures {
    std::vector<double> mine, theirs, rate_ratio, cpu_ratio;
  };
  std::vector<Figures> figures(configs.size());
  std::printf("this build against %s, emulator delay %d ms, %d rounds; load average %s",
              options.versus.c_str(), options.delay_ms, options.rounds, LoadAverage().c_str());
  for (int round = 0; round < options.rounds; ++round) {
    for (std::size_t c = 0; c < configs.size(); ++c) {
      std::optional<ChildRun> mine, theirs;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn + round + static_cast<int>(c)) % 2 == 0) {
          mine = RunChild(options.self, options, port, configs[c]);
        } else {
          theirs = RunChild(options.versus, options, port, configs[c]);
        }
      }
      if (!mine || !theirs) {
        std::fprintf(stderr, "%s failed\n", configs[c].name.c_str());
        return 1;
      }
      const auto items = static_cast<double>(configs[c].items);
      Figures& f = figures[c];
      f.mine.push_back(items / mine->seconds);
      f.theirs.push_back(items / theirs->seconds);
      f.rate_ratio.push_back(theirs->seconds / mine->seconds);
      f.cpu_ratio.push_back(mine->cpu_seconds / theirs->cpu_seconds);
      std::fprintf(stderr, "round %d %-16s %9.0f/s against %9.0f/s: %.3f, CPU %.3f\n", round + 1,
                   configs[c].name.c_str(), f.mine.back(), f.theirs.back(), f.rate_ratio.back(),
                   f.cpu_ratio.back());
    }
  }
  std::printf(" to %s\n", LoadAverage().c_str());
  std::printf("%-16s %24s %24s %22s %22s %12s\n", "configuration", "this build/s (range)",
              "other build/s (range)", "rate ratio (range)", "CPU/item ratio (range)",
              "calls/item");
  for (std::size_t c = 0; c < configs.size(); ++c) {
    using brevio::bench::SpreadOf;
    using brevio::bench::SpreadText;
    const double mine_calls = SyscallsPerItem(options, port, configs[c], 2000);
    const double their_calls = SyscallsPerItem(options, port, configs[c], 2000, options.versus);
    char calls[32] = "";
    if (mine_calls >= 0 && their_calls >= 0) {
      std::snprintf(calls, sizeof calls, "%.1f / %.1f", mine_calls, their_calls);
    }
    const Figures& f = figures[c];
    std::printf("%-16s %24s %24s %22s %22s %12s\n", configs[c].name.substr(4).c_str(),
                SpreadText(SpreadOf(f.mine), 0).c_str(), SpreadText(SpreadOf(f.theirs), 0).c_str(),
                SpreadText(SpreadOf(f.rate_ratio), 3).c_str(),
                SpreadText(SpreadOf(f.cpu_ratio), 3).c_str(), calls);
  }
  RemoveListFiles();
  return 0;
}

int RunOne(const Options& options) {
  const auto port = static_cast<std::uint16_t>(options.port);
  int result = 2;
  for (std::vector<Config> configs :
       {ListConfigs(port, options.entries), HeldConfigs(port, options.messages)}) {
    for (Config& config : configs) {
      if (config.name != options.one) continue;
      // The time of the work alone goes to standard output, for Versus.
      const Clock::time_point start = Clock::now();
      const double cpu_start = CpuSeconds();
      result = config.work() == config.items ? 0 : 1;
      const double cpu = CpuSeconds() - cpu_start;
      std::printf("%.9f %.9f\n", std::chrono::duration<double>(Clock::now() - start).count(), cpu);
    }
  }
  RemoveListFiles();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.self = fs::canonical("/proc/self/exe").string();
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s GATEWAY_EXE [--delay MS] [--entries N] [--messages N] "
                 "[--rounds R] [--part all|list,held,memory,emulator] [--memory-entries N] "
                 "[--memory-delay MS] [--memory-connections K] [--calls N] [--window-calls N] "
                 "[--emulator-cases CASES] [--versus OTHER_BENCH]\n",
                 argv[0]);
    return 2;
  }
  options.gateway = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--delay") options.delay_ms = std::stoi(value);
    if (name == "--entries") options.entries = std::stoul(value);
    if (name == "--messages") options.messages = std::stoul(value);
    if (name == "--rounds") options.rounds = std::stoi(value);
    if (name == "--part") options.part = value;
    if (name == "--memory-entries") options.memory_entries = std::stoul(value);
    if (name == "--memory-delay") options.memory_delay_ms = std::stoi(value);
    if (name == "--memory-connections") options.memory_connections = std::stoul(value);
    if (name == "--one") options.one = value;
    if (name == "--port") options.port = std::stoi(value);
    if (name == "--versus") options.versus = fs::canonical(value).string();
    if (name == "--cases") options.cases = value;
    if (name == "--emulator-cases") options.emulator_cases = value;
    if (name == "--calls") options.race_calls = std::stol(value);
    if (name == "--window-calls") options.race_window_calls = std::stol(value);
  }
  if (!options.one.empty()) return RunOne(options);
  if (!options.versus.empty()) return Versus(options);

  bool ok = true;
  if (options.runs("list") || options.runs("held")) {
    std::printf("emulator delay %d ms; %d rounds, interleaved; median and range; load average %s\n",
                options.delay_ms, options.rounds, LoadAverage().c_str());
    const Emulator emulator(options.gateway, options.delay_ms);
    if (options.runs("list")) {
      std::vector<Config> list = ListConfigs(emulator.port(), options.entries);
      ok = RunRounds(options, emulator.port(), list) && ok;
      const std::string title =
          std::string("list send, ") + std::to_string(options.entries) + " recipients";
      if (ok) Report(title.c_str(), list, 1, 0);
    }
    if (options.runs("held")) {
      std::vector<Config> held = HeldConfigs(emulator.port(), options.messages);
      ok = RunRounds(options, emulator.port(), held) && ok;
      const std::string title =
          std::string("held sequence, ") + std::to_string(options.messages) + " messages";
      if (ok) Report(title.c_str(), held, 1, 0);
    }
  }
  if (ok && options.runs("emulator")) EmulatorPart(options);
  if (options.runs("memory")) Memory(options);
  RemoveListFiles();
  return ok ? 0 : 1;
}
