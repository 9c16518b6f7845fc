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

// One byte every 25 ms for 300 ms, then nothing until the client has gone: no
// single wait comes near the piece limit, and the gateway never closes first.
Script DripFeed() {
  Script script{Read(328)};
  for (int i = 0; i < 12; ++i) {
    script.push_back(Reply(Bytes{'O'}));
    script.push_back(testing::Pause(milliseconds(25)));
  }
  script.push_back(testing::Silence());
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

transport::CoreSettings Limited(const TestEnvironment& env, const ScriptedGateway& gateway,
                                int deadline_ms) {
  transport::CoreSettings settings = env.SettingsFor(gateway);
  settings.held_timeout_ms = settings.direct_timeout_ms = kPieceMs;
  settings.record_deadline_ms = deadline_ms;
  return settings;
}

// SMSUnitSend (held style) and UserCashCheck (direct exchange).
ResultCode HeldCall(const transport::CoreSettings& settings) {
  return send::UnitSend(settings, testing::SampleMessage());
}
ResultCode DirectCall(const transport::CoreSettings& settings) {
  std::optional<records::ReplyValues> balance;
  return account::UserCashCheck(settings, "kim01", "C001", 1, balance);
}

struct Case {
  const char* name;
  ResultCode (*call)(const transport::CoreSettings&);
  ResultCode timed_out;
  const char* error_text;  // the time-out's message on the error stream, if any
};

class RecordDeadline : public ::testing::TestWithParam<Case> {};

std::string CaseName(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Transports, RecordDeadline,
                         ::testing::Values(Case{"held", &HeldCall, BREVIO_RECEIVE_INCOMPLETE, ""},
                                           Case{"direct", &DirectCall, BREVIO_RECEIVE_FAILED,
                                                "Error receving data from server: "}),
                         CaseName);

TEST_P(RecordDeadline, DripFeedingGatewayEndsAtTheDeadline) {
  const Case& c = GetParam();
  TestEnvironment env;
  ScriptedGateway gateway({DripFeed()});
  const transport::CoreSettings settings = Limited(env, gateway, kDeadlineMs);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(c.call(settings), c.timed_out);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, kDeadlineMs);
  EXPECT_LT(took, kDeadlineMs + 120);  // the drip itself lasts 300 ms
  // The same code and texts as a gateway that falls silent.
  TestEnvironment quiet;
  ScriptedGateway silent({{Read(328), testing::Silence()}});
  EXPECT_EQ(c.call(Limited(quiet, silent, kDeadlineMs)), c.timed_out);
  EXPECT_EQ(env.ErrorText(), quiet.ErrorText());
  EXPECT_TRUE(env.ErrorText().starts_with(c.error_text));
  EXPECT_EQ(env.LogText(), quiet.LogText());
}

TEST_P(RecordDeadline, PausesShorterThanThePieceLimitStillSucceed) {
  TestEnvironment env;
  ScriptedGateway gateway({PausingReply()});
  EXPECT_EQ(GetParam().call(Limited(env, gateway, 1000)), BREVIO_OK);
  EXPECT_EQ(env.ErrorText(), "");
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
TEST(HeldRecordDeadline, ConnectionGetsItsLimitBackAfterAShortenedWait) {
  // Pieces at 0, 120 and 180 ms: the third wait starts with 180 ms left of 300,
  // less than the piece limit of 200, and is shortened; the record is whole with
  // 120 ms to spare. The next record arrives whole at once.
  constexpr int kPiece = 200;
  TestEnvironment env;
  Script script{Read(328),
                Reply(Bytes(100, 'O')),
                testing::Pause(milliseconds(120)),
                Reply(Bytes(100, 'O')),
                testing::Pause(milliseconds(60)),
                Reply(Bytes(128, 'O')),
                Read(328),
                Reply(Bytes(328, 'O'))};
  ScriptedGateway gateway({script});
  LimitRecordingSockets sockets;
  transport::CoreSettings settings = env.SettingsFor(gateway);
  settings.held_timeout_ms = kPiece;
  settings.record_deadline_ms = 300;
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
  // Connected with the piece limit; shortened within the first record, then given
  // back; the second record, whole at once, sets nothing.
  ASSERT_EQ(sockets.receive_limits.size(), 3u);
  EXPECT_EQ(sockets.receive_limits[0], kPiece);
  EXPECT_LT(sockets.receive_limits[1], kPiece);
  EXPECT_EQ(sockets.receive_limits[2], kPiece);
}

}  // namespace
}  // namespace brevio
