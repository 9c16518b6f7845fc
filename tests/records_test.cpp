// Records against bytes written by hand from the layout tables.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "records/content_scrambler.h"
#include "records/message_records.h"
#include "records/scramble_table.h"
#include "records/short_record.h"
#include "sample_message.h"
#include "test_environment.h"

namespace brevio {
namespace {

using records::MessageFields;
using testing::Bytes;
using testing::ExpectedRecord;
using testing::Hex;
using testing::Scrambled;

template <typename Record>
Bytes ToBytes(const Record& record) {
  return Bytes(record.begin(), record.end());
}

MessageFields Sample() { return testing::SampleMessage(); }

ExpectedRecord CommonSample(const std::string& kind) { return testing::SampleCommonBytes(kind); }

// Bytes whose substitutes lie below and above 0x80, to drive the trailing-space rule.
char LowByte() {
  for (int b = 'a'; b < 256; ++b) {
    if (records::kScrambleTable[b] < 0x80) return static_cast<char>(b);
  }
  return 0;
}
char HighByte() {
  for (int b = 'a'; b < 256; ++b) {
    if (records::kScrambleTable[b] > 0x80) return static_cast<char>(b);
  }
  return 0;
}

TEST(MessageRecords, HeldRecordPlacesEveryField) {
  ExpectedRecord expected = CommonSample("UC");
  expected.Text(107, "Hello").Text(264, "Kim").Le32(296, 7).Text(312, "3");
  EXPECT_EQ(ToBytes(records::BuildHeldRecord(Sample(), 3)), expected.bytes())
      << Hex(ToBytes(records::BuildHeldRecord(Sample(), 3)));
}

TEST(MessageRecords, UnitRecordIsHeldRecordWithoutAuxText) {
  ExpectedRecord expected = CommonSample("bC");
  expected.Text(107, "Hello").Text(264, "Kim").Le32(296, 7);
  EXPECT_EQ(ToBytes(records::BuildUnitRecord(Sample())), expected.bytes());
}

TEST(MessageRecords, BatchRecordKeepsMemberNumberAt248) {
  MessageFields fields = Sample();
  fields.member_no = -1;
  ExpectedRecord expected = CommonSample("BC");
  expected.Text(107, "Hello").Text(264, "Kim").Le32(248, -1);
  EXPECT_EQ(ToBytes(records::BuildBatchRecord(fields)), expected.bytes());
}

TEST(MessageRecords, SecretRecordScramblesMessageAndNameOnly) {
  ExpectedRecord expected = CommonSample("QX");
  expected.Text(107, Scrambled("Hello"))
      .Text(264, Scrambled("Kim"))
      .Le32(296, 7)
      .Le32(300, 1)
      .Byte(321, '1')
      .Text(322, "-4321");
  EXPECT_EQ(ToBytes(records::BuildSecretRecord(Sample(), -4321)), expected.bytes());
}

TEST(MessageRecords, SecretRecordWithoutSeqCountLeavesAuxTextZero) {
  ExpectedRecord expected = CommonSample("QX");
  expected.Text(107, Scrambled("Hello"))
      .Text(264, Scrambled("Kim"))
      .Le32(296, 7)
      .Le32(300, 1)
      .Byte(321, '1');
  EXPECT_EQ(ToBytes(records::BuildSecretRecord(Sample())), expected.bytes());
}

TEST(MessageRecords, ReservationMark) {
  const struct {
    const char* reserve_date;
    std::uint8_t status;
  } cases[] = {
      {"00000000", 0}, {"0000000012", 0}, {"20261224", 'R'}, {"0000000", 'R'}, {"", 'R'},
  };
  for (const auto& c : cases) {
    MessageFields fields = Sample();
    fields.reserve_date = c.reserve_date;
    EXPECT_EQ(records::BuildHeldRecord(fields, 1)[94], c.status) << c.reserve_date;
    EXPECT_EQ(records::BuildBatchRecord(fields)[94], c.status) << c.reserve_date;
  }
}

TEST(MessageRecords, FieldBoundaries) {
  MessageFields fields = Sample();
  fields.dest = {"0101", "123", "5678"};
  fields.dest_name = "abcdefghijklmnopqrstuvwxyz012345";  // 32 bytes
  const std::string message119(119, 'm');
  fields.message = message119.c_str();
  fields.member_no = -1;
  const auto record = records::BuildHeldRecord(fields, INT_MIN);
  const Bytes bytes = ToBytes(record);
  EXPECT_EQ(std::string(bytes.begin() + 95, bytes.begin() + 103), std::string("0101123\0", 8));
  EXPECT_EQ(bytes[226], 0);
  EXPECT_EQ(std::string(bytes.begin() + 264, bytes.begin() + 296), fields.dest_name);
  EXPECT_EQ(Bytes(bytes.begin() + 296, bytes.begin() + 300), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::string(bytes.begin() + 312, bytes.begin() + 323), "-2147483648");
  EXPECT_EQ(Bytes(bytes.begin() + 323, bytes.end()), Bytes(5, 0));
}

TEST(MessageRecords, SecretAuxTextFitsFiveCharacters) {
  EXPECT_TRUE(records::FitsSecretAuxText(99999));
  EXPECT_TRUE(records::FitsSecretAuxText(-9999));
  EXPECT_FALSE(records::FitsSecretAuxText(100000));
  EXPECT_FALSE(records::FitsSecretAuxText(-10000));
  const Bytes bytes = ToBytes(records::BuildSecretRecord(Sample(), 12345));
  EXPECT_EQ(std::string(bytes.begin() + 322, bytes.begin() + 327), "12345");
  EXPECT_EQ(bytes[327], 0);
}

// Over-long values are cut to the field and never reach the next one; a cut never
// leaves half a code page 949 character behind.
TEST(MessageRecords, LongValuesAreCutWithinTheirField) {
  const std::string korean = "\xC7\xD1";  // one two-byte character
  const struct {
    const char* what;
    std::string value;
    std::size_t offset, width;
    std::string stored;
  } cases[] = {
      {"message", std::string(130, 'm'), 107, 120, std::string(119, 'm')},
      {"message ending in a split pair", std::string(118, 'm') + korean, 107, 120,
       std::string(118, 'm')},
      {"message of whole pairs", std::string(117, 'm') + korean + "x", 107, 120,
       std::string(117, 'm') + korean},
      {"user_id", std::string(40, 'u'), 20, 30, std::string(30, 'u')},
      {"user_id ending in a split pair", std::string(29, 'u') + korean, 20, 30,
       std::string(29, 'u')},
      {"dest_name", std::string(31, 'n') + korean, 264, 32, std::string(31, 'n')},
      {"dest_no1", "012345", 95, 4, "0123"},
  };
  for (const auto& c : cases) {
    MessageFields fields = Sample();
    if (c.offset == 107) fields.message = c.value.c_str();
    if (c.offset == 20) fields.account.user_id = c.value.c_str();
    if (c.offset == 264) fields.dest_name = c.value.c_str();
    if (c.offset == 95) fields.dest.first = c.value.c_str();
    const Bytes bytes = ToBytes(records::BuildUnitRecord(fields));
    std::string field(bytes.begin() + static_cast<std::ptrdiff_t>(c.offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(c.offset + c.width));
    field.resize(field.find('\0') == std::string::npos ? field.size() : field.find('\0'));
    EXPECT_EQ(field, c.stored) << c.what;
    // The field after it is untouched.
    MessageFields plain = Sample();
    if (c.offset == 95) plain.dest.first = "";
    if (c.offset == 20) plain.account.user_id = "";
    if (c.offset == 107) plain.message = "";
    if (c.offset == 264) plain.dest_name = "";
    const Bytes reference = ToBytes(records::BuildUnitRecord(plain));
    EXPECT_EQ(
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(c.offset + c.width), bytes.end()),
        Bytes(reference.begin() + static_cast<std::ptrdiff_t>(c.offset + c.width), reference.end()))
        << c.what;
  }
}

TEST(ShortRecords, PlainFormPlacesEveryField) {
  MessageFields fields = Sample();
  fields.dest_name = "abcdefghijklmnopq";  // 17 bytes: fills the field
  const ExpectedRecord expected =
      testing::SampleShortBytes(false, "abcdefghijklmnopq", 7, "20261224", "0930");
  EXPECT_EQ(ToBytes(records::BuildShortRecord(fields)), expected.bytes());
}

TEST(ShortRecords, ScrambledFormMovesTheReservation) {
  MessageFields fields = Sample();
  fields.reserve_date = "20261224";
  fields.reserve_time = "0930";
  const ExpectedRecord expected = testing::SampleShortBytes(true, "Kim", 7, "20261224", "0930");
  EXPECT_EQ(ToBytes(records::BuildSecretShortRecord(fields)), expected.bytes());
}

TEST(ContentScrambler, ControlBytesAndBlankStayAndNeverPad) {
  std::string source;
  for (int b = 1; b <= 0x20; ++b) source += static_cast<char>(b);
  records::ScrambleBuffer out;
  EXPECT_EQ(records::ScrambleContent(source, source.size(), out), source);
}

TEST(ContentScrambler, TrailingSpaceRule) {
  const char low = LowByte();
  const char high = HighByte();
  ASSERT_NE(low, 0);
  ASSERT_NE(high, 0);
  records::ScrambleBuffer out;
  const struct {
    std::string what;
    std::string source;
    bool padded;
  } cases[] = {
      {"low then high at an even position", std::string{low, high}, true},
      {"low then high at an odd position", std::string{'x', low, high}, false},
      {"low then low", std::string{low, low}, false},
      {"high then high", std::string{high, high}, false},
      {"odd length: the look-ahead meets the end", std::string{high, high, low}, false},
  };
  for (const auto& c : cases) {
    const std::string expected = Scrambled(c.source) + (c.padded ? " " : "");
    EXPECT_EQ(records::ScrambleContent(c.source, c.source.size(), out), expected) << c.what;
  }
}

TEST(ContentScrambler, MessagesAreScrambledOverEightyBytes) {
  const char low = LowByte();
  const char high = HighByte();
  records::ScrambleBuffer out;
  // 79 bytes: the blank would go at 80, behind the text's zero byte.
  const std::string short_message = std::string{low, high} + std::string(77, 'a');
  EXPECT_EQ(records::ScrambleMessage(short_message, out), Scrambled(short_message));
  // 100 bytes: the first 80 are sent, then the blank the rule asks for.
  const std::string long_message = std::string{low, high} + std::string(98, 'a');
  EXPECT_EQ(records::ScrambleMessage(long_message, out),
            Scrambled(long_message.substr(0, 80)) + " ");
}

TEST(ContentScrambler, NamesAreCutToTheirField) {
  const char low = LowByte();
  const char high = HighByte();
  records::ScrambleBuffer out;
  const std::string name31 = std::string{low, high} + std::string(29, 'n');
  EXPECT_EQ(records::ScrambleName(name31, 32, out), Scrambled(name31) + " ");
  const std::string name32 = name31 + "n";
  EXPECT_EQ(records::ScrambleName(name32, 32, out), Scrambled(name32));
  const std::string name40 = name32 + "12345678";
  EXPECT_EQ(records::ScrambleName(name40, 32, out), Scrambled(name32));
}

TEST(ContentScrambler, SecretRecordNameWithBlankKeepsMemberNumber) {
  const char low = LowByte();
  const char high = HighByte();
  MessageFields fields = Sample();
  const std::string name = std::string{low, high} + std::string(30, 'n');  // 32 bytes
  fields.dest_name = name.c_str();
  const Bytes bytes = ToBytes(records::BuildSecretRecord(fields));
  EXPECT_EQ(std::string(bytes.begin() + 264, bytes.begin() + 296), Scrambled(name));
  EXPECT_EQ(Bytes(bytes.begin() + 296, bytes.begin() + 300), (Bytes{7, 0, 0, 0}));
}

}  // namespace
}  // namespace brevio
