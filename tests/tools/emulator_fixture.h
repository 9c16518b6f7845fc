// The gateway emulator started in-process on an ephemeral loopback port, with the
// library's own transport aimed at it, and every request it handled at hand.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"
#include "test_environment.h"

namespace brevio::testing {

// Keeps what the emulator reported, in the order it was handled.
class CollectingObserver : public gateway::RequestObserver {
 public:
  void Handled(const gateway::HandledRequest& handled) override;
  void Answered(const gateway::HandledRequest& handled) override;
  std::vector<gateway::HandledRequest> handled() const;
  // As answered, with what went out of each reply, in the order of the answers.
  std::vector<gateway::HandledRequest> answered() const;
  // Waits until n requests have been answered (each once its reply went out or
  // was given up).
  void WaitForAnswered(std::size_t n) const;
  std::vector<std::string> json_lines() const;
  std::vector<std::string> console_lines() const;
  // Waits until n requests have been handled (each is reported before its reply).
  void WaitForHandled(std::size_t n) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<gateway::HandledRequest> handled_;
  std::vector<gateway::HandledRequest> answered_;
};

// 2026-12-22T01:20:30.000Z, the time stamp of every journal line in these tests.
std::chrono::system_clock::time_point FixedUtc();
inline constexpr char kFixedUtcText[] = "2026-12-22T01:20:30.000Z";

// Options that listen on 127.0.0.1 with a free port and nothing else set.
gateway::EmulatorOptions LoopbackOptions();

class RunningEmulator {
 public:
  explicit RunningEmulator(gateway::EmulatorOptions options = LoopbackOptions());
  ~RunningEmulator();

  std::uint16_t port() const { return emulator_->listening().at(0).port; }
  // Settings of the library aimed at the first listening endpoint on both hosts.
  transport::CoreSettings settings() const;
  const TestEnvironment& env() const { return env_; }
  gateway::Emulator& emulator() { return *emulator_; }
  const CollectingObserver& observer() const { return observer_; }
  std::vector<gateway::HandledRequest> handled() const { return observer_.handled(); }

 private:
  TestEnvironment env_;
  CollectingObserver observer_;
  std::unique_ptr<gateway::Emulator> emulator_;
  std::string host_;
};

// 김철수 and 안녕하세요 in code page 949.
inline constexpr char kKoreanName[] = "\xB1\xE8\xC3\xB6\xBC\xF6";
inline constexpr char kKoreanHello[] = "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4";

// kim01 / s3cret / C001 to 010-dest_middle-5678, to 김철수, 안녕하세요, sent at
// once, member number 7.
records::MessageFields KoreanMessage(const char* dest_middle = "1234");

// The accounts most tests log in with: kim01 / s3cret, credit 3, cash 50000.
gateway::AccountBook SampleAccounts();
inline constexpr char kSampleAccounts[] =
    "# user_id password login_text number credit cash\n"
    "kim01 s3cret \"Kim Trading\" 02-555-0101 3 50000\n"
    "lee02 hunter2 \xEC\x9D\xB4\xEB\xAC\xB4\xEC\x97\xAD 031-777-8888 0 10\n";

}  // namespace brevio::testing
