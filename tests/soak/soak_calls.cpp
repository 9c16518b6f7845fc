/*
 * Drives the library's exports at random and judges each result against the set allowed for the
 * fault drawn and the hosts up. A call that carries a number follows one path: take the number,
 * put its plan in the shared book, call the export, check the result, add the lines owed, forget
 * the plan. The plan has to be in the book before the export runs, because the gateway script
 * works from the same book. Tally and the book are shared by the calling threads, while the random
 * engine, hosts and call count belong to one SoakCalls.
 */
#include "soak_calls.h"

#include <algorithm>
#include <cstring>

#include "brevio.h"
#include "guarded_buffer.h"
#include "records/record_layout.h"

namespace brevio::soak {
namespace {

using fuzzing::GuardedBuffer;

constexpr std::size_t kFull = records::kGatewayRecordSize;
constexpr std::size_t kShort = records::kShortRecordSize;
// Login passes this both as the buffers' fill and to the later check, so the two must stay the
// same value.
constexpr char kUnwritten = 'u';

// Joins the values in ascending order, the order of the set: {3, 7} becomes "3 or 7".
std::string Describe(const std::set<std::int32_t>& values) {
  std::string text;
  for (const std::int32_t value : values)
    text += (text.empty() ? "" : " or ") + std::to_string(value);
  return text;
}

const char* HostsName(Hosts hosts) {
  switch (hosts) {
    case Hosts::both:
      return "both hosts up";
    case Hosts::secondary_only:
      return "primary host down";
    case Hosts::none:
      return "no host up";
  }
  return "?";
}

}  // namespace

// The count goes up for every mismatch, but only the first 20 texts are kept, so a run that fails
// throughout does not fill memory. The counter is atomic and needs no lock; the vector does.
void Tally::Mismatch(std::string what) {
  ++mismatches;
  std::lock_guard lock(mutex_);
  if (examples_.size() < 20) examples_.push_back(std::move(what));
}

std::vector<std::string> Tally::examples() const {
  std::lock_guard lock(mutex_);
  return examples_;
}

// True once in one_in draws on average: Chance(12) draws 0 to 11 and hits on 0. one_in must be at
// least 1.
bool SoakCalls::Chance(int one_in) {
  return std::uniform_int_distribution<int>(0, one_in - 1)(random_) == 0;
}

void SoakCalls::OweErrorLine(const CallPlan& plan) {
  if (DirectExchangeFails(hosts_, plan)) ++tally_.error_lines;
}

std::int32_t SoakCalls::Plan(std::size_t record_size, CallPlan& plan, bool held, bool closing) {
  plan = DrawPlan(random_, record_size);
  plan.held = held;
  plan.closing = closing;
  // fetch_add hands each thread a number of its own, so plans of calls running at the same time
  // cannot overwrite each other in the book.
  const std::int32_t number = tally_.next_number.fetch_add(1);
  plans_.Put(number, plan);
  return number;
}

// This overload counts a call, for the tally and for the loop in Run, so it must run exactly once
// per export call. The overload with a condition only adds a mismatch and is for further checks on
// the same call. A number of -1 marks calls that have none.
void SoakCalls::Check(const char* export_name, std::int32_t number, const CallPlan& plan,
                      std::int32_t result, const std::set<std::int32_t>& expected) {
  ++tally_.calls;
  ++made_;
  if (expected.count(result) == 1) return;
  tally_.Mismatch(std::string(export_name) + " call " + std::to_string(number) + " (" +
                  FaultName(plan.fault) + ", " + HostsName(hosts_) +
                  "): " + std::to_string(result) + ", expected " + Describe(expected));
}

void SoakCalls::Check(const char* export_name, bool condition, const std::string& what) {
  if (!condition) tally_.Mismatch(std::string(export_name) + ": " + what);
}

// Count is a lower bound, since a held sequence is never cut short. It makes 3 to 6 calls
// (connect, one to four sends, close), so with count 50 and 49 made the thread may end at 55.
void SoakCalls::Run(std::int64_t count, Hosts hosts) {
  hosts_ = hosts;
  made_ = 0;
  while (made_ < count) {
    // The number of cases sets the weights: of twelve draws, three go to held sequences, four to
    // lists and one to each of the other five.
    switch (std::uniform_int_distribution<int>(0, 11)(random_)) {
      case 0:
      case 1:
      case 2:
        HeldSequence();
        break;
      case 3:
        SingleSend(false);
        break;
      case 4:
        SingleSend(true);
        break;
      case 5:
        SecretSingleSend();
        break;
      case 6:
      case 7:
      case 8:
      case 9:
        ListSend(std::uniform_int_distribution<int>(0, 3)(random_));
        break;
      case 10:
        Login();
        break;
      default:
        CashCheck();
        break;
    }
  }
}

void SoakCalls::HeldSequence() {
  GuardedBuffer<std::int32_t> connection(1, 12345);
  const std::int32_t opened = SMSConnect(connection.get());
  Check("SMSConnect", -1, {}, opened, {BREVIO_CONNECT_DONE});
  Check("SMSConnect", connection.Intact(), "wrote past the connection value");
  const std::int32_t held = *connection.get();
  // Holds in both directions: with no host up there must be no connection, and with at least one
  // up there must be one. The result code cannot show this, as SMSConnect is expected to return
  // the same code either way.
  Check("SMSConnect", (held == BREVIO_NO_CONNECTION) == (hosts_ == Hosts::none),
        std::string("connection value ") + std::to_string(held) + " with " + HostsName(hosts_));

  const int count = std::uniform_int_distribution<int>(1, 4)(random_);
  bool alive = held != BREVIO_NO_CONNECTION;
  for (int seq_no = 1; seq_no <= count; ++seq_no) {
    CallPlan plan;
    // The first send is planned with the full record size and later ones with the short size; the
    // last is marked as closing. With a count of 1 the single send is both full and closing.
    const std::int32_t number = Plan(seq_no == 1 ? kFull : kShort, plan, true, seq_no == count);
    const bool secret = Chance(2);
    GuardedBuffer<std::int32_t> value1(1), value2(1);
    const auto send = secret ? &SMSSendSecret : &SMSSend;
    const std::int32_t result =
        send(held, count, seq_no, number, "soak", "secret", "C001", "extra", "010", "1234", "5678",
             "Kim", "02", "555", "0101", "Hello", "00000000", "", value1.get(), value2.get());
    const char* name = secret ? "SMSSendSecret" : "SMSSend";
    std::set<std::int32_t> expected = ExpectedResults(Style::held_send, hosts_, plan);
    // Once a fault has ended the connection, the remaining sends can only fail as incomplete,
    // whatever their own plans say. Without a connection from the start, the set from
    // ExpectedResults stands.
    if (!alive && held != BREVIO_NO_CONNECTION) {
      expected = {BREVIO_SEND_INCOMPLETE, BREVIO_RECEIVE_INCOMPLETE};
    }
    Check(name, number, plan, result, expected);
    Check(name, value1.Intact() && value2.Intact(), "wrote past a value");
    // Owed for each send, failed ones included, so the sequence goes on after the connection has
    // ended.
    ++tally_.log_lines;
    // Comes after the check, so the send that meets the fault is still judged by its own plan and
    // only the following ones by the dead connection.
    if (EndsConnection(plan.fault)) alive = false;
    plans_.Forget(number);
  }
  Check("SMSClose", -1, {}, SMSClose(held), {BREVIO_CLOSE_DONE});
}

void SoakCalls::SingleSend(bool url) {
  const char* name = url ? "URLUnitSend" : "SMSUnitSend";
  CallPlan plan;
  const std::int32_t number = Plan(kFull, plan);
  // A bad destination replaces the expected set altogether, so the drawn fault plays no part in
  // the verdict. The log line is owed all the same.
  const bool bad_destination = Chance(12);
  const char* dest_no2 = bad_destination ? " 12" : "1234";
  const std::int32_t result =
      url ? URLUnitSend("soak", "secret", "C001", "extra", "02", "555", "0101", "Kim", "010",
                        dest_no2, "5678", "Hello", "00000000", "", number, "http://example.kr/a")
          : SMSUnitSend("soak", "secret", "C001", "extra", "02", "555", "0101", "Kim", "010",
                        dest_no2, "5678", "Hello", "00000000", "", number);
  Check(name, number, plan, result,
        bad_destination ? std::set<std::int32_t>{BREVIO_BAD_DESTINATION}
                        : ExpectedResults(Style::held_single, hosts_, plan));
  ++tally_.log_lines;
  plans_.Forget(number);
}

void SoakCalls::SecretSingleSend() {
  CallPlan plan;
  const std::int32_t number = Plan(kFull, plan);
  const bool bad_destination = Chance(12);
  const std::int32_t result =
      SMSUnitSendSecret("soak", "secret", "C001", "extra", "02", "555", "0101", "Kim", "010",
                        bad_destination ? "" : "1234", "5678", "Hello", "00000000", "", number);
  Check("SMSUnitSendSecret", number, plan, result,
        bad_destination ? std::set<std::int32_t>{BREVIO_DIRECT_BAD_INPUT}
                        : ExpectedResults(Style::direct, hosts_, plan));
  // A refused input owes no message on the error stream. Unlike the other single sends, this
  // export adds nothing to the log lines owed.
  if (!bad_destination) OweErrorLine(plan);
  plans_.Forget(number);
}

void SoakCalls::ListSend(int which) {
  static const char* const kNames[] = {"SMSBatchSend", "SMSBatchSendEx", "SMSBatchSendSecret",
                                       "URLBatchSend"};
  const char* name = kNames[which];
  const bool missing = Chance(15);
  const std::size_t entries = std::uniform_int_distribution<std::size_t>(1, 3)(random_);
  // One number per entry: every entry but the last is answered plainly, the last
  // meets the drawn fault.
  const std::int32_t first = tally_.next_number.fetch_add(static_cast<std::int32_t>(entries));
  CallPlan plan = DrawPlan(random_, kFull);
  for (std::size_t i = 0; i + 1 < entries; ++i)
    plans_.Put(first + static_cast<std::int32_t>(i), {});
  const std::int32_t last = first + static_cast<std::int32_t>(entries) - 1;
  plans_.Put(last, plan);

  const char* list = missing ? lists_.missing.c_str() : lists_.by_entries[entries - 1].c_str();
  std::int32_t result = 0;
  switch (which) {
    case 0:
      result = SMSBatchSend("soak", "secret", "C001", "extra", "02", "555", "0101", list,
                            "00000000", "", first);
      break;
    case 1:
      result = SMSBatchSendEx("soak", "secret", "C001", "extra", "02", "555", "0101", list,
                              "00000000", "", first);
      break;
    case 2:
      result = SMSBatchSendSecret("soak", "secret", "C001", "extra", "02", "555", "0101", list,
                                  "00000000", "", first);
      break;
    default:
      result = URLBatchSend("soak", "secret", "C001", "extra", "02", "555", "0101", list,
                            "00000000", "", first, "http://example.kr/b");
      break;
  }
  if (missing) {
    // A missing list owes neither a log line nor an error message, so both additions stay in the
    // other branch.
    Check(name, first, plan, result, {BREVIO_DIRECT_BAD_INPUT});
  } else {
    Check(name, first, plan, result, ExpectedResults(Style::list, hosts_, plan));
    OweErrorLine(plan);
    // One line per entry sent; a host that is down ends the list at its first entry.
    tally_.log_lines += hosts_ == Hosts::both ? static_cast<std::int64_t>(entries) : 1;
  }
  // Forgets the whole range, including entries that were not reached because the list ended early.
  for (std::int32_t number = first; number <= last; ++number) plans_.Forget(number);
}

void SoakCalls::Login() {
  CallPlan plan;
  const std::int32_t number = Plan(kFull, plan);
  GuardedBuffer<char> text(BREVIO_LOGIN_TEXT_SIZE, kUnwritten),
      no1(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten), no2(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten),
      no3(BREVIO_LOGIN_NUMBER_SIZE, kUnwritten);
  GuardedBuffer<std::int32_t> value1(1), value2(1);
  // This export takes no call number, so the number travels inside the user name that QueryUser
  // builds; CashCheck does the same.
  const std::int32_t result = UserLogin(QueryUser(number).c_str(), "secret", text.get(), no1.get(),
                                        no2.get(), no3.get(), value1.get(), value2.get());
  Check("UserLogin", number, plan, result, ExpectedResults(Style::direct, hosts_, plan));
  OweErrorLine(plan);
  Check("UserLogin",
        text.HoldsTextOrNothing(kUnwritten) && no1.HoldsTextOrNothing(kUnwritten) &&
            no2.HoldsTextOrNothing(kUnwritten) && no3.HoldsTextOrNothing(kUnwritten) &&
            value1.Intact() && value2.Intact(),
        "an out-buffer was written past its end or not terminated");
  plans_.Forget(number);
}

void SoakCalls::CashCheck() {
  CallPlan plan;
  const std::int32_t number = Plan(kFull, plan);
  GuardedBuffer<std::int32_t> value1(1), value2(1);
  const std::int32_t result =
      UserCashCheck(QueryUser(number).c_str(), "C001", 3, value1.get(), value2.get());
  Check("UserCashCheck", number, plan, result, ExpectedResults(Style::direct, hosts_, plan));
  OweErrorLine(plan);
  Check("UserCashCheck", value1.Intact() && value2.Intact(), "wrote past a value");
  plans_.Forget(number);
}

}  // namespace brevio::soak
