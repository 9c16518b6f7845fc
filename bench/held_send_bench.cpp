// Sends over a held connection and single sends, against the gateway emulator
// in-process on loopback, each as a ratio to the same bytes moved with raw sockets
// against the same emulator in the same run:
//  - a sequence of N messages on one connection: the full form, N-1 short forms,
//    and the closing record;
//  - single sends, each on a connection of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "emulator.h"
#include "raw_socket.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "sample_fields.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "transport/core_settings.h"
#include "transport/held_session.h"

namespace {

using brevio::bench::RawConnect;
using brevio::bench::RawExchange;
using brevio::bench::ReceiveRecord;
using Clock = std::chrono::steady_clock;

// Gives the emulator the observer its constructor takes while doing nothing per request, so
// observing adds next to nothing to either side's time.
class Ignore : public brevio::gateway::RequestObserver {
 public:
  void Handled(const brevio::gateway::HandledRequest&) override {}
};

// The emulator on a free loopback port, for the whole benchmark run.
class LoopbackEmulator {
 public:
  // observer_ is declared before emulator_, so it is already built when it is passed here, and it
  // is destroyed after the emulator.
  LoopbackEmulator() : emulator_(Options(), observer_) {
    std::string error;
    if (!emulator_.Start(error)) {
      std::fprintf(stderr, "emulator: %s\n", error.c_str());
      std::exit(1);
    }
  }
  // Options() asks for port 0, so the real port is known only once Start has succeeded; front() is
  // the one address pushed there.
  std::uint16_t port() const { return emulator_.listening().front().port; }

 private:
  static brevio::gateway::EmulatorOptions Options() {
    brevio::gateway::EmulatorOptions options;
    options.listen.push_back({"127.0.0.1", 0});
    return options;
  }
  Ignore observer_;
  brevio::gateway::Emulator emulator_;
};

// The emulator starts on the first call and later calls return the same one, so both benchmarks
// and all their iterations talk to a single instance.
LoopbackEmulator& TheEmulator() {
  static LoopbackEmulator emulator;
  return emulator;
}

brevio::transport::CoreSettings SettingsFor(std::uint16_t port) {
  brevio::transport::CoreSettings settings;
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.1";
  settings.port = port;
  settings.log_dir = "/nonexistent/brevio-bench/";  // the log is left out: transport only
  settings.held_timeout_ms = 20000;
  settings.direct_timeout_ms = 20000;
  settings.sockets = &brevio::transport::SystemSockets();
  settings.failure_reports = stderr;
  settings.local_time = &brevio::transport::SystemLocalTime;
  return settings;
}

// The baseline of a sequence: the same records built once, moved with raw calls.
bool RawSequence(std::uint16_t port, std::int32_t count) {
  const int fd = RawConnect(port);
  if (fd < 0) return false;
  const brevio::records::GatewayRecord full =
      brevio::records::BuildHeldRecord(brevio::bench::SampleFields(), count);
  const brevio::records::ShortRecord short_form =
      brevio::records::BuildShortRecord(brevio::bench::SampleFields());
  // Kept apart from full because the same storage later takes the closing record.
  brevio::records::GatewayRecord buffer = full;
  bool ok = RawExchange(fd, buffer);
  // The full form was message 1, so the loop starts at 2: a count of 1000 sends 999 short forms.
  // The first failed exchange ends it.
  for (std::int32_t i = 2; ok && i <= count; ++i) {
    // A fresh copy per message, so that each request starts from the same bytes whatever the
    // exchange leaves in record.
    brevio::records::ShortRecord record = short_form;
    ok = RawExchange(fd, record);
  }
  // Read only when every exchange succeeded; it follows the reply to the last message and has no
  // request of its own.
  ok = ok && ReceiveRecord(fd, buffer);  // the closing record
  close(fd);
  return ok;
}

// The library's side of the same sequence. It passes the fields, not a finished record, with each
// seq_no from 1 to count, and the first result other than 1 ends the loop.
bool LibrarySequence(const brevio::transport::CoreSettings& settings, std::int32_t count) {
  // Stays negative unless the open call stores a connection, which is how failure is detected
  // below.
  std::int32_t connection = -1;
  brevio::transport::OpenHeldConnection(settings, connection);
  bool ok = connection >= 0;
  const brevio::records::MessageFields fields = brevio::bench::SampleFields();
  for (std::int32_t seq_no = 1; ok && seq_no <= count; ++seq_no) {
    brevio::send::ReplyValues values;
    ok = brevio::send::SendOverConnection(settings, connection, count, seq_no, fields,
                                          brevio::send::Content::plain, values) == 1;
  }
  brevio::transport::CloseHeldConnection(settings, connection);
  return ok;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Each iteration runs one raw and one library sequence back to back, so both sums cover the same
// number of messages under similar load. Connecting and closing count on both sides.
void BM_HeldSequence(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::uint16_t port = TheEmulator().port();
  const brevio::transport::CoreSettings settings = SettingsFor(port);
  double raw = 0, library = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (!RawSequence(port, count)) return state.SkipWithError("raw sequence failed");
    raw += Seconds(Clock::now() - start);
    start = Clock::now();
    if (!LibrarySequence(settings, count)) return state.SkipWithError("library sequence failed");
    const double elapsed = Seconds(Clock::now() - start);
    library += elapsed;
    // Only the library's time is reported as the iteration's; the raw time shows up in the
    // counters alone.
    state.SetIterationTime(elapsed);
  }
  const double messages = static_cast<double>(count) * static_cast<double>(state.iterations());
  state.counters["library_msgs_per_s"] = messages / library;
  state.counters["raw_msgs_per_s"] = messages / raw;
  // Time over time for equal work, so it is a speed ratio: 0.8 s raw against 1.0 s library gives
  // 0.8, and higher means a faster library.
  state.counters["library_to_raw"] = raw / library;
}

void BM_UnitSend(benchmark::State& state) {
  const std::uint16_t port = TheEmulator().port();
  const brevio::transport::CoreSettings settings = SettingsFor(port);
  const brevio::records::MessageFields fields = brevio::bench::SampleFields();
  // Built once outside the timed loops, so the raw side pays only for a copy per send.
  const brevio::records::GatewayRecord request = brevio::records::BuildUnitRecord(fields);
  // One iteration is 200 sends of each side, so the reported time is for the batch: 10 ms would
  // mean 50 us per send.
  constexpr int kBatch = 200;
  double raw = 0, library = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      const int fd = RawConnect(port);
      brevio::records::GatewayRecord record = request;
      const bool ok = fd >= 0 && RawExchange(fd, record);
      // Closed before ok is tested, so a failed exchange does not leave the descriptor open.
      if (fd >= 0) close(fd);
      if (!ok) return state.SkipWithError("raw exchange failed");
    }
    raw += Seconds(Clock::now() - start);
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (brevio::send::UnitSend(settings, fields) != 1) {
        return state.SkipWithError("unit send failed");
      }
    }
    const double elapsed = Seconds(Clock::now() - start);
    library += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double sends = double{kBatch} * static_cast<double>(state.iterations());
  state.counters["library_sends_per_s"] = sends / library;
  state.counters["raw_sends_per_s"] = sends / raw;
  state.counters["library_to_raw"] = raw / library;
}

}  // namespace

// Arg(1000) is the count read through state.range(0). UseManualTime makes the benchmark use the
// SetIterationTime values; without it the raw side's time would be included.
BENCHMARK(BM_HeldSequence)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitSend)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
