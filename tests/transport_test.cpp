// The held-style transport: connecting with fallback, whole transfers, the
// socket-library rule, and the failures that only the platform seam can make.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "forwarding_sockets.h"
#include "test_environment.h"
#include "transport/held_connection.h"
#include "transport/held_session.h"
#include "transport/socket_library.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::FakeSockets;
using testing::ForwardingSockets;
using testing::ScriptedGateway;
using testing::TestEnvironment;
using transport::IoResult;
using transport::SocketFault;
using transport::SocketHandle;

// Checks the client's transport from starting the socket library, through opening a held
// connection with a fallback host, to sending and receiving whole buffers. Real loopback
// connections to a scripted gateway carry the data, while FakeSockets counts calls and plays
// queued results before passing calls on. Opening leaves the library started, so a successful open
// must be paired with a close even when the connection value is -1. Transfers return the full byte
// count or a negative code, and the tests pin down which faults are retried and which end the
// transfer.
TEST(SocketLibrary, VersionCheck) {
  const struct {
    std::uint16_t version;
    // Winsock puts the major version in the low byte and the minor in the high byte, so 0x0102 is
    // 2.1 and 0x0203 is 3.2. Just 2.2 passes; a higher version is refused as well.
    bool accepted;
  } cases[] = {{0x0202, true}, {0x0101, false}, {0x0002, false}, {0x0102, false}, {0x0203, false}};
  for (const auto& c : cases) {
    FakeSockets sockets;
    sockets.version = c.version;
    transport::SocketLibrary library(sockets);
    EXPECT_EQ(library.IsVersion22(), c.accepted) << std::hex << c.version;
  }
}

TEST(HeldSession, ConnectsToPrimaryAndClosesWithOneCleanup) {
  TestEnvironment env;
  ScriptedGateway gateway({{testing::Silence()}});
  FakeSockets sockets;
  transport::CoreSettings settings = env.SettingsFor(gateway);
  settings.sockets = &sockets;
  // Neither a descriptor nor the -1 of a failed connect, so the check below shows that the open
  // wrote the value.
  std::int32_t connection = -7;
  EXPECT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  EXPECT_GE(connection, 0);
  EXPECT_EQ(sockets.startups, 1);
  EXPECT_EQ(sockets.cleanups, 0);  // left started for SMSClose
  EXPECT_EQ(transport::CloseHeldConnection(settings, connection), 0);
  EXPECT_EQ(sockets.cleanups, 1);
  gateway.WaitForFinished(1);
  EXPECT_EQ(gateway.connections(), 1u);
}

TEST(HeldSession, FallsBackToSecondaryHost) {
  TestEnvironment env;
  // The secondary host listens; the same port on the primary host refuses.
  std::unique_ptr<ScriptedGateway> gateway;
  std::unique_ptr<testing::RefusingPort> refusing;
  // Both addresses need the same port number, but the gateway's port may already be taken on
  // 127.0.0.1. Each retry builds the new gateway before the old one is destroyed, so the old port
  // is still held and a different one is tried.
  for (int attempt = 0; attempt < 20 && !(refusing && refusing->bound()); ++attempt) {
    gateway = std::make_unique<ScriptedGateway>(std::vector<testing::Script>{{testing::Silence()}},
                                                "127.0.0.2");
    refusing = std::make_unique<testing::RefusingPort>("127.0.0.1", gateway->port());
  }
  ASSERT_TRUE(refusing->bound());
  transport::CoreSettings settings = env.SettingsFor(gateway->port(), "127.0.0.1", "127.0.0.2");
  std::int32_t connection = -7;
  EXPECT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  EXPECT_GE(connection, 0);
  transport::CloseHeldConnection(settings, connection);
  gateway->WaitForFinished(1);
  EXPECT_EQ(gateway->connections(), 1u);
}

TEST(HeldSession, NeitherHostGivesMinusOneAndStillNeedsClose) {
  TestEnvironment env;
  std::string error;
  net::StartNetworking();
  const testing::RefusingPort refusing("127.0.0.1", 0);
  // A socket that is bound but does not listen keeps the port from others while connects to it are
  // refused.
  auto bound = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
  FakeSockets sockets;
  transport::CoreSettings settings = env.SettingsFor(bound.LocalPort());
  settings.sockets = &sockets;
  std::int32_t connection = 5;
  // The open reports 0 although no host answered: its result covers the library start, and the
  // failed connect shows only in the connection value. The library stays started, so the close
  // must still clean up once.
  EXPECT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  EXPECT_EQ(connection, -1);
  EXPECT_EQ(transport::CloseHeldConnection(settings, connection), 0);
  EXPECT_EQ(sockets.startups, 1);
  EXPECT_EQ(sockets.cleanups, 1);
}

#if !defined(_WIN32)
// A connection value is only a descriptor number, which the system hands to the
// next file or socket once it is closed: a repeated close, or a close of a value
// SMSConnect never gave, closes nothing and still ends the socket library.
TEST(HeldSession, CloseTouchesOnlyWhatTheConnectOpened) {
  TestEnvironment env;
  auto gateway =
      std::make_unique<ScriptedGateway>(std::vector<testing::Script>{{testing::Silence()}});
  FakeSockets sockets;
  transport::CoreSettings settings = env.SettingsFor(*gateway);
  settings.sockets = &sockets;
  std::int32_t connection = -1;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  ASSERT_GE(connection, 0);
  EXPECT_EQ(transport::CloseHeldConnection(settings, connection), 0);
  gateway->WaitForFinished(1);
  // A blocked accept holds the lowest free number for the connection it waits
  // for, so the gateway goes before the number is taken again.
  gateway.reset();

  // Something else of the process now holds the number.
  const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // Puts the open file on the number the connection had. If open already returned that number,
  // dup2 leaves it as it is.
  ASSERT_EQ(dup2(other, connection), connection) << std::strerror(errno);
  EXPECT_EQ(transport::CloseHeldConnection(settings, connection), 0);
  // F_GETFD fails on a number that is not open, so any other result proves the descriptor
  // survived.
  EXPECT_NE(fcntl(connection, F_GETFD), -1) << "the second close closed a reused number";
  EXPECT_EQ(transport::CloseHeldConnection(settings, other), 0);
  EXPECT_NE(fcntl(other, F_GETFD), -1) << "closed a descriptor it never opened";
  close(connection);
  close(other);
  EXPECT_EQ(sockets.startups, 1);
  // One cleanup for each of the three closes, the real one, the repeated one and the foreign one,
  // although the library was started once.
  EXPECT_EQ(sockets.cleanups, 3);
}
#endif

// A failed start returns -99, writes no connection value and leaves nothing to clean up. A caller
// must therefore check the result before it looks at the connection, which still holds its old
// value.
TEST(HeldSession, StartupFailureLeavesConnectionUnwritten) {
  TestEnvironment env;
  FakeSockets sockets;
  sockets.fail_startup = true;
  transport::CoreSettings settings = env.SettingsFor(1);
  settings.sockets = &sockets;
  std::int32_t connection = 1234;
  EXPECT_EQ(transport::OpenHeldConnection(settings, connection), -99);
  EXPECT_EQ(connection, 1234);
  EXPECT_EQ(sockets.cleanups, 0);
}

// A queued result of this kind makes FakeSockets send only that many bytes, which plays a short
// send.
IoResult Sent(long bytes) {
  IoResult result;
  result.bytes = bytes;
  return result;
}

// A connected pair through a scripted gateway that reads n bytes and echoes them.
struct EchoConnection {
  // The gateway replies only after n bytes have arrived, so a test must send exactly that many
  // before it waits for the echo.
  explicit EchoConnection(std::size_t n)
      : gateway({{testing::Read(n), testing::Reply([](const Bytes& r) { return r; })}}) {
    settings = env.SettingsFor(gateway);
    socket = transport::ConnectGateway(settings, "127.0.0.1");
  }
  // Closes through the system sockets because a test's FakeSockets, declared after the link, is
  // already gone when this runs. The body runs before the members are destroyed, so the gateway is
  // still there.
  ~EchoConnection() { transport::CloseGatewaySocket(transport::SystemSockets(), socket); }
  TestEnvironment env;
  ScriptedGateway gateway;
  transport::CoreSettings settings;
  SocketHandle socket;
};

TEST(SendAll, RetriesInterruptionsWouldBlockAndShortSends) {
  EchoConnection link(8);
  FakeSockets sockets;
  // The calls go: interrupted, 3 bytes, would block, 2 bytes. The queue is then empty and the
  // fifth call sends the remaining 3, so 3 + 2 + 3 = 8.
  sockets.sends = {testing::Fault(SocketFault::interrupted, EINTR), Sent(3),
                   testing::Fault(SocketFault::would_block, 10035), Sent(2)};
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(transport::SendAll(sockets, link.socket, bytes, 8), 8);
  EXPECT_EQ(sockets.send_calls, 5);
  std::uint8_t echo[8] = {};
  // The echo shows that each short send resumed at the right byte, with none lost or repeated.
  EXPECT_EQ(transport::ReceiveAll(transport::SystemSockets(), link.socket, echo, 8), 8);
  EXPECT_EQ(Bytes(echo, echo + 8), Bytes(bytes, bytes + 8));
}

TEST(SendAll, TimeOutAndOtherErrorsEndIt) {
  EchoConnection link(8);
  for (const IoResult fault :
       {testing::Fault(SocketFault::timed_out, 110), testing::Fault(SocketFault::other, 104)}) {
    FakeSockets sockets;
    sockets.sends = {fault};
    const std::uint8_t bytes[8] = {};
    // Only the sign is fixed here, along with the single call that shows there was no retry.
    EXPECT_LT(transport::SendAll(sockets, link.socket, bytes, 8), 0);
    EXPECT_EQ(sockets.send_calls, 1);
  }
}

TEST(ReceiveAll, FaultsEndItAndInterruptionsAreRetried) {
  const struct {
    std::vector<IoResult> receives;
    int expected;
  } cases[] = {
      {{testing::Fault(SocketFault::would_block, 10035)}, -44},
      {{testing::Fault(SocketFault::timed_out, 110)}, -110},
      {{testing::Fault(SocketFault::interrupted, EINTR)}, 8},
  };
  for (const auto& c : cases) {
    EchoConnection link(8);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Sent through the system sockets beforehand, so that the echo is there for the receive that
    // is retried.
    ASSERT_EQ(transport::SendAll(transport::SystemSockets(), link.socket, bytes, 8), 8);
    FakeSockets sockets;
    sockets.receives = c.receives;
    std::uint8_t echo[8] = {};
    EXPECT_EQ(transport::ReceiveAll(sockets, link.socket, echo, 8), c.expected);
  }
}

TEST(Transfers, RefuseTheMissingConnectionAndEmptyLengths) {
  FakeSockets sockets;
  std::uint8_t buffer[4] = {};
  // The value -1 is what a failed ConnectGateway returns. Send and receive refuse it with
  // different codes, before any socket call.
  EXPECT_EQ(transport::SendAll(sockets, -1, buffer, 4), -2);
  EXPECT_EQ(transport::ReceiveAll(sockets, -1, buffer, 4), -3);
  // A working connection is used here so that the zero length alone explains the 0.
  EchoConnection link(4);
  EXPECT_EQ(transport::SendAll(sockets, link.socket, buffer, 0), 0);
  EXPECT_EQ(transport::ReceiveAll(sockets, link.socket, buffer, 0), 0);
  EXPECT_EQ(sockets.send_calls + sockets.receive_calls, 0);
}

TEST(ReceiveAll, JoinsPiecesAndReportsAnEarlyClose) {
  TestEnvironment env;
  const Bytes reply(328, 0x5A);
  // The scripts serve the connections in order: the first sends all 328 bytes in pieces, the
  // second sends 200 and closes. Neither waits for a request, so the test only receives.
  ScriptedGateway gateway({{testing::ReplyInPieces([&](const Bytes&) { return reply; }, {100, 1})},
                           {testing::Reply(Bytes(200, 1)), testing::Close()}});
  const transport::CoreSettings settings = env.SettingsFor(gateway);
  Bytes buffer(328);
  SocketHandle joined = transport::ConnectGateway(settings, "127.0.0.1");
  EXPECT_EQ(transport::ReceiveAll(*settings.sockets, joined, buffer.data(), 328), 328);
  EXPECT_EQ(buffer, reply);
  transport::CloseGatewaySocket(*settings.sockets, joined);

  SocketHandle cut = transport::ConnectGateway(settings, "127.0.0.1");
  EXPECT_EQ(transport::ReceiveAll(*settings.sockets, cut, buffer.data(), 328), -44);
  // Byte 199 is the last of the 200 that arrived. The first reply had left 0x5A there, so a 1
  // proves that the cut transfer wrote it.
  EXPECT_EQ(buffer[199], 1);  // what arrived stays in the buffer
  transport::CloseGatewaySocket(*settings.sockets, cut);
}

TEST(ReceiveAll, TimeLimitEndsAWaitForASilentGateway) {
  TestEnvironment env;
  ScriptedGateway gateway({{testing::Silence()}});
  transport::CoreSettings settings = env.SettingsFor(gateway);
  // Must be set before connecting: ReceiveAll is given no settings, so the limit has to be on the
  // socket by then.
  settings.held_timeout_ms = 50;
  SocketHandle socket = transport::ConnectGateway(settings, "127.0.0.1");
  Bytes buffer(328);
  const int result = transport::ReceiveAll(*settings.sockets, socket, buffer.data(), 328);
  EXPECT_LT(result, 0);
  // The early-close code would hide that the gateway was merely silent.
  EXPECT_NE(result, -44);
  transport::CloseGatewaySocket(*settings.sockets, socket);
}

TEST(ConnectGateway, FailsWithMinusOneAndClosesItsSocket) {
  TestEnvironment env;
  struct CountingCloses : ForwardingSockets {
    mutable int opened = 0;
    mutable int closed = 0;
    bool resolve = true;
    SocketHandle OpenStream(int protocol) const override {
      ++opened;
      return inner().OpenStream(protocol);
    }
    void Close(SocketHandle socket) const override {
      ++closed;
      inner().Close(socket);
    }
    // Refusing every dotted address forces the name lookup, which then parses the same text
    // locally or fails on demand, so no real lookup takes place.
    bool ParseDottedAddress(const char*, transport::Ipv4Address&) const override { return false; }
    bool ResolveHost(const char* name, transport::Ipv4Address& out) const override {
      return resolve && inner().ParseDottedAddress(name, out);
    }
  };
  std::string error;
  net::StartNetworking();
  auto bound = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
  for (const bool resolve : {false, true}) {  // name lookup fails; connection refused
    CountingCloses sockets;
    sockets.resolve = resolve;
    transport::CoreSettings settings = env.SettingsFor(bound.LocalPort());
    settings.sockets = &sockets;
    EXPECT_EQ(transport::ConnectGateway(settings, "127.0.0.1"), -1);
    // The socket is opened even when the lookup fails, so both failures have one to release, and
    // it must be closed exactly once.
    EXPECT_EQ(sockets.opened, 1);
    EXPECT_EQ(sockets.closed, 1);
  }
}

}  // namespace
}  // namespace brevio
