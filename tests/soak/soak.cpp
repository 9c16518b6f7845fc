// The faulted soak: tens of thousands of calls through all thirteen exports of a
// library build with short time limits, from several threads at once, against the
// scripted gateway meeting every call with a fault drawn from a seed (a reply in
// pieces, late, short, spoilt or never sent, a close, a reset, a status byte of any
// value) and, round by round, with a gateway host or both of them down. After the
// run it checks that every result was one the README documents for that export and
// fault, that the process holds no more descriptors than before, that its memory
// stayed flat, that the transfer log has every line whole and as many lines as the
// calls owed it, and that the error stream has one documented message per failed
// direct exchange.
//
//   brevio_soak [--calls N] [--seed S] [--threads T] [--any-memory]
//
// BREVIO_SOAK_CALLS sets the count too (the option wins); the default is 20000.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error_stream.h"
#include "fault_plan.h"
#include "log_lines.h"
#include "process_usage.h"
#include "scripted_gateway.h"
#include "soak_calls.h"

namespace {

namespace fs = std::filesystem;
using namespace brevio::soak;
using brevio::testing::Script;

constexpr std::int64_t kDefaultCalls = 20000;
constexpr std::int64_t kCallsPerThreadRound = 50;
// Memory may grow this much after the first tenth of the run, and no more.
constexpr std::size_t kResidentGrowthLimit = 1u << 20;

struct Options {
  std::int64_t calls = kDefaultCalls;
  std::uint32_t seed = 20261224;
  int threads = 32;
  // A sanitizer's own memory (shadow, quarantine) grows as it likes.
  bool check_memory = true;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  if (const char* calls = std::getenv("BREVIO_SOAK_CALLS")) options.calls = std::atoll(calls);
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--any-memory") {
      options.check_memory = false;
      continue;
    }
    if (i + 1 == argc) return false;
    const long long value = std::atoll(argv[++i]);
    if (name == "--calls") {
      options.calls = value;
    } else if (name == "--seed") {
      options.seed = static_cast<std::uint32_t>(value);
    } else if (name == "--threads") {
      options.threads = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return options.calls > 0 && options.threads > 0;
}

ListFiles WriteLists(const fs::path& dir) {
  fs::create_directories(dir);
  static const char* const kEntries[] = {"Kim 010 1234 5678 Hello\tthere\n",
                                         "Lee 011 2222 3333 Good morning\r\n",
                                         "Park 016 4444 5555 Bye\n"};
  ListFiles lists;
  for (std::size_t n = 1; n <= 3; ++n) {
    const fs::path path = dir / ("list" + std::to_string(n) + ".txt");
    std::ofstream file(path, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) file << kEntries[i];
    lists.by_entries.push_back(path.string());
  }
  lists.missing = (dir / "no-such-list.txt").string();
  return lists;
}

// Most rounds have both hosts up; some the primary down, some both.
Hosts DrawHosts(std::mt19937& random, bool first) {
  if (first) return Hosts::both;
  const int draw = std::uniform_int_distribution<int>(0, 9)(random);
  return draw < 8 ? Hosts::both : draw == 8 ? Hosts::secondary_only : Hosts::none;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: brevio_soak [--calls N] [--seed S] [--threads T] [--any-memory]\n");
    return 2;
  }
  // glibc gives threads that meet in malloc arenas of their own, up to eight per
  // core, and never hands them back: over thousands of short-lived threads that
  // alone grows the resident size. Two arenas keep it to what the calls hold.
  mallopt(M_ARENA_MAX, 2);
  const fs::path log_dir = BREVIO_SOAK_LOG_DIR;
  ClearLog(log_dir);
  const ListFiles lists = WriteLists(log_dir / "lists");

  PlanBook plans;
  Tally tally;
  std::vector<SoakCalls> callers;
  for (int i = 0; i < options.threads; ++i) {
    callers.emplace_back(plans, tally, lists, options.seed * 7919u + static_cast<std::uint32_t>(i));
  }
  std::mt19937 rounds(options.seed);
  const std::size_t descriptors_before = OpenDescriptors();
  const fs::path errors_file = log_dir / "errors.txt";
  CapturedErrorStream errors(errors_file);
  std::optional<std::size_t> resident_warm;
  const auto started = std::chrono::steady_clock::now();

  try {
    for (int round = 0; tally.calls < options.calls; ++round) {
      const Hosts hosts = DrawHosts(rounds, round == 0);
      std::optional<brevio::testing::ScriptedGateway> primary, secondary;
      if (hosts == Hosts::both) {
        primary.emplace(std::vector<Script>{GatewayScript(plans)}, "127.0.0.1",
                        BREVIO_TEST_GATEWAY_PORT);
      }
      if (hosts != Hosts::none) {
        secondary.emplace(std::vector<Script>{GatewayScript(plans)}, "127.0.0.2",
                          BREVIO_TEST_GATEWAY_PORT);
      }
      const std::int64_t left = options.calls - tally.calls;
      const std::int64_t each =
          std::min(kCallsPerThreadRound, (left + options.threads - 1) / options.threads);
      std::vector<std::thread> threads;
      for (SoakCalls& caller : callers) {
        threads.emplace_back([&caller, each, hosts] { caller.Run(each, hosts); });
      }
      for (std::thread& thread : threads) thread.join();
      primary.reset();
      secondary.reset();
      if (!resident_warm && tally.calls >= options.calls / 10) resident_warm = ResidentBytes();
    }
  } catch (const std::exception& error) {
    errors.Restore();
    std::fprintf(stderr, "soak: %s\n", error.what());
    return 1;
  }
  errors.Restore();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t descriptors_after = OpenDescriptors();
  const std::size_t resident_end = ResidentBytes();
  const LogReading log = ReadLogLines(log_dir);
  const ErrorReading error_lines = ReadErrorLines(errors_file);

  std::printf("%lld calls on %d threads in %.1f s (seed %u)\n",
              static_cast<long long>(tally.calls.load()), options.threads, seconds, options.seed);
  std::printf("results not as documented: %lld\n", static_cast<long long>(tally.mismatches.load()));
  for (const std::string& example : tally.examples()) std::printf("  %s\n", example.c_str());
  std::printf("requests without a plan: %zu\n", plans.unplanned());
  std::printf("descriptors: %zu before, %zu after\n", descriptors_before, descriptors_after);
  std::printf("resident memory: %.1f MiB after the first tenth, %.1f MiB at the end\n",
              static_cast<double>(*resident_warm) / (1 << 20),
              static_cast<double>(resident_end) / (1 << 20));
  std::printf("log lines: %zu, owed %lld, not whole %zu\n", log.lines,
              static_cast<long long>(tally.log_lines.load()), log.torn.size());
  for (const std::string& line : log.torn) std::printf("  torn: %s\n", line.c_str());
  std::printf("error-stream messages: %zu, owed %lld, not documented %zu\n", error_lines.lines,
              static_cast<long long>(tally.error_lines.load()), error_lines.unexpected.size());
  for (const std::string& line : error_lines.unexpected) std::printf("  %s\n", line.c_str());

  const bool passed =
      tally.mismatches == 0 && plans.unplanned() == 0 && descriptors_after == descriptors_before &&
      (!options.check_memory || resident_end <= *resident_warm + kResidentGrowthLimit) &&
      static_cast<std::int64_t>(log.lines) == tally.log_lines && log.torn.empty() &&
      static_cast<std::int64_t>(error_lines.lines) == tally.error_lines &&
      error_lines.unexpected.empty();
  std::printf("%s\n", passed ? "soak passed" : "soak FAILED");
  return passed ? 0 : 1;
}
