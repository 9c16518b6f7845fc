// A connection value is a WinSock SOCKET cut to 32 bits. On 64-bit Windows a
// SOCKET is 64 bits wide; the library widens the value back by sign extension
// when it uses the connection. The widened value must name the very socket.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brevio.h"
#include "test_environment.h"
#include "transport/held_connection.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using testing::Bytes;

// What the library does with a connection value it is handed.
SOCKET Widened(std::int32_t connection) {
  const transport::SocketHandle handle = connection;
  return static_cast<SOCKET>(handle);
}

class ConnectionValue : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(ConnectionValue, HeldConnectionCarriesItsSocketThroughThirtyTwoBits) {
  static_assert(sizeof(std::int32_t) <= sizeof(SOCKET));
  testing::ScriptedGateway gateway({{testing::Read(4)}});
  testing::TestEnvironment environment;
  const transport::CoreSettings settings = environment.SettingsFor(gateway);

  std::int32_t connection = BREVIO_NO_CONNECTION;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), BREVIO_CONNECT_DONE);
  ASSERT_NE(connection, BREVIO_NO_CONNECTION);

  // The widened value is the connected socket: its peer is the gateway, and bytes
  // sent through the value as the exports send them arrive there.
  sockaddr_in peer{};
  int length = sizeof peer;
  ASSERT_EQ(getpeername(Widened(connection), reinterpret_cast<sockaddr*>(&peer), &length), 0)
      << WSAGetLastError();
  EXPECT_EQ(ntohs(peer.sin_port), gateway.port());
  const std::uint8_t bytes[] = {'U', 'C', 1, 2};
  EXPECT_EQ(transport::SendAll(*settings.sockets, connection, bytes, 4), 4);
  gateway.WaitForFinished(1);
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{Bytes(bytes, bytes + 4)});

  EXPECT_EQ(transport::CloseHeldConnection(settings, connection), BREVIO_CLOSE_DONE);
}

// Many handles at once, so that their values are not all the first few.
TEST_F(ConnectionValue, EverySocketHandleSurvivesTheRoundTrip) {
  std::vector<SOCKET> sockets;
  for (int i = 0; i < 256; ++i) {
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    ASSERT_NE(socket, INVALID_SOCKET) << WSAGetLastError();
    sockets.push_back(socket);
  }
  for (const SOCKET socket : sockets) {
    const auto connection = static_cast<std::int32_t>(socket);
    EXPECT_NE(connection, BREVIO_NO_CONNECTION);
    EXPECT_EQ(Widened(connection), socket);
    int type = 0;
    int length = sizeof type;
    EXPECT_EQ(getsockopt(Widened(connection), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                         &length),
              0);
    EXPECT_EQ(type, SOCK_STREAM);
  }
  for (const SOCKET socket : sockets) closesocket(socket);
}

}  // namespace
}  // namespace brevio
