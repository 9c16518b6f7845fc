// Outcomes chosen on the command line: rules by number prefix, kind and account,
// and a failure rate that a seed makes repeatable.
#include <gtest/gtest.h>

#include "emulator_fixture.h"
#include "send/unit_send.h"

namespace brevio {
namespace {

using testing::RunningEmulator;

records::MessageFields Message(const char* dest_no2) {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", dest_no2, "5678"};
  fields.dest_name = "Kim";
  fields.message = "Hello";
  fields.reserve_date = "00000000";
  return fields;
}

gateway::EmulatorOptions WithRules(std::initializer_list<const char*> rules) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  for (const char* text : rules) {
    std::string error;
    std::optional<gateway::Rule> rule = gateway::ParseRule(text, error);
    EXPECT_TRUE(rule) << error;
    if (rule) options.rules.Add(std::move(*rule));
  }
  return options;
}

// SMSUnitSend (held style: 'X' is 99, a cut reply 23) and SMSUnitSendSecret
// (direct exchange: 'X' is 88, no reply -5) side by side.
TEST(GatewayOutcomes, RulesDecide) {
  const struct {
    std::initializer_list<const char*> rules;
    const char* dest_no2;
    ResultCode unit, secret;
    const char* reason;
  } cases[] = {
      {{}, "1234", 1, 1, "accepted"},
      {{"0109999=X"}, "9999", 99, 88, "rule 0109999=X"},
      {{"010-9999=X"}, "1234", 1, 1, "accepted"},
      {{"kind:bC=X"}, "1234", 99, 1, "rule kind:bC=X"},
      {{"kind:QX=0x85"}, "1234", 1, -123, "accepted"},
      {{"user:kim01=R"}, "1234", 82, 82, "rule user:kim01=R"},
      {{"user:lee02=R"}, "1234", 1, 1, "accepted"},
      {{"any=close"}, "1234", 23, -5, "rule any=close"},
      {{"010=O", "any=X"}, "1234", 1, 1, "rule 010=O"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RunningEmulator gateway(WithRules(c.rules));
    EXPECT_EQ(send::UnitSend(gateway.settings(), Message(c.dest_no2)), c.unit);
    EXPECT_EQ(send::UnitSendSecret(gateway.settings(), Message(c.dest_no2)), c.secret);
    EXPECT_EQ(gateway.handled().at(0).outcome.reason, c.reason);
  }
}

TEST(GatewayOutcomes, RuleErrors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"0109999", "a rule is SELECTOR=OUTCOME: 0109999"},
      {"0109999=maybe", "unknown outcome 'maybe' (a status letter, 0xNN, close or silence)"},
      {"0109999=0x8", "unknown outcome '0x8' (a status letter, 0xNN, close or silence)"},
      {"kind:XX=X", "unknown kind in 'kind:XX=X' (UC, bC, BC, QX, IC, VC, JC, aC or short)"},
      {"01a=X", "unknown selector '01a' (number digits, kind:KIND, user:ID or any)"},
      {"=X", "unknown selector '' (number digits, kind:KIND, user:ID or any)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(gateway::ParseRule(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

std::string FailurePattern(std::uint64_t seed, const char* with) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.rules.SetFailRate(0.5, *gateway::ParseOutcome(with), seed);
  RunningEmulator gateway(std::move(options));
  std::string pattern;
  for (int i = 0; i < 24; ++i) {
    const ResultCode result = send::UnitSend(gateway.settings(), Message("1234"));
    pattern += result == 1 ? '.' : result == 99 ? 'X' : result == 23 ? 'c' : '?';
  }
  for (const auto& handled : gateway.handled()) {
    EXPECT_EQ(handled.outcome.reason, handled.outcome.accepted() ? "accepted" : "fail-rate");
  }
  return pattern;
}

TEST(GatewayOutcomes, FailureRateRepeatsWithItsSeed) {
  const std::string first = FailurePattern(7, "X");
  EXPECT_EQ(FailurePattern(7, "X"), first);
  EXPECT_NE(first.find('X'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
  EXPECT_NE(FailurePattern(8, "X"), first);
  std::string closed = first;
  std::replace(closed.begin(), closed.end(), 'X', 'c');
  EXPECT_EQ(FailurePattern(7, "close"), closed);
}

}  // namespace
}  // namespace brevio
