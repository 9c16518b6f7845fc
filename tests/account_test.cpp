// The account queries: their records, and what reaches the caller for each reply.
#include <gtest/gtest.h>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "forwarding_sockets.h"
#include "records/account_records.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::ExpectedRecord;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::TestEnvironment;

// A login reply: the request with status, a 16-byte text, a number and two values.
testing::Responder LoginReply(std::uint8_t status) {
  // The status is captured by value because the gateway calls this lambda after LoginReply has
  // returned.
  return [=](const Bytes& request) {
    ExpectedRecord reply(328);
    reply.Text(0, "aC")
        .Byte(94, status)
        .Text(50, "ABCDEFGHIJKLMNOP")
        .Text(95, "010")
        .Text(99, "9876")
        .Text(103, "5432")
        .Le32(304, 1500)
        .Le32(308, -2);
    Bytes bytes = reply.bytes();
    // The reply goes back exactly as long as the request was, so for the 328-byte queries here
    // this changes nothing.
    bytes.resize(request.size());
    return bytes;
  };
}

TEST(AccountRecords, QueriesCarryOnlyTheirFields) {
  ExpectedRecord cash(328);
  cash.Text(0, "JC").Text(20, "kim01").Text(66, "C001").Byte(94, 0x41);
  // The last argument is wider than the one byte it has at offset 94: of 0x141 only the low byte
  // 0x41 may arrive, and the 1 above it must not spill into a neighbouring byte.
  const auto built_cash = records::BuildCashQuery("kim01", "C001", 0x141);
  EXPECT_EQ(Bytes(built_cash.begin(), built_cash.end()), cash.bytes());

  ExpectedRecord login(328);
  login.Text(0, "aC").Text(20, "kim01").Text(50, "pw");
  const auto built_login = records::BuildLoginQuery("kim01", "pw");
  EXPECT_EQ(Bytes(built_login.begin(), built_login.end()), login.bytes());
}

TEST(AccountRecords, LongValuesStayInTheirFields) {
  // 29 characters meet a 16-byte field at offsets 50 to 65. The copy has to stop there, because
  // the next field, which the cash query uses for its code, begins at 66.
  const std::string password(29, 'p');
  const auto login = records::BuildLoginQuery("kim01", password.c_str());
  EXPECT_EQ(std::string(login.begin() + 50, login.begin() + 66), std::string(16, 'p'));
  EXPECT_EQ(Bytes(login.begin() + 66, login.end()), Bytes(328 - 66, 0));
  const std::string code(15, 'c');
  // The code has 12 bytes, 66 to 77, so three of the 15 characters are dropped. Passing 0 as the
  // last argument keeps byte 94 zero, which lets the whole tail be compared with zeros.
  const auto cash = records::BuildCashQuery("kim01", code.c_str(), 0);
  EXPECT_EQ(std::string(cash.begin() + 66, cash.begin() + 78), std::string(12, 'c'));
  EXPECT_EQ(Bytes(cash.begin() + 78, cash.end()), Bytes(328 - 78, 0));
}

TEST(UserLogin, AcceptedLoginHandsOverTheReply) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(LoginReply('O'))}});
  std::optional<records::LoginAnswer> out;
  EXPECT_EQ(account::UserLogin(env.SettingsFor(gateway), "kim01", "pw", out), 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text.view(), "ABCDEFGHIJKLMNOP");  // no zero byte in the field: all 16
  EXPECT_EQ(out->no1.view(), "010");
  EXPECT_EQ(out->no2.view(), "9876");
  EXPECT_EQ(out->no3.view(), "5432");
  EXPECT_EQ(out->values.value1, 1500);
  EXPECT_EQ(out->values.value2, -2);
}

TEST(UserLogin, RefusalGivesThePasswordBackAndEmptyValues) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(LoginReply('X'))}});
  std::optional<records::LoginAnswer> out;
  // 24 characters, of which the request holds 16. The text handed back below is those 16, without
  // "overflow".
  const std::string long_password = std::string(16, 'p') + "overflow";
  // A status other than 'O' comes back as its own character code: 'X' is 88.
  EXPECT_EQ(account::UserLogin(env.SettingsFor(gateway), "kim01", long_password.c_str(), out), 88);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text.view(), std::string(16, 'p'));
  EXPECT_EQ(
      std::string(out->no1.view()) + std::string(out->no2.view()) + std::string(out->no3.view()),
      "");
  EXPECT_EQ(out->values.value1, 0);
  EXPECT_EQ(out->values.value2, 0);
}

TEST(UserCashCheck, ValuesOnlyForAnAcceptedQuery) {
  const struct {
    std::uint8_t status;
    // The status byte is read as signed: 0x85 is 133, and 133 - 256 gives -123. 'O' alone is
    // turned into 1.
    ResultCode result;
    std::int32_t value1, value2;
  } cases[] = {{'O', 1, 1500, -2}, {'X', 88, 0, 0}, {0x85, -123, 0, 0}};
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({{Read(328), Reply(LoginReply(c.status))}});
    std::optional<records::ReplyValues> balance;
    EXPECT_EQ(account::UserCashCheck(env.SettingsFor(gateway), "kim01", "C001", 'B', balance),
              c.result);
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->value1, c.value1);
    EXPECT_EQ(balance->value2, c.value2);
    // Offset 94 carries the caller's letter in the request and the status in the reply, so this
    // looks at the request as the gateway received it.
    EXPECT_EQ(gateway.requests().at(0).at(94), 'B');
  }
}

TEST(AccountQueries, TransportFailuresLeaveTheOutputsAlone) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), testing::Close()}});
  const transport::CoreSettings settings = env.SettingsFor(gateway);
  std::optional<records::LoginAnswer> login;
  EXPECT_EQ(account::UserLogin(settings, "kim01", "pw", login), -5);
  EXPECT_FALSE(login);
  std::optional<records::ReplyValues> balance;
  EXPECT_EQ(account::UserCashCheck(settings, "kim01", "C001", 'O', balance), -5);
  EXPECT_FALSE(balance);

  // Now the socket layer itself fails to start. Both outputs are still empty from the first half,
  // so one check at the end covers them.
  testing::FakeSockets failing;
  failing.fail_startup = true;
  transport::CoreSettings unstarted = settings;
  unstarted.sockets = &failing;
  EXPECT_EQ(account::UserLogin(unstarted, "kim01", "pw", login), -9);
  EXPECT_EQ(account::UserCashCheck(unstarted, "kim01", "C001", 'O', balance), -9);
  // This asks whether either optional holds a value, not what the value is.
  EXPECT_FALSE(login || balance);
}

TEST(AccountQueries, WrongVersionStillWritesTheOutputs) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(LoginReply('O'))}});
  testing::FakeSockets sockets;
  // This version turns the result into -7, yet the exchange still runs and its values reach the
  // caller.
  sockets.version = 0x0201;
  transport::CoreSettings settings = env.SettingsFor(gateway);
  settings.sockets = &sockets;
  std::optional<records::LoginAnswer> login;
  EXPECT_EQ(account::UserLogin(settings, "kim01", "pw", login), -7);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->values.value1, 1500);
  std::optional<records::ReplyValues> balance;
  EXPECT_EQ(account::UserCashCheck(settings, "kim01", "C001", 'O', balance), -7);
  ASSERT_TRUE(balance);
  EXPECT_EQ(balance->value2, -2);
  // The early-looking result must not skip the cleanup: each startup is paired with one.
  EXPECT_EQ(sockets.startups, sockets.cleanups);
}

}  // namespace
}  // namespace brevio
