// Any bytes as the gateway's replies to every export: the input is played through
// the socket platform seam (fuzzed_gateway.h) to all thirteen exports in turn, and
// every result stays one the export documents, every out-buffer of the size brevio.h
// promises is written only within it, and every socket and socket-library start-up
// a call takes is given back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "brevio.h"
#include "fuzz_target.h"
#include "fuzzed_gateway.h"
#include "guarded_buffer.h"
#include "transport/core_settings.h"

namespace {

namespace fs = std::filesystem;
using brevio::fuzzing::FuzzedGateway;
using brevio::fuzzing::GuardedBuffer;

constexpr char kUnwritten = 'u';

#if defined(_WIN32)
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

const FuzzedGateway* active = nullptr;

std::tm FixedClock() {
  std::tm now{};
  now.tm_year = 2026 - 1900;
  now.tm_mon = 11;
  now.tm_mday = 22;
  return now;
}

// A scratch folder of this process: the transfer log and a list file of two entries.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("brevio-replies-fuzz-" + std::to_string(getpid()));
  std::string log_dir;
  std::string list;
  fs::path log_file = dir / "20261222.LOG";
  std::FILE* errors = nullptr;

  Scratch() {
    fs::create_directories(dir);
    log_dir = dir.string() + static_cast<char>(fs::path::preferred_separator);
    list = (dir / "list.txt").string();
    std::ofstream(list, std::ios::binary) << "Kim 010 1234 5678 Hello\tthere\r\n"
                                             "Lee 011 2222 3333 World\n";
    // Where the system lets us, the day's log is the null device: every line is
    // formatted and written, and nothing piles up over millions of runs.
    std::error_code no_link;
    fs::remove(log_file, no_link);
    fs::create_symlink(kNullDevice, log_file, no_link);
    errors = std::fopen(kNullDevice, "w");
  }
  ~Scratch() {
    if (errors != nullptr) std::fclose(errors);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

bool IsStatusByte(std::int32_t result) { return result >= -128 && result <= 127; }

bool IsListResult(std::int32_t result) {
  // Connections and sends always pass here: only a failed receive stops a list.
  return result == BREVIO_OK || result == BREVIO_RECEIVE_FAILED;
}

void HeldCalls() {
  GuardedBuffer<std::int32_t> connection(1, -7);
  FUZZ_CHECK(SMSConnect(connection.get()) == BREVIO_CONNECT_DONE);
  FUZZ_CHECK(connection.Intact() && *connection.get() != BREVIO_NO_CONNECTION);
  const std::int32_t held = *connection.get();

  // (seq_count, seq_no): the full form opening a sequence of two, the short form
  // that ends it with a closing record; the same for a sequence of one.
  const std::int32_t sequence[][2] = {{2, 1}, {2, 2}, {1, 1}, {3, 2}};
  for (const auto& step : sequence) {
    for (const auto send : {&SMSSend, &SMSSendSecret}) {
      GuardedBuffer<std::int32_t> value1(1), value2(1);
      const std::int32_t result =
          send(held, step[0], step[1], 7, "kim01", "secret", "C001", "extra", "010", "1234", "5678",
               "Kim", "02", "555", "0101", "Hello", "20261224", "0930", value1.get(), value2.get());
      FUZZ_CHECK(IsStatusByte(result));
      FUZZ_CHECK(value1.Intact() && value2.Intact());
    }
  }
  FUZZ_CHECK(SMSClose(held) == BREVIO_CLOSE_DONE);
}

void SingleSends() {
  FUZZ_CHECK(IsStatusByte(SMSUnitSend("kim01", "secret", "C001", "extra", "02", "555", "0101",
                                      "Kim", "010", "1234", "5678", "Hello", "00000000", "", 7)));
  FUZZ_CHECK(
      IsStatusByte(SMSUnitSendSecret("kim01", "secret", "C001", "extra", "02", "555", "0101", "Kim",
                                     "010", "1234", "5678", "Hello", "20261224", "0930", 7)));
  FUZZ_CHECK(IsStatusByte(URLUnitSend("kim01", "secret", "C001", "extra", "02", "555", "0101",
                                      "Kim", "010", "1234", "5678", "Hello", "00000000", "", 7,
                                      "http://example.kr/a")));
}

void ListSends(const char* list) {
  for (const auto send : {&SMSBatchSend, &SMSBatchSendEx, &SMSBatchSendSecret}) {
    FUZZ_CHECK(IsListResult(
        send("kim01", "secret", "C001", "extra", "02", "555", "0101", list, "00000000", "", 100)));
  }
  FUZZ_CHECK(IsListResult(URLBatchSend("kim01", "secret", "C001", "extra", "02", "555", "0101",
                                       list, "20261224", "0930", 200, "http://example.kr/b")));
}

void AccountQueries() {
  GuardedBuffer<char> text(BREVIO_LOGIN_TEXT_SIZE, kUnwritten);
  GuardedBuffer<char> no1(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten),
      no2(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten), no3(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten);
  GuardedBuffer<std::int32_t> value1(1), value2(1);
  FUZZ_CHECK(IsStatusByte(UserLogin("kim01", "a password of more than sixteen bytes", text.get(),
                                    no1.get(), no2.get(), no3.get(), value1.get(), value2.get())));
  FUZZ_CHECK(text.HoldsTextOrNothing(kUnwritten) && no1.HoldsTextOrNothing(kUnwritten) &&
             no2.HoldsTextOrNothing(kUnwritten) && no3.HoldsTextOrNothing(kUnwritten));
  FUZZ_CHECK(value1.Intact() && value2.Intact());

  GuardedBuffer<std::int32_t> cash1(1), cash2(1);
  FUZZ_CHECK(IsStatusByte(UserCashCheck("kim01", "C001", 3, cash1.get(), cash2.get())));
  FUZZ_CHECK(cash1.Intact() && cash2.Intact());
}

}  // namespace

namespace brevio::transport {

// The exports take their settings from here: the fuzzed gateway, a scratch log.
CoreSettings BuiltinSettings() {
  const Scratch& scratch = TheScratch();
  CoreSettings settings;
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.2";
  settings.port = 8080;
  settings.log_dir = scratch.log_dir.c_str();
  settings.held_timeout_ms = 100;
  settings.direct_timeout_ms = 100;
  settings.sockets = active;
  settings.failure_reports = scratch.errors;
  settings.local_time = &FixedClock;
  return settings;
}

}  // namespace brevio::transport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = TheScratch();
  const FuzzedGateway gateway({data, size});
  active = &gateway;
  HeldCalls();
  SingleSends();
  ListSends(scratch.list.c_str());
  AccountQueries();
  active = nullptr;
  FUZZ_CHECK(gateway.open_sockets() == 0);
  FUZZ_CHECK(gateway.started() == 0);
  if (!fs::is_symlink(scratch.log_file)) {
    std::error_code ignored;
    fs::remove(scratch.log_file, ignored);
  }
  return 0;
}
