// Stopping a list or a session part-way: on request, when the gateway is down
// under every interleaving of the connections, and when a callback throws. The
// resume index is always the first recipient not sent, what was in flight
// finishes and is logged, and a callback's exception reaches the caller.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "cpp_test_settings.h"
#include "records/byte_order.h"
#include "records/record_layout.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::MemberOf;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;

const Account& kAccount = testing::kTestAccount;

std::vector<Recipient> Recipients(std::size_t count) {
  std::vector<Recipient> recipients(count);
  for (std::size_t i = 0; i < count; ++i) {
    recipients[i] = {"r", PhoneNumber("010", "1234", "5678"), "hello"};
  }
  return recipients;
}

bool Sent(Outcome outcome) { return outcome == Outcome::accepted || outcome == Outcome::refused; }

struct DownCase {
  std::size_t connections;
  int runs;
};
void PrintTo(const DownCase& down, std::ostream* out) {
  *out << down.connections << " connections";
}

class CppListDown : public ::testing::TestWithParam<DownCase> {};

// Against a port that refuses every connection, all workers fail at about the
// same moment: whichever fails first, recipient 0 was never sent, so every run
// must say to resume at 0.
TEST_P(CppListDown, TheResumeIndexIsTheFirstRecipientNotSent) {
  testing::TestEnvironment env;
  // A port that listens on 127.0.0.2 only: on 127.0.0.1 it refuses at once.
  std::unique_ptr<ScriptedGateway> elsewhere;
  std::unique_ptr<testing::RefusingPort> refusing;
  for (int attempt = 0; attempt < 20 && !(refusing && refusing->bound()); ++attempt) {
    elsewhere = std::make_unique<ScriptedGateway>(std::vector<testing::Script>{{}}, "127.0.0.2");
    refusing = std::make_unique<testing::RefusingPort>("127.0.0.1", elsewhere->port());
  }
  ASSERT_TRUE(refusing->bound());
  Settings settings = testing::CppSettings(env, elsewhere->port());
  settings.log_dir.reset();
  const std::vector<Recipient> recipients = Recipients(GetParam().connections * 3);
  ListOptions options;
  options.connections = GetParam().connections;
  for (int run = 0; run < GetParam().runs; ++run) {
    std::size_t first_unsent = recipients.size();
    options.on_recipient = [&](const RecipientReport& report) {
      if (!Sent(report.outcome)) first_unsent = std::min(first_unsent, report.index);
    };
    const ListSummary summary = Client(settings).SendList(kAccount, {}, recipients, options);
    ASSERT_EQ(summary.outcome, Outcome::connect_failed) << "run " << run;
    ASSERT_EQ(summary.resume_at, first_unsent) << "run " << run;
    ASSERT_EQ(summary.resume_at, 0u) << "run " << run;
    ASSERT_TRUE(summary.done_past_resume.empty());
    ASSERT_EQ(summary.failed + summary.not_attempted, recipients.size());
  }
  EXPECT_EQ(elsewhere->connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Connections, CppListDown,
                         ::testing::Values(DownCase{8, 60}, DownCase{64, 30}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.connections);
                         });

class CppListStop : public ::testing::TestWithParam<std::size_t> {};

// A stop requested from a report: nothing starts after it, those in flight are
// reported and logged, and a run from the summary's resume index (skipping what
// was done past it) sends exactly the rest.
TEST_P(CppListStop, AStopRequestEndsWithAnExactResumeIndex) {
  testing::TestEnvironment env;
  constexpr std::size_t kCount = 60;
  const std::vector<Recipient> recipients = Recipients(kCount);
  std::set<std::int32_t> sent;
  ListSummary summary;
  std::size_t first_requests = 0;
  {
    ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
    std::stop_source stop;
    ListOptions options;
    options.connections = GetParam();
    options.stop = stop.get_token();
    options.on_recipient = [&](const RecipientReport& report) {
      if (Sent(report.outcome)) sent.insert(static_cast<std::int32_t>(report.index));
      if (report.index == 9) stop.request_stop();
    };
    summary = Client(testing::CppSettings(env, gateway.port()))
                  .SendList(kAccount, {}, recipients, options);
    first_requests = gateway.requests().size();
    EXPECT_EQ(testing::LogLines(testing::AllLogs(env)).size(), first_requests);
  }
  EXPECT_EQ(summary.outcome, Outcome::not_attempted);
  EXPECT_EQ(summary.detail, "stopped on request");
  EXPECT_EQ(sent.size(), first_requests);
  EXPECT_GE(summary.resume_at, 10u);
  EXPECT_LE(first_requests, 10 + GetParam() * 4);  // at most the window in flight
  for (std::size_t i = 0; i < summary.resume_at; ++i) {
    EXPECT_TRUE(sent.count(static_cast<std::int32_t>(i))) << i;
  }
  EXPECT_FALSE(sent.count(static_cast<std::int32_t>(summary.resume_at)));
  EXPECT_EQ(summary.accepted, sent.size());
  EXPECT_EQ(summary.accepted + summary.not_attempted, kCount);

  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  ListOptions rest;
  rest.connections = GetParam();
  rest.start_at = summary.resume_at;
  rest.skip = summary.done_past_resume;
  const ListSummary second =
      Client(testing::CppSettings(env, gateway.port())).SendList(kAccount, {}, recipients, rest);
  EXPECT_EQ(second.outcome, Outcome::accepted);
  gateway.WaitForFinished(second.accepted);
  for (const Bytes& request : gateway.requests()) {
    EXPECT_TRUE(sent.insert(MemberOf(request)).second) << MemberOf(request);
  }
  EXPECT_EQ(sent.size(), kCount);
}

INSTANTIATE_TEST_SUITE_P(Connections, CppListStop, ::testing::Values(1, 4),
                         [](const auto& param_info) { return std::to_string(param_info.param); });

struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("from the callback") {}
};

// A report that throws: the list stops as on request, what was in flight is
// logged, the callback hears nothing more, and SendList throws its exception.
TEST(CppListStop, ACallbackThatThrowsStopsTheListAndItsExceptionReachesTheCaller) {
  for (const std::size_t connections : {std::size_t{1}, std::size_t{4}}) {
    testing::TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
    ListOptions options;
    options.connections = connections;
    std::size_t calls = 0;
    options.on_recipient = [&](const RecipientReport& report) {
      ++calls;
      if (report.index == 5) throw Thrown();
    };
    EXPECT_THROW(Client(testing::CppSettings(env, gateway.port()))
                     .SendList(kAccount, {}, Recipients(40), options),
                 Thrown);
    EXPECT_EQ(calls, 6u);
    const std::size_t requests = gateway.requests().size();
    EXPECT_LE(requests, 6 + connections * 4);
    EXPECT_EQ(testing::LogLines(testing::AllLogs(env)).size(), requests);
  }
}

Bytes FullReply() { return testing::ExpectedRecord(328).Byte(records::common::status, 'O'); }
Bytes ShortReply() { return testing::ExpectedRecord(200).Byte(records::short_form::status, 'O'); }

// A held sequence of 6, the gateway answering each record as it comes.
testing::Script Answering(std::size_t count) {
  testing::Script script;
  for (std::size_t i = 0; i < count; ++i) {
    script.push_back(Read(i == 0 ? 328 : 200));
    script.push_back(Reply(i == 0 ? FullReply() : ShortReply()));
  }
  script.push_back(Reply(testing::ClosingRecord(1, 2)));
  return script;
}

Message Hello() {
  Message message;
  message.dest = "010-1234-5678";
  message.message = "hello";
  return message;
}

// on_result throws on message 2: the exception leaves the call that delivered it,
// nothing more is sent, the destructor calls no callback.
TEST(CppSessionStop, ACallbackThatThrowsEndsTheSequenceAndReachesTheCaller) {
  for (const std::int32_t window : {1, 4}) {
    SCOPED_TRACE(window);
    testing::TestEnvironment env;
    ScriptedGateway gateway({Answering(6)});
    SessionOptions options;
    options.window = window;
    int calls = 0;
    options.on_result = [&](const SessionResult& result) {
      ++calls;
      if (result.seq_no == 2) throw Thrown();
    };
    bool threw = false;
    {
      Session session = Client(testing::CppSettings(env, gateway.port()))
                            .OpenSession(kAccount, 6, Content::plain, options);
      ASSERT_TRUE(session.connected());
      for (int n = 0; n < 6 && !threw; ++n) {
        try {
          session.Post(Hello());
        } catch (const Thrown&) {
          threw = true;
        }
      }
      EXPECT_EQ(session.Post(Hello()), 0);
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(calls, 2);
    EXPECT_LE(gateway.requests().size(), 2u + static_cast<std::size_t>(window));
  }
}

TEST(CppSessionStop, AStopRequestSendsNothingMore) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({Answering(6)});
  std::stop_source stop;
  SessionOptions options;
  options.window = 4;
  options.stop = stop.get_token();
  Session session = Client(testing::CppSettings(env, gateway.port()))
                        .OpenSession(kAccount, 6, Content::plain, options);
  EXPECT_EQ(session.Post(Hello()), 1);
  EXPECT_EQ(session.Post(Hello()), 2);
  stop.request_stop();
  Result why;
  EXPECT_EQ(session.Post(Hello(), &why), 0);
  EXPECT_EQ(why.outcome, Outcome::not_attempted);
  EXPECT_EQ(why.detail, "stopped on request");
  session.Close();
  gateway.WaitForFinished(1);
  std::size_t records = 0;
  for (const Bytes& request : gateway.requests()) records += request.empty() ? 0 : 1;
  EXPECT_EQ(records, 2u);  // the read that met the close found nothing
}

}  // namespace
}  // namespace brevio
