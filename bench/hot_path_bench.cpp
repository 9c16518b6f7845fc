// The library's hot paths against the raw client of raw_client.h, over the same
// loopback gateway (bench_gateway.h) in the same run:
//   held sequence  SMSSend sequences of 100 messages on one held connection, log on
//   SMSUnitSend    one message over a connection of its own, log on
//   SMSUnitSendSecret, UserCashCheck   one record by the direct exchange
//   SMSBatchSend   a list of 100 entries, log on, counted per entry
// Each round times every case in blocks, library and raw client in turn; the
// ratio of a round is raw time / library time, so 1.0 is the raw client's speed
// and more is faster. The table gives the median and the range of the ratios over
// the rounds, and the system calls per message or entry of each side, counted by
// strace in a pass of its own after the rounds (left out without strace).
//
//   hot_path_bench [--rounds N] [--pin CPU]   --pin puts the client and the gateway
//                                             on that one CPU
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/user_cash_check.h"
#include "bench_gateway.h"
#include "raw_client.h"
#include "records/account_records.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "rounds.h"
#include "sample_fields.h"
#include "send/batch_send.h"
#include "send/held_send.h"
#include "send/list_file_reader.h"
#include "send/unit_send.h"
#include "syscall_count.h"
#include "transport/core_settings.h"
#include "transport/held_session.h"

namespace {

namespace fs = std::filesystem;
using namespace brevio;
using Clock = std::chrono::steady_clock;

constexpr char kHost[] = "127.0.0.1";
constexpr int kListEntries = 100;

// The shared sample, with the member number the raw client's log lines show.
records::MessageFields Fields() {
  records::MessageFields fields = bench::SampleFields();
  fields.member_no = 7;
  return fields;
}

// Everything both sides share: the gateway's port, a log directory each and the
// list file.
struct Bench {
  explicit Bench(std::uint16_t gateway_port)
      : port(gateway_port),
        dir(fs::temp_directory_path() / ("brevio-hot-path-" + std::to_string(getpid()))) {
    fs::create_directories(dir / "library-log");
    fs::create_directories(dir / "raw-log");
    library_log = (dir / "library-log").string() + "/";
    raw_log = (dir / "raw-log").string() + "/";
    list = (dir / "list.txt").string();
    std::FILE* file = std::fopen(list.c_str(), "wb");
    for (int i = 0; i < kListEntries; ++i) {
      std::fprintf(file, "Recipient%03d 010 %04d 5678 Your parcel arrives today.\r\n", i, i);
    }
    std::fclose(file);

    settings.primary_host = kHost;
    settings.secondary_host = kHost;
    settings.port = port;
    settings.log_dir = library_log.c_str();
    settings.held_timeout_ms = 20000;
    settings.direct_timeout_ms = 20000;
    settings.record_deadline_ms = 60000;
    settings.sockets = &transport::SystemSockets();
    settings.failure_reports = stderr;
    settings.local_time = &transport::SystemLocalTime;
  }
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::uint16_t port;
  fs::path dir;
  std::string library_log, raw_log, list;
  transport::CoreSettings settings;
};

bool LibraryHeld(const Bench& b) {
  std::int32_t connection = -1;
  transport::OpenHeldConnection(b.settings, connection);
  bool ok = connection >= 0;
  const records::MessageFields fields = Fields();
  for (std::int32_t seq_no = 1; ok && seq_no <= bench::kSequenceLength; ++seq_no) {
    send::ReplyValues values;
    ok = send::SendOverConnection(b.settings, connection, bench::kSequenceLength, seq_no, fields,
                                  send::Content::plain, values) == BREVIO_OK;
  }
  transport::CloseHeldConnection(b.settings, connection);
  return ok;
}

bool RawHeld(const Bench& b) {
  sockaddr_in address;
  if (!bench::RawParse(kHost, b.port, address)) return false;
  const int fd = bench::RawHeldConnect(address);
  if (fd < 0) return false;
  const records::MessageFields fields = Fields();
  records::GatewayRecord full = records::BuildHeldRecord(fields, bench::kSequenceLength);
  bool ok = bench::RawExchange(fd, full);
  if (ok)
    bench::RawLogLine(b.raw_log.c_str(), "nRet=[%d] CALL=[%s%s%s] \r\n", 1, "010", "1234", "5678");
  for (int i = 2; ok && i <= bench::kSequenceLength; ++i) {
    records::ShortRecord record = records::BuildShortRecord(fields);
    ok = bench::RawExchange(fd, record);
    bench::RawLogLine(b.raw_log.c_str(), "nRet=[%d] CALL=[%s%s%s] \r\n", 1, "010", "1234", "5678");
  }
  ok = ok && bench::ReceiveRecord(fd, full);
  bench::RawHeldClose(fd);
  return ok;
}

bool LibraryUnit(const Bench& b) { return send::UnitSend(b.settings, Fields()) == BREVIO_OK; }

bool RawUnit(const Bench& b) {
  sockaddr_in address;
  records::GatewayRecord record = records::BuildUnitRecord(Fields());
  bool ok = bench::RawParse(kHost, b.port, address);
  const int fd = ok ? bench::RawHeldConnect(address) : -1;
  ok = fd >= 0 && bench::RawExchange(fd, record);
  if (fd >= 0) bench::RawHeldClose(fd);
  bench::RawLogLine(b.raw_log.c_str(), "[SMS] nMember=[%ld] CALL=[%s%s%s] nRet=[%d] \r\n", 7L,
                    "010", "1234", "5678", 1);
  return ok;
}

bool LibrarySecret(const Bench& b) {
  return send::UnitSendSecret(b.settings, Fields()) == BREVIO_OK;
}

bool LibraryCash(const Bench& b) {
  std::optional<records::ReplyValues> balance;
  return account::UserCashCheck(b.settings, "bench01", "C001", 1, balance) == BREVIO_OK;
}

bool RawDirect(const Bench& b, records::GatewayRecord record) {
  sockaddr_in address;
  int protocol = 0;
  return bench::RawResolve(kHost, b.port, address) && bench::RawTcpProtocol(protocol) &&
         bench::RawDirectExchange(address, protocol, record);
}
bool RawSecret(const Bench& b) { return RawDirect(b, records::BuildSecretRecord(Fields())); }
bool RawCash(const Bench& b) { return RawDirect(b, records::BuildCashQuery("bench01", "C001", 1)); }

bool LibraryBatch(const Bench& b) {
  return send::BatchSend(b.settings, b.list.c_str(), Fields()) == BREVIO_OK;
}

bool RawBatch(const Bench& b) {
  sockaddr_in address;
  int protocol = 0;
  send::ListFileReader list(b.list.c_str());
  if (!list.is_open() || !bench::RawResolve(kHost, b.port, address) ||
      !bench::RawTcpProtocol(protocol)) {
    return false;
  }
  const send::MessageRule rule = send::ListKindOf(b.settings, send::ListVariant::plain, "").message;
  records::MessageFields fields = Fields();
  send::ListEntry entry;
  int sent = 0;
  for (; list.ReadEntry(entry, rule); ++sent) {
    fields.dest = {entry.dest_no1.c_str(), entry.dest_no2.c_str(), entry.dest_no3.c_str()};
    fields.dest_name = entry.dest_name.c_str();
    fields.message = entry.message.c_str();
    records::GatewayRecord record = records::BuildBatchRecord(fields);
    ++fields.member_no;
    if (!bench::RawDirectExchange(address, protocol, record)) return false;
    bench::RawLogLine(b.raw_log.c_str(), "[\xC0\xFC\xBC\xDB\xBC\xBA\xB0\xF8] %s %s-%s-%s \r\n",
                      fields.dest_name, fields.dest.first, fields.dest.second, fields.dest.third);
  }
  list.Close();
  return sent == kListEntries && !list.failed();
}

struct Case {
  const char* name;
  int units_per_call;  // messages or entries one call carries
  int block_calls;     // calls in a block of one side
  int blocks;          // blocks of each side per round, library and raw in turn
  bool (*library)(const Bench&);
  bool (*raw)(const Bench&);
};

const Case kCases[] = {
    {"held", bench::kSequenceLength, 1, 20, &LibraryHeld, &RawHeld},
    {"unit", 1, 10, 200, &LibraryUnit, &RawUnit},
    {"secret", 1, 10, 200, &LibrarySecret, &RawSecret},
    {"cash", 1, 10, 200, &LibraryCash, &RawCash},
    {"batch", kListEntries, 1, 20, &LibraryBatch, &RawBatch},
};

const char* Title(const Case& c) {
  if (std::strcmp(c.name, "held") == 0) return "held `SMSSend` sequences, log on (per message)";
  if (std::strcmp(c.name, "unit") == 0) return "`SMSUnitSend`, log on";
  if (std::strcmp(c.name, "secret") == 0) return "`SMSUnitSendSecret`";
  if (std::strcmp(c.name, "cash") == 0) return "`UserCashCheck`";
  return "`SMSBatchSend`, log on (per entry)";
}

// Seconds for calls calls of one side, or a negative value when one failed.
double Time(const Bench& b, bool (*side)(const Bench&), int calls) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!side(b)) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int RunRounds(int rounds, int cpu) {
  bench::PinToCpu(cpu);
  const bench::GatewayProcess gateway(cpu);
  const Bench b(gateway.port());
  struct Result {
    std::vector<double> ratios;
    double units = 0, library_s = 0, raw_s = 0;
    std::string library_calls = "not counted", raw_calls = "not counted";
  };
  std::vector<Result> results(std::size(kCases));
  // One untimed call of each side first: caches, the log files and the gateway warm.
  for (const Case& c : kCases) {
    if (Time(b, c.library, 1) < 0 || Time(b, c.raw, 1) < 0) {
      std::fprintf(stderr, "%s failed\n", c.name);
      return 1;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const Case& c = kCases[i];
      // The round's calls go in short blocks, library and raw in turn, so that both
      // sides meet the same load on the machine.
      const int calls = c.block_calls;
      double library = 0, raw = 0;
      for (int block = 0; block < c.blocks; ++block) {
        double library_block, raw_block;
        if ((round + block) % 2 == 0) {
          library_block = Time(b, c.library, calls);
          raw_block = Time(b, c.raw, calls);
        } else {
          raw_block = Time(b, c.raw, calls);
          library_block = Time(b, c.library, calls);
        }
        if (library_block < 0 || raw_block < 0) {
          std::fprintf(stderr, "%s failed in round %d\n", c.name, round + 1);
          return 1;
        }
        library += library_block;
        raw += raw_block;
      }
      Result& r = results[i];
      r.ratios.push_back(raw / library);
      r.library_s += library;
      r.raw_s += raw;
      r.units += double{1} * calls * c.blocks * c.units_per_call;
    }
  }
  // Calls per message or entry, each side in a traced stretch of its own.
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const int calls = std::max(1, c.block_calls * c.blocks / 10);
    const double units = double{1} * calls * c.units_per_call;
    const auto counted = [&](bool (*side)(const Bench&)) {
      bench::SyscallCount count(getpid());
      if (!count.active()) return std::string("not counted");
      Time(b, side, calls);
      const std::map<std::string, long> found = count.Finish();
      const auto total = found.find("total");
      char text[32];
      std::snprintf(text, sizeof text, "%.1f",
                    total == found.end() ? 0.0 : static_cast<double>(total->second) / units);
      return std::string(text);
    };
    results[i].library_calls = counted(c.library);
    results[i].raw_calls = counted(c.raw);
  }

  std::printf(
      "%d interleaved rounds, %s\n\n", rounds,
      cpu >= 0 ? ("client and gateway pinned to CPU " + std::to_string(cpu)).c_str() : "unpinned");
  std::printf(
      "| case | library / raw, median [range] | library per s | raw per s | system calls, "
      "library / raw |\n");
  std::printf("|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Result& r = results[i];
    const bench::Spread spread = bench::SpreadOf(r.ratios);
    std::printf("| %s | %.3f [%.3f..%.3f] | %.0f | %.0f | %s / %s |\n", Title(kCases[i]),
                spread.median, spread.low, spread.high, r.units / r.library_s, r.units / r.raw_s,
                r.library_calls.c_str(), r.raw_calls.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  int cpu = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--pin" && i + 1 < argc) {
      cpu = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--pin CPU]\n", argv[0]);
      return 2;
    }
  }
  return RunRounds(rounds, cpu);
}
