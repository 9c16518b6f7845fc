// Held sequences with a window: records sent ahead of their replies, replies
// matched in order, the closing record read after the last, and a gateway that
// closes or stalls mid-window giving each message in flight its own outcome.
#include <gtest/gtest.h>

#include "cpp_test_settings.h"
#include "records/record_layout.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::Close;
using testing::Read;
using testing::Reply;
using testing::Script;
using testing::ScriptedGateway;
using testing::Silence;
using testing::Step;

const Account& kAccount = testing::kTestAccount;

Bytes FullReply(std::uint8_t status) {
  return testing::ExpectedRecord(328).Byte(records::common::status, status).Le32(304, 7);
}

Bytes ShortReply(std::uint8_t status) {
  return testing::ExpectedRecord(200).Byte(records::short_form::status, status);
}

Message To(std::size_t n) {
  static const std::array<const char*, 4> kNumbers = {"010-1111-0000", "010-2222-0001",
                                                      "011-333-0002", "016-4444-0003"};
  Message message;
  message.dest = kNumbers[n % kNumbers.size()];
  message.message = "hello";
  message.member_no = static_cast<std::int32_t>(n);
  return message;
}

// The gateway's side of a sequence of count messages with the window: it reads
// window records before it answers the first, then one for each answer.
Script Windowed(std::size_t count, std::size_t window) {
  Script script{Read(328)};
  for (std::size_t i = 1; i < std::min(window, count); ++i) script.push_back(Read(200));
  for (std::size_t answered = 0; answered < count; ++answered) {
    script.push_back(Reply(answered == 0 ? FullReply('O') : ShortReply(answered % 3 ? 'O' : 'X')));
    if (answered + window < count) script.push_back(Read(200));
  }
  script.push_back(Reply(testing::ClosingRecord(30, 40)));
  return script;
}

// The same sequence answered one record at a time.
Script OneByOne(std::size_t count) {
  Script script;
  for (std::size_t answered = 0; answered < count; ++answered) {
    script.push_back(Read(answered == 0 ? 328 : 200));
    script.push_back(Reply(answered == 0 ? FullReply('O') : ShortReply(answered % 3 ? 'O' : 'X')));
  }
  script.push_back(Reply(testing::ClosingRecord(30, 40)));
  return script;
}

struct SequenceRun {
  std::vector<SessionResult> results;
  std::vector<Bytes> requests;
  std::vector<std::string> log;
  std::optional<ReplyValues> closing;
};

SequenceRun Sequence(const Script& script, std::size_t count, std::int32_t window) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({script});
  SequenceRun run;
  SessionOptions options;
  options.window = window;
  options.on_result = [&](const SessionResult& result) { run.results.push_back(result); };
  {
    Session session =
        Client(testing::CppSettings(env, gateway.port()))
            .OpenSession(kAccount, static_cast<std::int32_t>(count), Content::plain, options);
    EXPECT_TRUE(session.connected());
    for (std::size_t n = 0; n < count; ++n) {
      EXPECT_EQ(session.Post(To(n)), static_cast<std::int32_t>(n + 1));
    }
    run.closing = session.closing_values();
  }
  gateway.WaitForFinished(1);
  run.requests = gateway.requests();
  run.log = testing::LogLines(testing::AllLogs(env));
  return run;
}

TEST(CppHeldWindow, AWindowSendsTheBytesAndLogsTheLinesOfOneByOne) {
  constexpr std::size_t kCount = 20;
  const SequenceRun one = Sequence(OneByOne(kCount), kCount, 1);
  const SequenceRun windowed = Sequence(Windowed(kCount, 8), kCount, 8);
  ASSERT_EQ(windowed.requests.size(), kCount);
  EXPECT_EQ(windowed.requests, one.requests);
  EXPECT_EQ(windowed.log, one.log);
  ASSERT_EQ(windowed.results.size(), kCount);
  for (std::size_t n = 0; n < kCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(windowed.results[n].seq_no, static_cast<std::int32_t>(n + 1));
    EXPECT_EQ(windowed.results[n].outcome, one.results[n].outcome);
    EXPECT_EQ(windowed.results[n].outcome, n == 0 || n % 3 ? Outcome::accepted : Outcome::refused);
    EXPECT_EQ(windowed.results[n].values.value1, one.results[n].values.value1);
    EXPECT_EQ(windowed.results[n].closing, n + 1 == kCount);
  }
  EXPECT_EQ(windowed.results[0].values.value1, 7);  // the full form's reply
  ASSERT_TRUE(windowed.closing);
  EXPECT_EQ(windowed.closing->value1, 30);
  EXPECT_EQ(windowed.closing->value2, 40);
}

// Replies that have arrived together are taken with one receive call, and each
// still goes to its own message: eight replies and the closing record written at
// once come in one call, never more than the gateway owes.
TEST(CppHeldWindow, RepliesThatArriveTogetherAreReadInOneCall) {
  constexpr std::size_t kCount = 8;
  Script script{Read(328)};
  for (std::size_t i = 1; i < kCount; ++i) script.push_back(Read(200));
  Bytes together = FullReply('O');
  for (std::size_t i = 1; i < kCount; ++i) {
    const Bytes reply = ShortReply(i == 4 ? 'X' : 'O');
    together.insert(together.end(), reply.begin(), reply.end());
  }
  const Bytes closing = testing::ClosingRecord(30, 40);
  together.insert(together.end(), closing.begin(), closing.end());
  script.push_back(Reply(together));

  testing::TestEnvironment env;
  ScriptedGateway gateway({script});
  Settings settings = testing::CppSettings(env, gateway.port());
  std::vector<std::size_t> received;
  settings.wire_observer = [&](const WireEvent& event) {
    if (event.kind == WireEvent::Kind::received) received.push_back(event.bytes.size());
  };
  std::vector<SessionResult> results;
  SessionOptions options;
  options.window = 8;
  options.on_result = [&](const SessionResult& result) { results.push_back(result); };
  std::optional<ReplyValues> closing_values;
  {
    Session session = Client(settings).OpenSession(kAccount, static_cast<std::int32_t>(kCount),
                                                   Content::plain, options);
    for (std::size_t n = 0; n < kCount; ++n) session.Post(To(n));
    session.Close();
    closing_values = session.closing_values();
  }
  gateway.WaitForFinished(1);
  EXPECT_EQ(received, std::vector<std::size_t>{together.size()});
  ASSERT_EQ(results.size(), kCount);
  for (std::size_t n = 0; n < kCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(results[n].seq_no, static_cast<std::int32_t>(n + 1));
    EXPECT_EQ(results[n].outcome, n == 4 ? Outcome::refused : Outcome::accepted);
    EXPECT_EQ(results[n].closing, n + 1 == kCount);
  }
  EXPECT_EQ(results[0].values.value1, 7);  // the full form's reply
  ASSERT_TRUE(closing_values);
  EXPECT_EQ(closing_values->value1, 30);
  EXPECT_EQ(closing_values->value2, 40);
}

struct StopCase {
  const char* name;
  Step after_third_reply;
};
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class CppHeldWindowStop : public ::testing::TestWithParam<StopCase> {};

// Eight records out before any reply; the gateway answers three, then closes or
// stalls: 1-3 accepted, 4-8 not answered, and nothing later is sent.
TEST_P(CppHeldWindowStop, MessagesInFlightAreNotAnswered) {
  testing::TestEnvironment env;
  Script script{Read(328)};
  for (int i = 0; i < 7; ++i) script.push_back(Read(200));
  script.push_back(Reply(FullReply('O')));
  script.push_back(Reply(ShortReply('O')));
  script.push_back(Reply(ShortReply('O')));
  script.push_back(GetParam().after_third_reply);
  ScriptedGateway gateway({script});
  Settings settings = testing::CppSettings(env, gateway.port());
  settings.held_timeout = std::chrono::milliseconds(100);
  std::vector<Outcome> outcomes;
  SessionOptions options;
  options.window = 8;
  options.on_result = [&](const SessionResult& result) { outcomes.push_back(result.outcome); };
  Session session = Client(settings).OpenSession(kAccount, 10, Content::plain, options);
  for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(session.Post(To(n)), static_cast<int>(n + 1));
  EXPECT_TRUE(outcomes.empty());  // nothing read yet
  session.Flush();
  Result why{Outcome::accepted, std::nullopt, {}};
  EXPECT_EQ(session.Post(To(8), &why), 0);
  EXPECT_EQ(why.outcome, Outcome::not_attempted);
  const SessionResult tenth = session.Send(To(9));
  EXPECT_EQ(tenth.outcome, Outcome::not_attempted);
  EXPECT_EQ(tenth.seq_no, 9);
  session.Close();

  const std::vector<Outcome> expected = {Outcome::accepted,       Outcome::accepted,
                                         Outcome::accepted,       Outcome::receive_failed,
                                         Outcome::receive_failed, Outcome::receive_failed,
                                         Outcome::receive_failed, Outcome::receive_failed};
  EXPECT_EQ(outcomes, expected);
  EXPECT_FALSE(session.closing_values());
  const std::vector<std::string> log = testing::LogLines(testing::AllLogs(env));
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2], "nRet=[1] CALL=[0113330002] ");
  EXPECT_EQ(log[3], "nRet=[23] CALL=[01644440003] ");
  gateway.WaitForFinished(1);
  EXPECT_EQ(gateway.requests().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Gateways, CppHeldWindowStop,
                         ::testing::Values(StopCase{"Closes", Close()},
                                           StopCase{"Stalls", Silence()}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A closing record that does not arrive whole yields no closing values, with a
// window or without; the last message keeps its own outcome.
TEST(CppHeldWindow, AClosingRecordCutShortGivesNoClosingValues) {
  for (const std::int32_t window : {1, 4}) {
    SCOPED_TRACE(window);
    Script script = window == 1 ? OneByOne(4) : Windowed(4, 4);
    Bytes cut = testing::ClosingRecord(30, 40);
    cut.resize(150);
    script.back() = Reply(cut);
    script.push_back(Close());
    const SequenceRun run = Sequence(script, 4, window);
    EXPECT_FALSE(run.closing);
    ASSERT_EQ(run.results.size(), 4u);
    EXPECT_FALSE(run.results.back().closing);
    EXPECT_EQ(run.results.back().outcome, Outcome::refused);  // its own reply, 'X'
  }
  const SequenceRun whole = Sequence(Windowed(4, 4), 4, 4);
  ASSERT_TRUE(whole.closing);
  EXPECT_EQ(whole.closing->value1, 30);
}

// 37 stray bytes after the third reply of an echoing gateway: with check_echo the
// fourth reply does not repeat its request, so it and the rest in flight are
// receive_failed, and no message gets a status read from shifted bytes.
TEST(CppHeldWindow, WithEchoCheckAReplyOutOfPlaceEndsTheWindow) {
  Script script;
  for (std::size_t i = 0; i < 6; ++i) {
    script.push_back(Read(i == 0 ? 328 : 200));
    script.push_back(Reply(testing::StatusReply('O')));
    if (i == 2) script.push_back(Reply(Bytes(37, 'z')));
  }
  script.push_back(Reply(testing::ClosingRecord(30, 40)));
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    testing::TestEnvironment env;
    ScriptedGateway gateway({script});
    std::vector<SessionResult> results;
    SessionOptions options;
    options.window = 4;
    options.check_echo = check;
    options.on_result = [&](const SessionResult& result) { results.push_back(result); };
    {
      Session session = Client(testing::CppSettings(env, gateway.port()))
                            .OpenSession(kAccount, 6, Content::plain, options);
      for (std::size_t n = 0; n < 6; ++n) session.Post(To(n));
      session.Close();
      if (check) {
        EXPECT_FALSE(session.closing_values());
      }
    }
    ASSERT_EQ(results.size(), 6u);
    for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(results[n].outcome, Outcome::accepted) << n;
    if (!check) {
      // Read as the C functions read: the fourth reply's status byte is a stray one.
      EXPECT_EQ(results[3].status, std::optional<std::uint8_t>('z'));
      continue;
    }
    for (std::size_t n = 3; n < 6; ++n) {
      EXPECT_EQ(results[n].outcome, Outcome::receive_failed) << n;
      EXPECT_FALSE(results[n].status) << n;
    }
    const std::vector<std::string> log = testing::LogLines(testing::AllLogs(env));
    ASSERT_EQ(log.size(), 6u);
    EXPECT_TRUE(log[3].starts_with("nRet=[23] ")) << log[3];
  }
}

TEST(CppHeldWindow, AWindowOutsideOneTo256OpensNothing) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Silence()}});
  const Client client(testing::CppSettings(env, gateway.port()));
  for (const std::int32_t window : {0, 257}) {
    SessionOptions options;
    options.window = window;
    const Session session = client.OpenSession(kAccount, 3, Content::plain, options);
    EXPECT_FALSE(session.connected());
    EXPECT_EQ(session.opened().outcome, Outcome::bad_setting);
    EXPECT_EQ(session.opened().detail,
              std::string("window ") + std::to_string(window) + " is not 1 to 256");
  }
  EXPECT_EQ(gateway.connections(), 0u);
}

}  // namespace
}  // namespace brevio
