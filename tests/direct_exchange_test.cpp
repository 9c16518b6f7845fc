// The direct exchange: its error-stream messages, the joined reply, the early end
// of a reply, and its time limits.
#include <gtest/gtest.h>

#include <atomic>

#include "forwarding_sockets.h"
#include "test_environment.h"
#include "transport/direct_exchange.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::FakeSockets;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::StatusReply;
using testing::TestEnvironment;
using transport::IoResult;
using transport::SocketFault;
using transport::SocketHandle;

// The value initialisation zeroes the record, and the marks sit where a reply would change them.
// Byte 94 is where a reply carries its status; 'q' differs from the 'O' and 'X' used below, so a
// status that was never stored shows up. Byte 327 is the last of the 328 and shows whether a reply
// reached the end.
records::GatewayRecord Request() {
  records::GatewayRecord record{};
  record[0] = 'J';
  record[1] = 'C';
  record[94] = 'q';
  record[327] = 0x7E;
  return record;
}

TEST(DirectExchange, EveryFailureHasItsMessageAndCode) {
  using Fail = FakeSockets::Fail;
  // The result tells the stage that failed: -2 for a lookup, -3 for the socket's setup, -4 for the
  // send, -5 for the receive. Messages are compared whole, so the protocol message must stay
  // without a line feed and the others with one.
  const struct {
    Fail fail;
    ResultCode result;
    const char* message;
  } cases[] = {
      {Fail::resolve, -2, "invalid host: 127.0.0.1\n"},
      {Fail::protocol, -2, "cannot map \"tcp\" to protocol number"},
      {Fail::socket, -3, "socket creation failed\n"},
      {Fail::reuse, -3, "setsockopt: <error 13>\n"},
      {Fail::send, -4, "Sending datagram message: <error 32>\n"},
      {Fail::receive, -5, "Error receving data from server: <error 104>\n"},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    // The gateway stands ready with a good reply in each case, so a failure can come only from the
    // fault set below.
    ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
    FakeSockets sockets;
    sockets.fail = c.fail;
    transport::CoreSettings settings = env.SettingsFor(gateway);
    settings.sockets = &sockets;
    records::GatewayRecord record = Request();
    EXPECT_EQ(transport::ExchangeSingleRecord(settings, record), c.result) << c.message;
    EXPECT_EQ(env.ErrorText(), c.message);
    // Compared with each other and not with a fixed number, so that a case failing before it has a
    // socket passes too.
    EXPECT_EQ(sockets.opened, sockets.closed) << c.message;
  }
}

TEST(DirectExchange, RefusedConnectionAndItsTimeLimit) {
  TestEnvironment env;
  net::StartNetworking();
  std::string error;
  // Port 0 lets the system pick a free port. The socket is bound but does not listen, so the
  // connect is refused, and holding it for the whole test keeps another program from taking the
  // port.
  const auto bound = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
  FakeSockets sockets;
  transport::CoreSettings settings = env.SettingsFor(bound.LocalPort());
  settings.sockets = &sockets;
  settings.direct_timeout_ms = 1234;
  records::GatewayRecord record = Request();
  EXPECT_EQ(transport::ExchangeSingleRecord(settings, record), -3);
  EXPECT_EQ(env.ErrorText(), "connect failed\n");
  EXPECT_EQ(sockets.connect_timeout, 1234);
  EXPECT_EQ(sockets.opened, 1);
  EXPECT_EQ(sockets.closed, 1);
}

TEST(DirectExchange, SendsTheRecordAndJoinsAReplyInPieces) {
  TestEnvironment env;
  // The first piece ends at byte 60, before the status at 94, and the second at byte 100, just
  // past it. An exchange that stopped after one receive would leave 'q' in place.
  ScriptedGateway gateway(
      {{Read(328), testing::ReplyInPieces(StatusReply('O', 11, 22), {60, 40})}});
  const transport::CoreSettings settings = env.SettingsFor(gateway);
  records::GatewayRecord record = Request();
  EXPECT_EQ(transport::ExchangeSingleRecord(settings, record), BREVIO_OK);
  EXPECT_EQ(record[94], 'O');
  EXPECT_EQ(records::ReadInt(record, records::common::reply_value2), 22);
  // The reply has overwritten record by now, so what was sent is compared with a fresh copy.
  const records::GatewayRecord sent = Request();
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{Bytes(sent.begin(), sent.end())});
  EXPECT_EQ(env.ErrorText(), "");
}

TEST(DirectExchange, ReplyEndingAfterItsStatusKeepsTheRequestBytesBehind) {
  TestEnvironment env;
  // Bytes 0 to 94 make 95 in all, the shortest reply that still holds a status. 'X' also gives
  // BREVIO_OK, since the result tells only that a reply came; reading the status is left to the
  // caller.
  ScriptedGateway gateway({{Read(328), Reply([](const Bytes& request) {
                              Bytes reply(request.begin(), request.begin() + 95);
                              reply[94] = 'X';
                              return reply;
                            })}});
  records::GatewayRecord record = Request();
  EXPECT_EQ(transport::ExchangeSingleRecord(env.SettingsFor(gateway), record), BREVIO_OK);
  EXPECT_EQ(record[94], 'X');
  EXPECT_EQ(record[327], 0x7E);
}

TEST(DirectExchange, StreamEndingBeforeTheStatusIsAReceiveFailure) {
  // Nothing at all, and the longest reply that still lacks byte 94; one byte more is accepted, as
  // the test above shows.
  for (const std::size_t delivered : {0, 94}) {
    TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(Bytes(delivered, 'O'))}});
    records::GatewayRecord record = Request();
    EXPECT_EQ(transport::ExchangeSingleRecord(env.SettingsFor(gateway), record), -5);
    EXPECT_EQ(env.ErrorText(),
              "Error receving data from server: Connection closed by the gateway\n");
  }
}

TEST(DirectExchange, SilentGatewayTimesOut) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), testing::Silence()}});
  transport::CoreSettings settings = env.SettingsFor(gateway);
  settings.direct_timeout_ms = 50;
  records::GatewayRecord record = Request();
  EXPECT_EQ(transport::ExchangeSingleRecord(settings, record), -5);
  // The description is the platform's text for its time-out code.
  const std::string text = env.ErrorText();
  EXPECT_TRUE(text.starts_with("Error receving data from server: ")) << text;
  EXPECT_TRUE(text.ends_with("\n")) << text;
  // A stream that ends early has the same code and the same opening words, so the missing "closed"
  // is what tells a time-out from it.
  EXPECT_EQ(text.find("closed"), std::string::npos) << text;
}

}  // namespace
}  // namespace brevio
