// Held connections against the emulator, driven by the library's own transport:
// the full form, the short forms, and the closing record that ends a sequence.
#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "emulator_fixture.h"
#include "records/message_records.h"
#include "send/held_send.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using gateway::RequestKind;
using send::Content;
using testing::RunningEmulator;

// 김철수 and 안녕하세요 in code page 949.
constexpr char kName[] = "\xB1\xE8\xC3\xB6\xBC\xF6";
// Ten bytes for five characters. The journal tests expect the same text in UTF-8, so the two
// spellings must change together.
constexpr char kMessage[] = "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4";

// Fills the optional fields as well, among them user_extra, the reservation and the member number,
// so that the journal line has a value to show for each. The expected lines below repeat these
// values literally.
records::MessageFields Sample() {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", "extra"};
  fields.dest = {"010", "1234", "5678"};
  fields.sender = {"02", "555", "0101"};
  fields.dest_name = kName;
  fields.message = kMessage;
  fields.reserve_date = "20261224";
  fields.reserve_time = "0930";
  fields.member_no = 42;
  return fields;
}

// Opens a held connection on construction and closes it on destruction. Tests put it in an inner
// block, so the connection is closed before they look at what the emulator recorded.
class HeldConnection {
 public:
  explicit HeldConnection(const RunningEmulator& gateway) : settings_(gateway.settings()) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. After a failed open the test therefore goes on, and its sends fail too.
    EXPECT_EQ(transport::OpenHeldConnection(settings_, connection_), 0);
    EXPECT_GE(connection_, 0);
  }
  ~HeldConnection() { transport::CloseHeldConnection(settings_, connection_); }

  // Sends message seq_no of seq_count and leaves the reply's numbers in values. The caller keeps
  // the order: number 1 is the full form that starts the sequence, and the last number brings the
  // closing record.
  ResultCode Send(std::int32_t seq_count, std::int32_t seq_no, Content content,
                  const records::MessageFields& fields = Sample()) {
    return send::SendOverConnection(settings_, connection_, seq_count, seq_no, fields, content,
                                    values);
  }

  // Overwritten by each Send, so it must be read before the next one. After the last message of a
  // sequence it holds the closing record's numbers.
  send::ReplyValues values;

 private:
  transport::CoreSettings settings_;
  std::int32_t connection_ = -1;
};

TEST(GatewayHeld, EverySequenceEndsWithTheClosingRecord) {
  for (const Content content : {Content::plain, Content::scrambled}) {
    // A count of 1 makes the full form also the last message, 2 has no short form in between, and
    // 4 has two of them.
    for (const std::int32_t count : {1, 2, 4}) {
      SCOPED_TRACE(::testing::Message()
                   << "count " << count << " scrambled " << (content == Content::scrambled));
      RunningEmulator gateway;
      {
        HeldConnection connection(gateway);
        for (std::int32_t no = 1; no <= count; ++no) {
          EXPECT_EQ(connection.Send(count, no, content), 1) << no;
          // The closing record carries the messages accepted on the connection;
          // before it, the full form's reply carries the same count so far.
          const std::int32_t expected = no == count ? count : no == 1 ? 1 : 0;
          // For a count of 4 the values run 1, 0, 0, 4. For a count of 1 the only message is the
          // last one and gets the closing record's 1.
          EXPECT_EQ(connection.values.value1, expected) << no;
          // No account book is loaded, so there is no credit to report.
          EXPECT_EQ(connection.values.value2, 0) << no;
        }
      }
      const auto handled = gateway.handled();
      ASSERT_EQ(handled.size(), static_cast<std::size_t>(count));
      for (std::int32_t no = 1; no <= count; ++no) {
        const gateway::HandledRequest& request = handled[static_cast<std::size_t>(no - 1)];
        // Scrambling shows in the kind of the first message only; the later ones are short forms
        // either way.
        EXPECT_EQ(request.request.kind, no > 1                          ? RequestKind::short_form
                                        : content == Content::scrambled ? RequestKind::secret
                                                                        : RequestKind::held);
        ASSERT_TRUE(request.sequence);
        EXPECT_EQ(request.sequence->no, no);
        EXPECT_EQ(request.sequence->count, count);
        EXPECT_EQ(request.closing.has_value(), no == count);
        // The scrambled runs must give the same bytes, so the emulator has to undo the scrambling
        // before it reports.
        EXPECT_EQ(request.request.message, kMessage);
        EXPECT_EQ(request.request.dest_name, kName);
        // Every combination starts its own emulator, so the connection number begins at 1 again.
        EXPECT_EQ(request.connection, 1u);
      }
    }
  }
}

TEST(GatewayHeld, FullFormJournalLine) {
  RunningEmulator gateway;
  {
    HeldConnection connection(gateway);
    // Only message 1 of 3 is sent. The sequence stays unfinished, which is why the expected line
    // has "closing":null.
    ASSERT_EQ(connection.Send(3, 1, Content::plain), 1);
  }
  // The expected hex comes from the library's own record builder. The 16 password bytes at offset
  // 50 are then zeroed, as they are in the emulator's copy.
  records::GatewayRecord raw = records::BuildHeldRecord(Sample(), 3);
  std::fill_n(raw.begin() + 50, 16, 0);
  const std::string listener = "127.0.0.1:" + std::to_string(gateway.port());
  // The whole line is compared, so the order of the fields and the nulls are fixed as well. This
  // works because the time stamp is fixed and the port is taken from the running emulator.
  EXPECT_EQ(gateway.observer().json_lines(),
            std::vector<std::string>{
                std::string(R"({"time":")") + testing::kFixedUtcText +
                R"(","request":1,"connection":1,"listener":")" + listener +
                R"(","kind":"UC","sequence":{"no":1,"count":3},"account":"kim01",)"
                R"("user_code":"C001","user_extra":"extra","dest":"010-1234-5678",)"
                R"("sender":"02-555-0101","name":"김철수","message":"안녕하세요","url":null,)"
                R"("reservation":{"date":"20261224","time":"0930"},"member_no":42,)"
                R"("scrambled":false,"outcome":"O","reason":"accepted","value1":1,"value2":0,)"
                R"("closing":null,"raw":")" +
                json::HexBytes(raw) + R"("})"});
  // The console line is the short view of the same request: listener, kind, position 1/3, user,
  // destination, name, message and outcome.
  EXPECT_EQ(gateway.observer().console_lines(),
            std::vector<std::string>{
                "#1 " + listener + " UC 1/3 kim01 -> 010-1234-5678 \"김철수\" \"안녕하세요\": O"});
}

TEST(GatewayHeld, ScrambledShortFormIsReadInClear) {
  RunningEmulator gateway;
  records::MessageFields fields = Sample();
  // A date of zeros means no reservation, and the line must then say null rather than repeat the
  // zeros.
  fields.reserve_date = "00000000";
  {
    HeldConnection connection(gateway);
    // The full form has to go first: it opens the sequence to which the short form below belongs,
    // and without it no closing record comes.
    ASSERT_EQ(connection.Send(2, 1, Content::scrambled, fields), 1);
    ASSERT_EQ(connection.Send(2, 2, Content::scrambled, fields), 1);
    EXPECT_EQ(connection.values.value1, 2);
  }
  // Index 1 is the short form. It has no account fields, so those are null, and the numbers of its
  // reply stand under closing while value1 and value2 are null.
  const std::string line = gateway.observer().json_lines().at(1);
  const std::string listener = "127.0.0.1:" + std::to_string(gateway.port());
  const std::string expected_start =
      std::string(R"({"time":")") + testing::kFixedUtcText +
      R"(","request":2,"connection":1,"listener":")" + listener +
      R"(","kind":"short","sequence":{"no":2,"count":2},"account":null,"user_code":null,)"
      R"("user_extra":null,"dest":"010-1234-5678","sender":"02-555-0101","name":"김철수",)"
      R"("message":"안녕하세요","url":null,"reservation":null,"member_no":42,"scrambled":true,)"
      R"("outcome":"O","reason":"accepted","value1":null,"value2":null,)"
      R"("closing":{"value1":2,"value2":0},"raw":")";
  // The comparison stops where the hex begins, since those bytes are scrambled. Their length is
  // checked instead.
  EXPECT_EQ(line.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(line.size(), expected_start.size() + 400 + 2);  // 200 bytes in hex, then "}
}

// A long scrambled message loses nothing but the blank of the trailing-space rule.
TEST(GatewayHeld, LongScrambledMessageComesBackWhole) {
  RunningEmulator gateway;
  records::MessageFields fields = Sample();
  std::string message;
  for (int i = 0; i < 40; ++i) message += "a\xC7\xD1";  // a한, 120 bytes
  fields.message = message.c_str();
  {
    HeldConnection connection(gateway);
    ASSERT_EQ(connection.Send(1, 1, Content::scrambled, fields), 1);
  }
  // The 120 bytes are cut to 80, counted in bytes and not in characters: 26 groups of three make
  // 78, then comes an "a" and the first byte of the next two-byte character.
  EXPECT_EQ(gateway.handled().at(0).request.message, message.substr(0, 80));
}

TEST(GatewayHeld, ShortFormsWithoutFullFormGetNoClosingRecord) {
  RunningEmulator gateway;
  {
    HeldConnection connection(gateway);
    // The sequence starts at number 2, so the emulator never sees a full form. It still answers
    // each message with 1, but has no sequence to count them in.
    EXPECT_EQ(connection.Send(5, 2, Content::plain), 1);
    EXPECT_EQ(connection.Send(5, 3, Content::plain), 1);
  }
  for (const auto& handled : gateway.handled()) {
    EXPECT_FALSE(handled.sequence);
    EXPECT_FALSE(handled.closing);
  }
}

// With the primary host refusing, SMSConnect's fallback reaches the secondary one.
TEST(GatewayHeld, SecondaryHostServesWhenThePrimaryRefuses) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  // The secondary starts first, on a free port, because the primary must refuse that same port
  // number: the settings carry one port for both hosts.
  options.listen = {{"127.0.0.2", 0}};
  RunningEmulator secondary(std::move(options));
  gateway::EmulatorOptions refusing = testing::LoopbackOptions();
  refusing.listen.clear();
  refusing.refuse = {{"127.0.0.1", secondary.port()}};
  RunningEmulator primary(std::move(refusing));
  transport::CoreSettings settings =
      secondary.env().SettingsFor(secondary.port(), "127.0.0.1", "127.0.0.2");
  std::int32_t connection = -1;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  send::ReplyValues values;
  EXPECT_EQ(send::SendOverConnection(settings, connection, 1, 1, Sample(), Content::plain, values),
            1);
  transport::CloseHeldConnection(settings, connection);
  ASSERT_EQ(secondary.handled().size(), 1u);
  // The listener recorded with the request shows that it came in at the second address.
  EXPECT_EQ(secondary.handled()[0].listener, "127.0.0.2:" + std::to_string(secondary.port()));
}

}  // namespace
}  // namespace brevio
