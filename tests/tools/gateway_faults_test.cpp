// Wire faults on demand: a late reply, a reply in pieces, silence, refused
// connections, and a stop that does not wait for any of them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/user_cash_check.h"
#include "emulator_fixture.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::RunningEmulator;

// The account matches kim01 of the sample book, which the test with accounts needs. Emulators
// without a book accept it as they accept any other.
records::MessageFields Message() {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", "1234", "5678"};
  fields.message = "Hello";
  fields.reserve_date = "00000000";
  return fields;
}

TEST(GatewayFaults, DelayedReplyArrives) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  // 60 ms stays well below the client's limit of 300 ms, so the reply is late but still counts.
  options.faults.delay = milliseconds(60);
  RunningEmulator gateway(std::move(options));
  const auto start = steady_clock::now();
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message()), 1);
  // Only the lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(steady_clock::now() - start, milliseconds(60));
}

// Pieces are joined by the held connection's ReceiveAll and by the direct
// exchange alike; the closing record comes in pieces too.
TEST(GatewayFaults, RepliesInPiecesAreJoined) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.faults.pieces = 4;
  options.faults.piece_gap = milliseconds(2);
  // The book is needed for the balance query at the end, which is refused without one.
  options.accounts = testing::SampleAccounts();
  RunningEmulator gateway(std::move(options));
  const transport::CoreSettings settings = gateway.settings();
  std::int32_t connection = -1;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  send::ReplyValues values;
  EXPECT_EQ(
      send::SendOverConnection(settings, connection, 2, 1, Message(), send::Content::plain, values),
      1);
  EXPECT_EQ(
      send::SendOverConnection(settings, connection, 2, 2, Message(), send::Content::plain, values),
      1);
  // After message 2 of 2 values holds the closing record, whose value1 counts the accepted
  // messages. A record cut short or joined in the wrong order would not give 2.
  EXPECT_EQ(values.value1, 2);
  transport::CloseHeldConnection(settings, connection);
  std::optional<records::ReplyValues> balance;
  EXPECT_EQ(account::UserCashCheck(settings, "kim01", "C001", 0, balance), 1);
  EXPECT_EQ(balance->value1, 1);  // the credit of 3, less the two messages
}

TEST(GatewayFaults, SilenceRunsIntoTheClientsTimeLimit) {
  // The rule is parsed from text and dereferenced at once, so it must be valid. It matches any
  // message and leaves it without a reply.
  RunningEmulator gateway([] {
    gateway::EmulatorOptions options = testing::LoopbackOptions();
    std::string error;
    options.rules.Add(*gateway::ParseRule("any=silence", error));
    return options;
  }());
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message()), 23);  // after the 300 ms limit
  // A request is reported before its reply is due, so it is on record although the client got
  // nothing.
  EXPECT_EQ(gateway.handled().at(0).outcome.fault, gateway::Fault::silence);
}

TEST(GatewayFaults, RefusedHostsAreNotReached) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  // With no listening endpoint port() would throw, as it reads listening().at(0). The port the
  // system chose comes from refusing() instead, and the settings are built from env().
  options.listen.clear();
  options.refuse = {{"127.0.0.1", 0}};
  RunningEmulator gateway(std::move(options));
  const std::uint16_t port = gateway.emulator().refusing().at(0).port;
  const transport::CoreSettings settings = gateway.env().SettingsFor(port);
  // The same refused connection shows as 21 from UnitSend and as -3 from UnitSendSecret; the two
  // codes are not interchangeable.
  EXPECT_EQ(send::UnitSend(settings, Message()), 21);
  EXPECT_EQ(send::UnitSendSecret(settings, Message()), -3);
}

TEST(GatewayFaults, StopEndsWaitingConnectionsAtOnce) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  // The delay of 30 s is longer than the client's 20 s limit set below, so a quick end can only
  // come from Stop.
  options.faults.delay = std::chrono::seconds(30);
  auto gateway = std::make_unique<RunningEmulator>(std::move(options));
  transport::CoreSettings settings = gateway->settings();
  settings.held_timeout_ms = 20000;
  ResultCode result = 0;
  // The thread writes result through a reference; it may be read only after join.
  std::thread client([&] { result = send::UnitSend(settings, Message()); });
  // Stop must find the connection inside its delay. Without this wait it could run before the
  // request arrived, and the test would prove nothing.
  gateway->observer().WaitForHandled(1);
  const auto start = steady_clock::now();
  gateway->emulator().Stop();
  client.join();
  EXPECT_LT(steady_clock::now() - start, milliseconds(500));
  // To the client the stopped emulator looks like silence: the same 23.
  EXPECT_EQ(result, 23);
}

}  // namespace
}  // namespace brevio
