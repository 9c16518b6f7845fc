// One record's whole receive is bounded: a gateway that sends a byte now and then
// cannot hold a call past the record deadline, while one that only pauses, each
// time for less than the wait per piece, is still answered.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "account/user_cash_check.h"
#include "forwarding_sockets.h"
#include "sample_message.h"
#include "send/unit_send.h"
#include "test_environment.h"
#include "transport/held_connection.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Bytes;
using testing::Read;
using testing::Reply;
using testing::Script;
using testing::ScriptedGateway;
using testing::StatusReply;
using testing::TestEnvironment;

constexpr int kPieceMs = 100;
constexpr int kDeadlineMs = 150;

// One byte every 25 ms: no single wait comes near the piece limit, and the whole
// record would take over eight seconds.
Script DripFeed() {
  Script script{Read(328)};
  for (int i = 0; i < 8; ++i) {
    script.push_back(Reply(Bytes{'O'}));
    script.push_back(testing::Pause(milliseconds(25)));
  }
  return script;
}

// The whole reply in four pieces with three pauses of 40 ms between them.
Script PausingReply() {
  Script script{Read(328)};
  Bytes reply(328, 0);
  reply[94] = 'O';
  for (std::size_t at = 0; at < 328; at += 82) {
    if (at > 0) script.push_back(testing::Pause(milliseconds(40)));
    script.push_back(Reply(Bytes(reply.begin() + at, reply.begin() + at + 82)));
  }
  return script;
}

transport::Settings Limited(const TestEnvironment& env, const ScriptedGateway& gateway,
                            int deadline_ms) {
  transport::Settings settings = env.SettingsFor(gateway);
  settings.io_timeout_ms = settings.direct_timeout_ms = kPieceMs;
  settings.record_deadline_ms = deadline_ms;
  return settings;
}

// SMSUnitSend (held style) and UserCashCheck (direct exchange).
ResultCode HeldCall(const transport::Settings& settings) {
  return send::UnitSend(settings, testing::SampleMessage());
}
ResultCode DirectCall(const transport::Settings& settings) {
  std::optional<records::ReplyValues> balance;
  return account::UserCashCheck(settings, "kim01", "C001", 1, balance);
}

struct Case {
  const char* name;
  ResultCode (*call)(const transport::Settings&);
  ResultCode timed_out;
  const char* error_text;  // the time-out's message on the error stream, if any
};

const Case kCases[] = {
    {"held", &HeldCall, BREVIO_RECEIVE_INCOMPLETE, ""},
    {"direct", &DirectCall, BREVIO_RECEIVE_FAILED, "Error receving data from server: "},
};

TEST(RecordDeadline, DripFeedingGatewayEndsAtTheDeadline) {
  for (const Case& c : kCases) {
    TestEnvironment env;
    ScriptedGateway gateway({DripFeed()});
    const transport::Settings settings = Limited(env, gateway, kDeadlineMs);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.call(settings), c.timed_out) << c.name;
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, kDeadlineMs - 5) << c.name;
    EXPECT_LT(took, kDeadlineMs + 100) << c.name;
    // The same code and text as a gateway that falls silent.
    TestEnvironment quiet;
    ScriptedGateway silent({{Read(328), testing::Silence()}});
    EXPECT_EQ(c.call(Limited(quiet, silent, kDeadlineMs)), c.timed_out) << c.name;
    EXPECT_EQ(env.ErrorText(), quiet.ErrorText()) << c.name;
    EXPECT_TRUE(env.ErrorText().starts_with(c.error_text)) << c.name;
    EXPECT_EQ(env.LogText(), quiet.LogText()) << c.name;
  }
}

TEST(RecordDeadline, PausesShorterThanThePieceLimitStillSucceed) {
  for (const Case& c : kCases) {
    TestEnvironment env;
    ScriptedGateway gateway({PausingReply()});
    EXPECT_EQ(c.call(Limited(env, gateway, 1000)), BREVIO_OK) << c.name;
    EXPECT_EQ(env.ErrorText(), "") << c.name;
  }
}

// Records the time limits a socket is given.
class LimitRecordingSockets : public testing::ForwardingSockets {
 public:
  mutable std::vector<int> receive_limits;
  int SetTimeouts(SocketHandle socket, int send_ms, int receive_ms) const override {
    receive_limits.push_back(receive_ms);
    return ForwardingSockets::SetTimeouts(socket, send_ms, receive_ms);
  }
};

// The wait is only shortened when a record arrives in pieces and has less time
// left than a piece may take; a held connection then gets its own limit back
// for the records that follow.
TEST(RecordDeadline, HeldConnectionGetsItsLimitBackAfterAShortenedWait) {
  TestEnvironment env;
  Script script{Read(328)};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) script.push_back(testing::Pause(milliseconds(60)));
    script.push_back(Reply(Bytes(i < 2 ? 100 : 128, 'O')));
  }
  script.push_back(Read(328));
  script.push_back(Reply(Bytes(328, 'O')));
  ScriptedGateway gateway({script});
  LimitRecordingSockets sockets;
  transport::Settings settings = Limited(env, gateway, kDeadlineMs);
  settings.sockets = &sockets;
  std::int32_t connection = -1;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  const transport::TransferLimits limits = transport::HeldLimits(settings);
  std::uint8_t record[328] = {};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(transport::SendAll(sockets, connection, record, 328, limits), 328);
    ASSERT_EQ(transport::ReceiveAll(sockets, connection, record, 328, limits), 328);
  }
  transport::CloseHeldConnection(settings, connection);
  // Connected with the piece limit; shortened once or more within the first
  // record, then given back; the second record, whole at once, sets nothing.
  ASSERT_GE(sockets.receive_limits.size(), 3u);
  EXPECT_EQ(sockets.receive_limits.front(), kPieceMs);
  EXPECT_LT(sockets.receive_limits[1], kPieceMs);
  EXPECT_EQ(sockets.receive_limits.back(), kPieceMs);
}

}  // namespace
}  // namespace brevio
