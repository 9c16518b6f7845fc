// SMSUnitSend over a connection of its own and SMSUnitSendSecret by the direct
// exchange, side by side: the same parameters, different records and results.
#include <gtest/gtest.h>

#include "forwarding_sockets.h"
#include "sample_message.h"
#include "send/unit_send.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::ExpectedRecord;
using testing::Read;
using testing::Reply;
using testing::Scrambled;
using testing::ScriptedGateway;
using testing::StatusReply;
using testing::TestEnvironment;

records::MessageFields Sample() { return testing::SampleMessage(); }

ExpectedRecord Common(const char* kind, const std::string& message, const std::string& name) {
  ExpectedRecord expected = testing::SampleCommonBytes(kind);
  expected.Text(107, message).Text(264, name).Le32(296, 7);
  return expected;
}

TEST(UnitSend, SendsBcAndLogs) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  EXPECT_EQ(send::UnitSend(env.SettingsFor(gateway), Sample()), 1);
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{Common("bC", "Hello", "Kim").bytes()});
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  [SMS] nMember=[7] CALL=[01012345678] nRet=[1] \r\n");
  EXPECT_EQ(env.ErrorText(), "");
}

TEST(UnitSendSecret, SendsScrambledQxAndDoesNotLog) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  EXPECT_EQ(send::UnitSendSecret(env.SettingsFor(gateway), Sample()), 1);
  ExpectedRecord expected = Common("QX", Scrambled("Hello"), Scrambled("Kim"));
  expected.Le32(300, 1).Byte(321, '1');
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{expected.bytes()});
  EXPECT_FALSE(env.LogExists());
}

TEST(UnitSends, StatusBytesMapByTransportStyle) {
  const struct {
    std::uint8_t status;
    ResultCode held, direct;
  } cases[] = {{'O', 1, 1}, {'X', 99, 88}, {0x85, -123, -123}, {'R', 82, 82}, {0, 0, 0}};
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(StatusReply(c.status))}});
    EXPECT_EQ(send::UnitSend(env.SettingsFor(gateway), Sample()), c.held) << int{c.status};
    EXPECT_EQ(send::UnitSendSecret(env.SettingsFor(gateway), Sample()), c.direct) << int{c.status};
  }
}

TEST(UnitSends, DestinationCheckLooksAtTheFirstByteOnly) {
  const struct {
    records::NumberParts dest;
    bool accepted;
  } cases[] = {
      {{"010", "", "5678"}, false},   {{"010", "1234", " 567"}, false}, {{"", "1", "2"}, false},
      {{"010", "1 2", "5678"}, true}, {{"010", "\t12", "5678"}, true},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
    records::MessageFields fields = Sample();
    fields.dest = c.dest;
    const transport::CoreSettings settings = env.SettingsFor(gateway);
    const std::string call = std::string(c.dest.first) + c.dest.second + c.dest.third;
    EXPECT_EQ(send::UnitSendSecret(settings, fields), c.accepted ? 1 : -1) << call;
    EXPECT_FALSE(env.LogExists());
    EXPECT_EQ(env.ErrorText(), "");
    EXPECT_EQ(send::UnitSend(settings, fields), c.accepted ? 1 : 80) << call;
    EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  [SMS] nMember=[7] CALL=[" + call + "] nRet=[" +
                                 (c.accepted ? "1" : "80") + "] \r\n");
    EXPECT_EQ(gateway.connections(), c.accepted ? 2u : 0u) << call;
  }
}

TEST(UnitSends, GatewayThatClosesWithoutReplying) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), testing::Close()}});
  EXPECT_EQ(send::UnitSend(env.SettingsFor(gateway), Sample()), 23);
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  [SMS] nMember=[7] CALL=[01012345678] nRet=[23] \r\n");
  // The request's own status byte ('R') is no answer: a receive failure.
  EXPECT_EQ(send::UnitSendSecret(env.SettingsFor(gateway), Sample()), -5);
  EXPECT_EQ(env.ErrorText(), "Error receving data from server: Connection closed by the gateway\n");
}

TEST(UnitSends, OnlyTheHeldStyleFallsBackToTheSecondaryHost) {
  TestEnvironment env;
  std::unique_ptr<ScriptedGateway> gateway;
  std::unique_ptr<testing::RefusingPort> refusing;
  for (int attempt = 0; attempt < 20 && !(refusing && refusing->bound()); ++attempt) {
    gateway = std::make_unique<ScriptedGateway>(
        std::vector<testing::Script>{{Read(328), Reply(StatusReply('O'))}}, "127.0.0.2");
    refusing = std::make_unique<testing::RefusingPort>("127.0.0.1", gateway->port());
  }
  ASSERT_TRUE(refusing->bound());
  const transport::CoreSettings settings =
      env.SettingsFor(gateway->port(), "127.0.0.1", "127.0.0.2");
  EXPECT_EQ(send::UnitSend(settings, Sample()), 1);
  EXPECT_EQ(send::UnitSendSecret(settings, Sample()), -3);
  EXPECT_EQ(env.ErrorText(), "connect failed\n");
  EXPECT_EQ(gateway->connections(), 1u);
}

TEST(UnitSend, NeitherHostGivesTwentyOne) {
  TestEnvironment env;
  net::StartNetworking();
  std::string error;
  const auto bound = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
  EXPECT_EQ(send::UnitSend(env.SettingsFor(bound.LocalPort()), Sample()), 21);
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  [SMS] nMember=[7] CALL=[01012345678] nRet=[21] \r\n");
}

TEST(UnitSends, SocketLibraryRule) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  {
    testing::FakeSockets sockets;
    sockets.fail_startup = true;
    transport::CoreSettings settings = env.SettingsFor(gateway);
    settings.sockets = &sockets;
    EXPECT_EQ(send::UnitSend(settings, Sample()), -99);
    EXPECT_EQ(send::UnitSendSecret(settings, Sample()), -9);
    EXPECT_FALSE(env.LogExists());
    EXPECT_EQ(gateway.connections(), 0u);
  }
  {
    // A library other than 2.2 is noticed only after the exchange, by the secret send.
    testing::FakeSockets sockets;
    sockets.version = 0x0101;
    transport::CoreSettings settings = env.SettingsFor(gateway);
    settings.sockets = &sockets;
    EXPECT_EQ(send::UnitSendSecret(settings, Sample()), -7);
    EXPECT_EQ(send::UnitSend(settings, Sample()), 1);
    records::MessageFields bad = Sample();
    bad.dest.first = "";
    EXPECT_EQ(send::UnitSendSecret(settings, bad), -1);
    EXPECT_EQ(sockets.startups, 3);
    EXPECT_EQ(sockets.cleanups, 3);
    EXPECT_EQ(gateway.connections(), 2u);
  }
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// The rows of the results table that only the platform seam can reach.
TEST(UnitSends, PlatformFailures) {
  using Fail = testing::FakeSockets::Fail;
  const struct {
    Fail fail;
    ResultCode held, direct;
    const char* message;
  } cases[] = {
      {Fail::resolve, 1, -2, "invalid host: 127.0.0.1\n"},
      {Fail::protocol, 1, -2, "cannot map \"tcp\" to protocol number"},
      {Fail::socket, 21, -3, "socket creation failed\n"},
      {Fail::reuse, 1, -3, "setsockopt: <error 13>\n"},
      {Fail::send, 22, -4, "Sending datagram message: <error 32>\n"},
      {Fail::receive, 23, -5, "Error receving data from server: <error 104>\n"},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
    testing::FakeSockets sockets;
    sockets.fail = c.fail;
    transport::CoreSettings settings = env.SettingsFor(gateway);
    settings.sockets = &sockets;
    EXPECT_EQ(send::UnitSendSecret(settings, Sample()), c.direct) << c.message;
    EXPECT_EQ(env.ErrorText(), c.message);
    EXPECT_FALSE(env.LogExists());
    EXPECT_EQ(send::UnitSend(settings, Sample()), c.held) << c.message;
    EXPECT_EQ(env.ErrorText(), c.message);  // the held style writes nothing there
    EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  [SMS] nMember=[7] CALL=[01012345678] nRet=[" +
                                 std::to_string(c.held) + "] \r\n");
    EXPECT_EQ(sockets.opened, sockets.closed) << c.message;
  }
}

}  // namespace
}  // namespace brevio
