/*
 * Runs a gateway emulator inside the test process and collects what it reports. RunningEmulator
 * starts it on construction, hands out client settings that point at it and stops it on
 * destruction. The emulator calls the observer, which stores handled and answered requests in two
 * lists under one mutex. Tests wait until a list has reached the size they need and then take a
 * copy. The remaining functions supply fixed input: a clock, options, a message and accounts.
 */
#include "emulator_fixture.h"

#include <stdexcept>

namespace brevio::testing {

void CollectingObserver::Handled(const gateway::HandledRequest& handled) {
  {
    std::lock_guard lock(mutex_);
    handled_.push_back(handled);
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

void CollectingObserver::Answered(const gateway::HandledRequest& handled) {
  {
    std::lock_guard lock(mutex_);
    answered_.push_back(handled);
  }
  changed_.notify_all();
}

std::vector<gateway::HandledRequest> CollectingObserver::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

void CollectingObserver::WaitForAnswered(std::size_t n) const {
  std::unique_lock lock(mutex_);
  // The size is checked before sleeping, so an answer that came earlier is not missed. There is no
  // time limit.
  changed_.wait(lock, [&] { return answered_.size() >= n; });
}

void CollectingObserver::WaitForHandled(std::size_t n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return handled_.size() >= n; });
}

std::vector<gateway::HandledRequest> CollectingObserver::handled() const {
  std::lock_guard lock(mutex_);
  return handled_;
}

std::vector<std::string> CollectingObserver::json_lines() const {
  std::vector<std::string> lines;
  for (const auto& handled : handled()) lines.push_back(gateway::JsonLine(handled));
  return lines;
}

std::vector<std::string> CollectingObserver::console_lines() const {
  std::vector<std::string> lines;
  for (const auto& handled : handled()) lines.push_back(gateway::ConsoleLine(handled));
  return lines;
}

std::chrono::system_clock::time_point FixedUtc() {
  using namespace std::chrono;
  // A constant time, 01:20:30 UTC, makes output that contains the clock repeatable.
  return sys_days{year{2026} / December / 22} + hours{1} + minutes{20} + seconds{30};
}

gateway::EmulatorOptions LoopbackOptions() {
  gateway::EmulatorOptions options;
  // Port 0 lets the system choose a free port, so tests can run side by side.
  options.listen.push_back({"127.0.0.1", 0});
  options.clock = &FixedUtc;
  return options;
}

RunningEmulator::RunningEmulator(gateway::EmulatorOptions options)
    : emulator_(std::make_unique<gateway::Emulator>(std::move(options), observer_)) {
  std::string error;
  if (!emulator_->Start(error)) throw std::runtime_error("emulator: " + error);
  if (!emulator_->listening().empty()) host_ = emulator_->listening()[0].host;
}

RunningEmulator::~RunningEmulator() { emulator_->Stop(); }

transport::CoreSettings RunningEmulator::settings() const {
  // Both hosts are the same, so a fallback to the secondary reaches this emulator again.
  return env_.SettingsFor(port(), host_.c_str(), host_.c_str());
}

records::MessageFields KoreanMessage(const char* dest_middle) {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", dest_middle, "5678"};
  fields.dest_name = kKoreanName;
  fields.message = kKoreanHello;
  fields.reserve_date = "00000000";
  fields.member_no = 7;
  return fields;
}

gateway::AccountBook SampleAccounts() {
  std::string error;
  std::optional<gateway::AccountBook> book = gateway::AccountBook::Parse(kSampleAccounts, error);
  if (!book) throw std::runtime_error("sample accounts: " + error);
  return std::move(*book);
}

}  // namespace brevio::testing
