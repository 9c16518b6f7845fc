// The C++ interface given UTF-8 sends the same records as the C exports given the
// same values in code page 949: the gateway receives the same bytes.
#include <gtest/gtest.h>

#include "brevio.h"
#include "cpp_test_settings.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::ClosingRecord;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::StatusReply;

constexpr std::uint16_t kPort = BREVIO_TEST_GATEWAY_PORT;

// "김철수" and "회의는 10시" in UTF-8 and in code page 949.
constexpr char kNameUtf8[] = "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98";
constexpr char kNameCp949[] = "\xB1\xE8\xC3\xB6\xBC\xF6";
constexpr char kTextUtf8[] = "\xED\x9A\x8C\xEC\x9D\x98\xEB\x8A\x94 10\xEC\x8B\x9C";
constexpr char kTextCp949[] = "\xC8\xB8\xC0\xC7\xB4\xC2 10\xBD\xC3";

const Account kAccount{"kim01", "s3cret", "C01", "extra"};

Message Sample() {
  Message message;
  message.dest = "010-1234-5678";
  message.sender = PhoneNumber("02", "555", "0101");
  message.dest_name = kNameUtf8;
  message.message = kTextUtf8;
  message.reserve_date = "20270105";
  message.reserve_time = "0930";
  message.member_no = 77;
  message.url = "http://example.com/a";
  return message;
}

// One gateway that answers every record 'O' (a closing record after the last of
// a held sequence of two), shared by both sides in turn.
std::vector<testing::Script> Scripts() {
  const testing::Script one_shot = {Read(328), Reply(StatusReply('O', 5, 6))};
  const testing::Script held = {Read(328), Reply(StatusReply('O')), Read(200),
                                Reply(StatusReply('O')), Reply(ClosingRecord(7, 8))};
  // C: the six one-shot calls, then the held pair; then C++ the same.
  std::vector<testing::Script> scripts(6, one_shot);
  scripts.push_back(held);
  for (int i = 0; i < 6; ++i) scripts.push_back(one_shot);
  scripts.push_back(held);
  return scripts;
}

TEST(CppSameBytes, EveryOperationSendsWhatTheCExportsSend) {
  testing::TestEnvironment env;
  ScriptedGateway gateway(Scripts(), "127.0.0.1", kPort);

  // The C exports, with code page 949 texts.
  std::int32_t v1 = 0, v2 = 0;
  char text[17], no1[5], no2[5], no3[5];
  EXPECT_EQ(SMSUnitSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", kNameCp949, "010",
                        "1234", "5678", kTextCp949, "20270105", "0930", 77),
            1);
  EXPECT_EQ(SMSUnitSendSecret("kim01", "s3cret", "C01", "extra", "02", "555", "0101", kNameCp949,
                              "010", "1234", "5678", kTextCp949, "20270105", "0930", 77),
            1);
  EXPECT_EQ(URLUnitSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", kNameCp949, "010",
                        "1234", "5678", kTextCp949, "20270105", "0930", 77, "http://example.com/a"),
            1);
  EXPECT_EQ(UserLogin("kim01", "s3cret", text, no1, no2, no3, &v1, &v2), 1);
  EXPECT_EQ(UserCashCheck("kim01", "C01", 'A', &v1, &v2), 1);
  EXPECT_EQ(UserCashCheck("kim01", "C01", 0, &v1, &v2), 1);
  std::int32_t connection = -1;
  ASSERT_EQ(SMSConnect(&connection), 0);
  EXPECT_EQ(SMSSend(connection, 2, 1, 77, "kim01", "s3cret", "C01", "extra", "010", "1234", "5678",
                    kNameCp949, "02", "555", "0101", kTextCp949, "20270105", "0930", &v1, &v2),
            1);
  EXPECT_EQ(SMSSend(connection, 2, 2, 78, "kim01", "s3cret", "C01", "extra", "010", "1234", "5678",
                    kNameCp949, "02", "555", "0101", kTextCp949, "20270105", "0930", &v1, &v2),
            1);
  SMSClose(connection);
  gateway.WaitForFinished(7);

  // The C++ interface, with UTF-8 texts.
  const Client client(testing::CppSettings(env, kPort));
  EXPECT_TRUE(client.SendUnit(kAccount, Sample()).accepted());
  EXPECT_TRUE(client.SendUnitSecret(kAccount, Sample()).accepted());
  EXPECT_TRUE(client.SendUrl(kAccount, Sample()).accepted());
  EXPECT_TRUE(client.Login(kAccount).accepted());
  EXPECT_TRUE(client.Balance(kAccount, 'A').accepted());
  EXPECT_TRUE(client.Balance(kAccount).accepted());
  {
    Session session = client.OpenSession(kAccount, 2);
    ASSERT_TRUE(session.connected());
    EXPECT_TRUE(session.Send(Sample()).accepted());
    Message second = Sample();
    second.member_no = 78;
    const SessionResult last = session.Send(second);
    EXPECT_TRUE(last.accepted());
    EXPECT_TRUE(last.closing);
    EXPECT_EQ(last.values.value1, 7);
    EXPECT_EQ(last.values.value2, 8);
  }
  gateway.WaitForFinished(14);

  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 16u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(testing::Hex(requests[i + 8]), testing::Hex(requests[i])) << "request " << i;
  }
}

}  // namespace
}  // namespace brevio
