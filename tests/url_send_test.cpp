// Records of kinds "IC" and "VC", and URLUnitSend over a connection of its own.
#include <gtest/gtest.h>

#include "records/url_records.h"
#include "sample_message.h"
#include "send/url_send.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::ExpectedRecord;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::StatusReply;
using testing::TestEnvironment;

records::MessageFields Sample() {
  records::MessageFields fields = testing::SampleMessage();
  fields.message = "See the map";
  fields.reserve_date = "00000000";
  return fields;
}

ExpectedRecord UrlSample(const char* kind) {
  ExpectedRecord expected(328);
  expected.Text(0, kind)
      .Text(20, "kim01")
      .Text(50, "secret")
      .Text(66, "C001")
      .Text(78, "extra")
      .Text(95, "010")
      .Text(99, "1234")
      .Text(103, "5678")
      .Text(107, "See the map")
      .Text(187, "http://x.kr/m")
      .Text(249, "00000000")
      .Text(259, "0930")
      .Text(267, "02")
      .Text(271, "555")
      .Text(275, "0101")
      .Text(279, "Kim")
      .Le32(312, 7);
  return expected;
}

Bytes Of(const records::GatewayRecord& record) { return Bytes(record.begin(), record.end()); }

TEST(UrlRecords, BothKindsPlaceEveryField) {
  EXPECT_EQ(Of(records::BuildUrlUnitRecord(Sample(), "http://x.kr/m")), UrlSample("IC").bytes());
  EXPECT_EQ(Of(records::BuildUrlBatchRecord(Sample(), "http://x.kr/m")), UrlSample("VC").bytes());
}

// "IC" lets the message fill its field and keeps a zero inside the URL's; "VC"
// does the opposite.
TEST(UrlRecords, MessageAndUrlCapacitiesDifferByKind) {
  const std::string message80(80, 'm');
  const std::string url62(62, 'u');
  records::MessageFields fields = Sample();
  fields.message = message80.c_str();
  fields.dest_name = "abcdefghijklmnopqrstuvwxyz012345";  // 32 bytes
  const Bytes unit = Of(records::BuildUrlUnitRecord(fields, url62.c_str()));
  EXPECT_EQ(std::string(unit.begin() + 107, unit.begin() + 187), message80);
  EXPECT_EQ(std::string(unit.begin() + 187, unit.begin() + 249), std::string(61, 'u') + '\0');
  EXPECT_EQ(unit[249], '0');  // reserve_date keeps its first character
  EXPECT_EQ(std::string(unit.begin() + 279, unit.begin() + 311), fields.dest_name);
  EXPECT_EQ(unit[311], 0);
  EXPECT_EQ(Bytes(unit.begin() + 312, unit.begin() + 316), (Bytes{7, 0, 0, 0}));

  const Bytes batch = Of(records::BuildUrlBatchRecord(fields, url62.c_str()));
  EXPECT_EQ(std::string(batch.begin() + 107, batch.begin() + 187), std::string(79, 'm') + '\0');
  EXPECT_EQ(std::string(batch.begin() + 187, batch.begin() + 249), url62);
  EXPECT_EQ(batch[249], '0');
  EXPECT_EQ(batch[311], 0);
}

TEST(UrlUnitSend, SendsIcAndLogs) {
  TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  EXPECT_EQ(send::UrlUnitSend(env.SettingsFor(gateway), Sample(), "http://x.kr/m"), 1);
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{UrlSample("IC").bytes()});
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  [URL] nMember=[7] CALL=[01012345678] nRet=[1] \r\n");
}

TEST(UrlUnitSend, Results) {
  const struct {
    const char* what;
    testing::Script script;
    records::NumberParts dest;
    ResultCode result;
  } cases[] = {
      {"X", {Read(328), Reply(StatusReply('X'))}, {"010", "1234", "5678"}, 99},
      {"0x85", {Read(328), Reply(StatusReply(0x85))}, {"010", "1234", "5678"}, -123},
      {"R", {Read(328), Reply(StatusReply('R'))}, {"010", "1234", "5678"}, 82},
      {"cut short",
       {Read(328), Reply(Bytes(300, 'O')), testing::Close()},
       {"010", "1234", "5678"},
       23},
      {"blank", {Read(328), Reply(StatusReply('O'))}, {"010", " 234", "5678"}, 80},
      {"empty", {Read(328), Reply(StatusReply('O'))}, {"010", "1234", ""}, 80},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({c.script});
    records::MessageFields fields = Sample();
    fields.dest = c.dest;
    EXPECT_EQ(send::UrlUnitSend(env.SettingsFor(gateway), fields, "u"), c.result) << c.what;
    EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  [URL] nMember=[7] CALL=[" +
                                 std::string(c.dest.first) + c.dest.second + c.dest.third +
                                 "] nRet=[" + std::to_string(c.result) + "] \r\n")
        << c.what;
    EXPECT_EQ(gateway.connections(), c.result == 80 ? 0u : 1u) << c.what;
  }
}

}  // namespace
}  // namespace brevio
