// Sends over a held connection, against a scripted gateway on loopback.
#include <gtest/gtest.h>

#include "sample_message.h"
#include "send/held_send.h"
#include "test_environment.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using send::Content;
using testing::Bytes;
using testing::ExpectedRecord;
using testing::Read;
using testing::Reply;
using testing::Scrambled;
using testing::Script;
using testing::ScriptedGateway;
using testing::StatusReply;

records::MessageFields Sample() {
  records::MessageFields fields = testing::SampleMessage();
  fields.reserve_date = "00000000";
  fields.reserve_time = "";
  fields.member_no = 42;
  return fields;
}

// A held connection to a gateway following one script.
class HeldSend : public ::testing::Test {
 protected:
  void Open(Script script) {
    gateway_ = std::make_unique<ScriptedGateway>(std::vector<Script>{std::move(script)});
    settings_ = env_.SettingsFor(*gateway_);
    ASSERT_EQ(transport::OpenHeldConnection(settings_, connection_), 0);
    ASSERT_GE(connection_, 0);
  }
  void TearDown() override {
    if (gateway_) transport::CloseHeldConnection(settings_, connection_);
  }
  ResultCode Send(std::int32_t seq_count, std::int32_t seq_no,
                  const records::MessageFields& fields = Sample(),
                  Content content = Content::plain) {
    return send::SendOverConnection(settings_, connection_, seq_count, seq_no, fields, content,
                                    values_);
  }
  std::vector<Bytes> Requests() {
    transport::CloseHeldConnection(settings_, connection_);
    gateway_->WaitForFinished(1);
    auto requests = gateway_->requests();
    gateway_.reset();
    return requests;
  }

  testing::TestEnvironment env_;
  std::unique_ptr<ScriptedGateway> gateway_;
  transport::CoreSettings settings_;
  std::int32_t connection_ = -1;
  send::ReplyValues values_{-1, -1};
};

TEST_F(HeldSend, FullFormWithClosingRecord) {
  Open({Read(328), Reply(StatusReply('O', 5, 6)), Reply(testing::ClosingRecord(70, 80))});
  EXPECT_EQ(Send(1, 1), 1);
  EXPECT_EQ(values_.value1, 70);
  EXPECT_EQ(values_.value2, 80);
  ExpectedRecord expected(328);
  expected.Text(0, "UC")
      .Text(20, "kim01")
      .Text(50, "secret")
      .Text(66, "C001")
      .Text(78, "extra")
      .Text(95, "010")
      .Text(99, "1234")
      .Text(103, "5678")
      .Text(107, "Hello")
      .Text(227, "00000000")
      .Text(252, "02")
      .Text(256, "555")
      .Text(260, "0101")
      .Text(264, "Kim")
      .Le32(296, 42)
      .Text(312, "1");
  EXPECT_EQ(Requests(), std::vector<Bytes>{expected.bytes()});
  EXPECT_EQ(env_.LogText(), "2026-12-22 10:20:30  nRet=[1] CALL=[01012345678] \r\n");
}

TEST_F(HeldSend, FullFormWithoutClosingRecordTakesTheReplyValues) {
  Open({Read(328), Reply(StatusReply('O', 5, 6))});
  EXPECT_EQ(Send(7, 1), 1);
  EXPECT_EQ(values_.value1, 5);
  EXPECT_EQ(values_.value2, 6);
  EXPECT_EQ(Requests().at(0).at(312), '7');
}

TEST_F(HeldSend, ShortFormWithoutClosingRecordGivesZeros) {
  Open({Read(200), Reply(StatusReply('O'))});
  records::MessageFields fields = Sample();
  fields.reserve_date = "20261224";  // the short form never marks a reservation
  fields.reserve_time = "0930";
  EXPECT_EQ(Send(7, 2, fields), 1);
  EXPECT_EQ(values_.value1, 0);
  EXPECT_EQ(values_.value2, 0);
  const ExpectedRecord expected = testing::SampleShortBytes(false, "Kim", 42, "20261224", "0930");
  EXPECT_EQ(Requests(), std::vector<Bytes>{expected.bytes()});
}

TEST_F(HeldSend, ShortFormEndingTheSequenceReadsTheClosingRecord) {
  for (const std::int32_t seq : {7, 0, -1}) {
    Open({Read(200), Reply(StatusReply('O')), Reply(testing::ClosingRecord(seq * 10, 99))});
    EXPECT_EQ(Send(seq, seq), 1) << seq;
    EXPECT_EQ(values_.value1, seq * 10);
    EXPECT_EQ(values_.value2, 99);
    EXPECT_EQ(Requests().at(0).size(), 200u);
  }
}

TEST_F(HeldSend, StatusBytesBecomeResults) {
  const struct {
    std::uint8_t status;
    ResultCode result;
  } cases[] = {{'O', 1}, {'X', 99}, {0x85, -123}, {0, 0}, {'R', 82}};
  for (const auto& c : cases) {
    Open({Read(328), Reply(StatusReply(c.status)), Read(200), Reply(StatusReply(c.status))});
    EXPECT_EQ(Send(3, 1), c.result) << int{c.status};
    EXPECT_EQ(Send(3, 2), c.result) << int{c.status};
    Requests();
  }
}

TEST_F(HeldSend, NoConnectionGivesTwentyTwoAndZeros) {
  testing::TestEnvironment env;
  settings_ = env.SettingsFor(1);
  const ResultCode result =
      send::SendOverConnection(settings_, -1, 1, 1, Sample(), Content::plain, values_);
  EXPECT_EQ(result, 22);
  EXPECT_EQ(values_.value1, 0);
  EXPECT_EQ(values_.value2, 0);
  EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  nRet=[22] CALL=[01012345678] \r\n");
}

TEST_F(HeldSend, ReplyCutShortGivesTwentyThreeWithWhatArrived) {
  Open({Read(328), Reply([](const Bytes& request) {
          Bytes reply = StatusReply('O', 0x01020304, 9)(request);
          reply.resize(306);  // value1 arrives half
          return reply;
        }),
        testing::Close()});
  EXPECT_EQ(Send(7, 1), 23);
  EXPECT_EQ(values_.value1, 0x0304);
  EXPECT_EQ(values_.value2, 0);
  Requests();
  EXPECT_EQ(env_.LogText(), "2026-12-22 10:20:30  nRet=[23] CALL=[01012345678] \r\n");
}

TEST_F(HeldSend, ReplyInPiecesIsJoined) {
  Open({Read(328), testing::ReplyInPieces(StatusReply('X', 1, 2), {90, 5, 100})});
  EXPECT_EQ(Send(7, 1), 99);
  EXPECT_EQ(values_.value1, 1);
  EXPECT_EQ(values_.value2, 2);
}

TEST_F(HeldSend, SilentGatewayTimesOut) {
  Open({Read(200), testing::Silence()});
  EXPECT_EQ(Send(3, 2), 23);
}

// A gateway that has gone away makes sends fail; the process gets no SIGPIPE.
TEST_F(HeldSend, ClosedPeerFailsWithoutSignal) {
  Open({testing::Close()});
  gateway_->WaitForFinished(1);
  ResultCode last = 0;
  for (int i = 0; i < 3; ++i) last = Send(3, 2);
  EXPECT_EQ(last, 22);
}

TEST_F(HeldSend, SecretFullFormScramblesAndMarks) {
  Open({Read(328), Reply(StatusReply('O', 5, 6))});
  EXPECT_EQ(Send(12345, 1, Sample(), Content::scrambled), 1);
  ExpectedRecord expected(328);
  expected.Text(0, "QX")
      .Text(20, "kim01")
      .Text(50, "secret")
      .Text(66, "C001")
      .Text(78, "extra")
      .Text(95, "010")
      .Text(99, "1234")
      .Text(103, "5678")
      .Text(107, Scrambled("Hello"))
      .Text(227, "00000000")
      .Text(252, "02")
      .Text(256, "555")
      .Text(260, "0101")
      .Text(264, Scrambled("Kim"))
      .Le32(296, 42)
      .Le32(300, 1)
      .Byte(321, '1')
      .Text(322, "12345");
  EXPECT_EQ(Requests(), std::vector<Bytes>{expected.bytes()});
}

TEST_F(HeldSend, SecretSeqCountTooLongSendsNothing) {
  Open({Read(328), Reply(StatusReply('O'))});
  EXPECT_EQ(Send(123456, 1, Sample(), Content::scrambled), 22);
  EXPECT_EQ(values_.value1, 0);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].empty());
  EXPECT_EQ(env_.LogText(), "2026-12-22 10:20:30  nRet=[22] CALL=[01012345678] \r\n");
}

TEST_F(HeldSend, SecretShortForm) {
  Open({Read(200), Reply(StatusReply('O'))});
  records::MessageFields fields = Sample();
  fields.reserve_date = "20261224";
  fields.reserve_time = "093000";
  EXPECT_EQ(Send(9, 3, fields, Content::scrambled), 1);
  const ExpectedRecord expected = testing::SampleShortBytes(true, "Kim", 42, "20261224", "093000");
  EXPECT_EQ(Requests(), std::vector<Bytes>{expected.bytes()});
}

}  // namespace
}  // namespace brevio
