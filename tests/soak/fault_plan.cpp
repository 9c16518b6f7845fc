#include "fault_plan.h"

#include <algorithm>
#include <charconv>

#include "records/record_layout.h"
#include "request.h"
#include "test_environment.h"

namespace brevio::soak {
namespace {

using testing::Bytes;
using testing::Script;

// The bytes read before the plan is looked up: every field that carries the call
// number lies within them, and the rest of the record stays unread when the plan
// is a reset, so that closing the socket resets the connection.
constexpr std::size_t kUnreadTail = 8;

struct Weighted {
  Fault fault;
  int weight;
};

constexpr Weighted kFaults[] = {
    {Fault::none, 24}, {Fault::refusal, 8},      {Fault::status_byte, 10}, {Fault::pieces, 10},
    {Fault::late, 5},  {Fault::short_reply, 10}, {Fault::garbage, 8},      {Fault::close, 8},
    {Fault::reset, 8}, {Fault::silence, 2},
};

std::size_t StatusOffset(std::size_t record_size) {
  return record_size == records::kGatewayRecordSize ? records::common::status
                                                    : records::short_form::status;
}

std::int32_t CallNumber(const Bytes& prefix, std::size_t record_size) {
  Bytes record = prefix;
  record.resize(record_size, 0);
  const gateway::Request request = gateway::ReadRequest(record);
  if (request.kind == gateway::RequestKind::cash || request.kind == gateway::RequestKind::login) {
    std::int32_t number = -1;
    const std::string& user = request.user_id;
    if (user.size() > 4) std::from_chars(user.data() + 4, user.data() + user.size(), number);
    return number;
  }
  return request.member_no;
}

Bytes AcceptedReply(const Bytes& prefix, std::size_t record_size) {
  Bytes reply = prefix;
  reply.resize(record_size, 0);
  reply[StatusOffset(record_size)] = 'O';
  return reply;
}

Script Play(PlanBook& plans, const Bytes& prefix, std::size_t record_size);

// Reads the next short form of a held connection, then plays its plan.
void GoOn(Script& script, PlanBook& plans) {
  script.push_back(testing::Read(records::kShortRecordSize - kUnreadTail));
  script.push_back(testing::Then(
      [&plans](const Bytes& prefix) { return Play(plans, prefix, records::kShortRecordSize); }));
}

Script Play(PlanBook& plans, const Bytes& prefix, std::size_t record_size) {
  if (prefix.size() < record_size - kUnreadTail) return {};  // the client went away
  const CallPlan plan = plans.Find(CallNumber(prefix, record_size));
  if (plan.fault == Fault::reset) return {testing::Close()};
  Script script = {testing::Read(kUnreadTail)};
  Bytes reply = AcceptedReply(prefix, record_size);
  switch (plan.fault) {
    case Fault::none:
    case Fault::reset:
      break;
    case Fault::refusal:
    case Fault::status_byte:
      reply[StatusOffset(record_size)] = plan.status;
      break;
    case Fault::garbage:
      reply = plan.garbage;
      break;
    case Fault::pieces:
      script.push_back(testing::ReplyInPieces([reply](const Bytes&) { return reply; },
                                              {record_size / 3, record_size / 3}));
      break;
    case Fault::late:
      script.push_back(testing::Pause(std::chrono::milliseconds(15)));
      break;
    case Fault::short_reply:
      reply.resize(plan.short_bytes);
      script.push_back(testing::Reply(reply));
      return script;  // the script ends: the connection closes
    case Fault::close:
      return script;
    case Fault::silence:
      script.push_back(testing::Silence());
      return script;
  }
  if (plan.fault != Fault::pieces) script.push_back(testing::Reply(reply));
  if (plan.closing) script.push_back(testing::Reply(testing::ClosingRecord(7, 8)));
  if (plan.held) GoOn(script, plans);
  return script;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "none";
    case Fault::refusal:
      return "refusal";
    case Fault::status_byte:
      return "status byte";
    case Fault::pieces:
      return "pieces";
    case Fault::late:
      return "late";
    case Fault::short_reply:
      return "short reply";
    case Fault::garbage:
      return "garbage";
    case Fault::close:
      return "close";
    case Fault::reset:
      return "reset";
    case Fault::silence:
      return "silence";
  }
  return "?";
}

CallPlan DrawPlan(std::mt19937& random, std::size_t record_size) {
  int total = 0;
  for (const Weighted& entry : kFaults) total += entry.weight;
  int draw = std::uniform_int_distribution<int>(0, total - 1)(random);
  CallPlan plan;
  for (const Weighted& entry : kFaults) {
    if (draw < entry.weight) {
      plan.fault = entry.fault;
      break;
    }
    draw -= entry.weight;
  }
  std::uniform_int_distribution<int> byte(0, 255);
  switch (plan.fault) {
    case Fault::refusal:
      plan.status = 'X';
      break;
    case Fault::status_byte:
      plan.status = static_cast<std::uint8_t>(byte(random));
      break;
    case Fault::short_reply:
      plan.short_bytes = std::uniform_int_distribution<std::size_t>(1, record_size - 1)(random);
      break;
    case Fault::garbage:
      plan.garbage.resize(record_size);
      for (std::uint8_t& b : plan.garbage) b = static_cast<std::uint8_t>(byte(random));
      plan.status = plan.garbage[StatusOffset(record_size)];
      break;
    default:
      break;
  }
  return plan;
}

std::uint8_t ReplyStatus(const CallPlan& plan) {
  switch (plan.fault) {
    case Fault::refusal:
    case Fault::status_byte:
    case Fault::garbage:
      return plan.status;
    default:
      return 'O';
  }
}

void PlanBook::Put(std::int32_t number, CallPlan plan) {
  std::lock_guard lock(mutex_);
  plans_[number] = std::move(plan);
}

void PlanBook::Forget(std::int32_t number) {
  std::lock_guard lock(mutex_);
  plans_.erase(number);
}

CallPlan PlanBook::Find(std::int32_t number) {
  std::lock_guard lock(mutex_);
  const auto found = plans_.find(number);
  if (found == plans_.end()) {
    ++unplanned_;
    return {};
  }
  return found->second;
}

std::size_t PlanBook::unplanned() const {
  std::lock_guard lock(mutex_);
  return unplanned_;
}

std::string QueryUser(std::int32_t number) { return "soak" + std::to_string(number); }

Script GatewayScript(PlanBook& plans) {
  return {testing::Read(records::kGatewayRecordSize - kUnreadTail),
          testing::Then([&plans](const Bytes& prefix) {
            return Play(plans, prefix, records::kGatewayRecordSize);
          })};
}

}  // namespace brevio::soak
