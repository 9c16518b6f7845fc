// The WinSock side of the platform seam on the real sockets: the version it
// reports, the codes it folds, the texts it gives them, and the quirks of the
// calls beneath it.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "scripted_gateway.h"
#include "transport/socket_platform.h"

namespace brevio {
namespace {

using transport::IoResult;
using transport::Ipv4Address;
using transport::SocketFault;
using transport::SocketHandle;

const transport::SocketPlatform& sockets() { return transport::SystemSockets(); }

class WinsockPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint16_t version = 0;
    ASSERT_TRUE(sockets().Startup(transport::kSocketLibraryVersion, version));
  }
  void TearDown() override { sockets().Cleanup(); }

  // A connection to a gateway that reads and never answers.
  SocketHandle ConnectedSocket(const testing::ScriptedGateway& gateway, int timeout_ms) {
    const SocketHandle socket = sockets().OpenStream(0);
    Ipv4Address address;
    EXPECT_TRUE(sockets().ParseDottedAddress("127.0.0.1", address));
    EXPECT_FALSE(sockets().Connect(socket, address, gateway.port(), timeout_ms).failed());
    return socket;
  }
};

TEST_F(WinsockPlatform, StartupReportsTheVersionWinsockGranted) {
  for (const std::uint16_t requested : {std::uint16_t{0x0202}, std::uint16_t{0x0101}}) {
    std::uint16_t version = 0;
    ASSERT_TRUE(sockets().Startup(requested, version));
    EXPECT_EQ(version, requested);
    sockets().Cleanup();
  }
}

std::string Description(const transport::SocketPlatform& sockets, int code) {
  transport::ErrorText text;
  sockets.Describe(code, text);
  return text.data();
}

TEST_F(WinsockPlatform, DescribesErrorsAsOneLineWithoutFullStop) {
  const std::string refused = Description(sockets(), WSAECONNREFUSED);
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.find("Unknown"), std::string::npos) << refused;
  EXPECT_EQ(refused.find_first_of("\r\n"), std::string::npos) << refused;
  EXPECT_NE(refused.back(), '.');
  EXPECT_NE(refused.back(), ' ');
  EXPECT_NE(refused, Description(sockets(), WSAECONNRESET));
  // The customer bit: no system message can have such a code.
  EXPECT_EQ(Description(sockets(), 0x20000001), "Unknown error 536870913");
}

TEST_F(WinsockPlatform, AllOnesIsAnAddressThoughInetAddrReportsFailureAlike) {
  Ipv4Address address;
  ASSERT_TRUE(sockets().ParseDottedAddress("255.255.255.255", address));
  EXPECT_EQ(address.octets, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  ASSERT_TRUE(sockets().ParseDottedAddress("127.0.0.2", address));
  EXPECT_EQ(address.octets, (std::array<std::uint8_t, 4>{127, 0, 0, 2}));
  EXPECT_FALSE(sockets().ParseDottedAddress("256.0.0.1", address));
  EXPECT_FALSE(sockets().ParseDottedAddress("gateway", address));
}

TEST_F(WinsockPlatform, ResolvesNamesAndTheTcpProtocol) {
  Ipv4Address address;
  ASSERT_TRUE(sockets().ResolveHost("localhost", address));
  EXPECT_EQ(address.octets, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_FALSE(sockets().ResolveHost("no-such-host.invalid", address));
  int protocol = -1;
  ASSERT_TRUE(sockets().LookupTcpProtocol(protocol));
  EXPECT_EQ(protocol, IPPROTO_TCP);
}

// WinSock reports an expired SO_RCVTIMEO as WSAETIMEDOUT, a code of its own,
// where POSIX reuses EAGAIN.
TEST_F(WinsockPlatform, ReceiveTimeLimitEndsAsTimeOut) {
  testing::ScriptedGateway gateway({{testing::Silence()}});
  const SocketHandle socket = ConnectedSocket(gateway, 0);
  ASSERT_EQ(sockets().SetTimeouts(socket, 50, 50), 0);
  std::uint8_t buffer[8];
  const IoResult result = sockets().Receive(socket, buffer, sizeof buffer);
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.fault, SocketFault::timed_out);
  EXPECT_EQ(result.code, WSAETIMEDOUT);
  sockets().Close(socket);
}

// A connect with a time limit runs non-blocking; afterwards the socket blocks
// again, so a receive waits for its time limit instead of failing at once.
TEST_F(WinsockPlatform, ConnectWithinATimeLimitLeavesTheSocketBlocking) {
  testing::ScriptedGateway gateway({{testing::Silence()}});
  const SocketHandle socket = ConnectedSocket(gateway, 1000);
  ASSERT_EQ(sockets().SetTimeouts(socket, 50, 50), 0);
  std::uint8_t buffer[8];
  EXPECT_EQ(sockets().Receive(socket, buffer, sizeof buffer).fault, SocketFault::timed_out);
  sockets().Close(socket);
}

// WinSock tells of a failed non-blocking connect through the exception set of
// select; the refusal keeps its own code.
TEST_F(WinsockPlatform, RefusedConnectWithinATimeLimitKeepsItsCode) {
  std::string error;
  const auto bound = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
  ASSERT_TRUE(bound.valid()) << error;
  const SocketHandle socket = sockets().OpenStream(0);
  Ipv4Address address;
  ASSERT_TRUE(sockets().ParseDottedAddress("127.0.0.1", address));
  const IoResult result = sockets().Connect(socket, address, bound.LocalPort(), 5000);
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.fault, SocketFault::other);
  EXPECT_EQ(result.code, WSAECONNREFUSED);
  sockets().Close(socket);
}

}  // namespace
}  // namespace brevio
