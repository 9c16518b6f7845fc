// The records that come one per connection, against the emulator: single sends,
// URL sends and list-file sends, each answered once and the connection closed.
#include <gtest/gtest.h>

#include <fstream>

#include "emulator_fixture.h"
#include "records/message_records.h"
#include "records/url_records.h"
#include "send/batch_send.h"
#include "send/unit_send.h"
#include "send/url_send.h"
#include "transport/direct_exchange.h"

namespace brevio {
namespace {

using gateway::RequestKind;
using testing::RunningEmulator;

// 김철수 in code page 949.
constexpr char kName[] = "\xB1\xE8\xC3\xB6\xBC\xF6";

records::MessageFields Sample() {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", "1234", "5678"};
  fields.sender = {"02", "555", "0101"};
  fields.dest_name = kName;
  fields.message = "Meeting at ten";
  fields.reserve_date = "00000000";
  fields.member_no = 7;
  return fields;
}

TEST(GatewayOneShot, SingleSends) {
  const struct {
    const char* name;
    RequestKind kind;
    std::function<ResultCode(const transport::CoreSettings&)> send;
    const char* log;
  } cases[] = {
      {"SMSUnitSend", RequestKind::unit,
       [](const transport::CoreSettings& s) { return send::UnitSend(s, Sample()); },
       "[SMS] nMember=[7] CALL=[01012345678] nRet=[1] \r\n"},
      {"SMSUnitSendSecret", RequestKind::secret,
       [](const transport::CoreSettings& s) { return send::UnitSendSecret(s, Sample()); }, ""},
      {"URLUnitSend", RequestKind::url_unit,
       [](const transport::CoreSettings& s) {
         return send::UrlUnitSend(s, Sample(), "http://example.com/a");
       },
       "[URL] nMember=[7] CALL=[01012345678] nRet=[1] \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningEmulator gateway;
    EXPECT_EQ(c.send(gateway.settings()), 1);
    const auto handled = gateway.handled();
    ASSERT_EQ(handled.size(), 1u);
    const gateway::Request& request = handled[0].request;
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_FALSE(handled[0].sequence);
    EXPECT_EQ(request.dest(), "010-1234-5678");
    EXPECT_EQ(request.dest_name, kName);
    EXPECT_EQ(request.message, "Meeting at ten");
    EXPECT_EQ(request.member_no, 7);
    EXPECT_EQ(request.url, c.kind == RequestKind::url_unit ? "http://example.com/a" : "");
    EXPECT_EQ(request.scrambled, c.kind == RequestKind::secret);
    EXPECT_EQ(gateway.env().LogText(),
              std::string(c.log).empty() ? "" : testing::kLogStamp + std::string(c.log));
  }
}

// The client logs the name that the reply carries at dest_name: the request's own.
TEST(GatewayOneShot, ListSendsLogTheNamesTheySent) {
  const struct {
    const char* name;
    RequestKind kind;
    std::function<ResultCode(const transport::CoreSettings&, const char*)> send;
  } cases[] = {
      {"SMSBatchSend", RequestKind::batch,
       [](const transport::CoreSettings& s, const char* path) {
         return send::BatchSend(s, path, Sample());
       }},
      {"SMSBatchSendEx", RequestKind::batch,
       [](const transport::CoreSettings& s, const char* path) {
         return send::BatchSendEx(s, path, Sample());
       }},
      {"URLBatchSend", RequestKind::url_batch,
       [](const transport::CoreSettings& s, const char* path) {
         return send::UrlBatchSend(s, path, Sample(), "http://example.com/b");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningEmulator gateway;
    const std::string path = (gateway.env().log_dir() / "list.txt").string();
    std::ofstream(path, std::ios::binary) << "Kim 010 1234 5678 Hi there\n"
                                          << kName << " 011 222 3333 Bye\n";
    EXPECT_EQ(c.send(gateway.settings(), path.c_str()), 1);
    const auto handled = gateway.handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].request.kind, c.kind);
    EXPECT_EQ(handled[0].request.dest_name, "Kim");
    EXPECT_EQ(handled[1].request.dest_name, kName);
    EXPECT_EQ(handled[1].request.message, "Bye");
    EXPECT_EQ(handled[1].request.member_no, 8);
    EXPECT_NE(handled[0].connection, handled[1].connection);
    const std::string log = gateway.env().LogText();
    EXPECT_NE(log.find(" Kim 010-1234-5678 \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(" ") + kName + " 011-222-3333 \r\n"), std::string::npos) << log;
  }
}

TEST(GatewayOneShot, ScrambledListSendIsReadInClear) {
  RunningEmulator gateway;
  const std::string path = (gateway.env().log_dir() / "list.txt").string();
  std::ofstream(path, std::ios::binary) << kName << " 010 1234 5678 Hello\n";
  EXPECT_EQ(send::BatchSendSecret(gateway.settings(), path.c_str(), Sample()), 1);
  const auto handled = gateway.handled();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].request.kind, RequestKind::secret);
  EXPECT_TRUE(handled[0].request.scrambled);
  EXPECT_EQ(handled[0].request.dest_name, kName);
  EXPECT_EQ(handled[0].request.message, "Hello");
}

// Replies are the requests with the status set and the password zeroed. "BC"
// carries the reply values at 304 and 308; in "VC" those bytes are dest_name's,
// which the list-file sends log, and stay as they were sent.
TEST(GatewayOneShot, RepliesKeepTheRequestsBytes) {
  RunningEmulator gateway;
  const transport::CoreSettings settings = gateway.settings();
  transport::DirectAddress target;
  ASSERT_EQ(transport::PrepareDirectExchange(settings, target), 1);
  records::MessageFields fields = Sample();
  const std::string long_name(32, 'N');
  fields.dest_name = long_name.c_str();
  const struct {
    const char* kind;
    records::GatewayRecord request;
    std::size_t values_at;  // 0: none
  } cases[] = {
      {"BC", records::BuildBatchRecord(fields), 304},
      {"VC", records::BuildUrlBatchRecord(fields, "http://example.com/v"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    records::GatewayRecord reply = c.request;
    ASSERT_EQ(transport::ExchangeDirect(settings, target, reply), transport::DirectFailure::none);
    records::GatewayRecord expected = c.request;
    std::fill_n(expected.begin() + 50, 16, 0);
    expected[94] = 'O';
    if (c.values_at != 0) {
      records::store_le32(&expected[c.values_at], 1);  // one message accepted
      records::store_le32(&expected[c.values_at + 4], 0);
    }
    EXPECT_EQ(testing::Hex(testing::Bytes(reply.begin(), reply.end())),
              testing::Hex(testing::Bytes(expected.begin(), expected.end())));
  }
}

// A one-shot record is answered and its connection closed: a second record on it
// gets no reply.
TEST(GatewayOneShot, ConnectionClosesAfterTheReply) {
  RunningEmulator gateway;
  net::ServerSocket client = net::ServerSocket::ConnectTo("127.0.0.1", gateway.port());
  ASSERT_TRUE(client.valid());
  const records::GatewayRecord record = records::BuildUnitRecord(Sample());
  ASSERT_TRUE(client.WriteAll(record.data(), record.size()));
  std::uint8_t reply[records::kGatewayRecordSize];
  std::size_t got = 0;
  while (got < sizeof reply) {
    const long count = client.Read(reply + got, sizeof reply - got);
    ASSERT_GT(count, 0);
    got += static_cast<std::size_t>(count);
  }
  EXPECT_EQ(reply[94], 'O');
  client.WriteAll(record.data(), record.size());
  EXPECT_LE(client.Read(reply, sizeof reply), 0);  // closed, or reset for the unread record
  EXPECT_EQ(gateway.handled().size(), 1u);
}

}  // namespace
}  // namespace brevio
