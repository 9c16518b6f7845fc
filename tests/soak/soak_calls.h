// One calling thread of the soak: draws an export and a fault per call, plans the
// fault for the gateway, makes the call through brevio.h and checks its result,
// its out-parameters and the log lines it owes against what is documented.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "expected_results.h"
#include "fault_plan.h"

namespace brevio::soak {

// What all threads found, summed.
class Tally {
 public:
  std::atomic<std::int64_t> calls{0};
  std::atomic<std::int64_t> log_lines{0};    // the lines the calls owe the transfer log
  std::atomic<std::int64_t> error_lines{0};  // and the error stream
  std::atomic<std::int64_t> mismatches{0};
  std::atomic<std::int32_t> next_number{1000};  // call numbers, never reused

  // Keeps the first few mismatches for the report.
  void Mismatch(std::string what);
  std::vector<std::string> examples() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> examples_;
};

// List files of one, two and three entries, and a name that is no file.
struct ListFiles {
  std::vector<std::string> by_entries;  // [n - 1]: n entries
  std::string missing;
};

class SoakCalls {
 public:
  SoakCalls(PlanBook& plans, Tally& tally, const ListFiles& lists, std::uint32_t seed)
      : plans_(plans), tally_(tally), lists_(lists), random_(seed) {}

  // Makes calls until at least count of them are done, with these hosts listening.
  void Run(std::int64_t count, Hosts hosts);

 private:
  void HeldSequence();
  void SingleSend(bool url);
  void SecretSingleSend();
  void ListSend(int which);
  void Login();
  void CashCheck();

  // A plan for the next call number, or for a range of them (list entries).
  std::int32_t Plan(std::size_t record_size, CallPlan& plan, bool held = false,
                    bool closing = false);
  void Check(const char* export_name, std::int32_t number, const CallPlan& plan,
             std::int32_t result, const std::set<std::int32_t>& expected);
  void Check(const char* export_name, bool condition, const std::string& what);
  bool Chance(int one_in);
  // The direct exchange writes one message for a failed connection or receive.
  void OweErrorLine(const CallPlan& plan);

  PlanBook& plans_;
  Tally& tally_;
  const ListFiles& lists_;
  std::mt19937 random_;
  Hosts hosts_ = Hosts::both;
  std::int64_t made_ = 0;
};

}  // namespace brevio::soak
