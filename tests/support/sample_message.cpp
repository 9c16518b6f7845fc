/*
 * Builds the default test message and, separately, the bytes a record of it must hold. The
 * expected bytes are literals at literal offsets, taken neither from SampleMessage nor from the
 * library's own encoder. A change to a sample value therefore has to be made in the message and in
 * both byte builders.
 */
#include "sample_message.h"

#include "records/scramble_table.h"

namespace brevio::testing {

records::MessageFields SampleMessage() {
  records::MessageFields fields;
  fields.account = {"kim01", "secret", "C001", "extra"};
  fields.dest = {"010", "1234", "5678"};
  fields.sender = {"02", "555", "0101"};
  fields.dest_name = "Kim";
  fields.message = "Hello";
  fields.reserve_date = "20261224";
  fields.reserve_time = "0930";
  fields.member_no = 7;
  return fields;
}

ExpectedRecord SampleCommonBytes(const std::string& kind) {
  ExpectedRecord expected(328);
  expected.Text(0, kind)
      .Text(20, "kim01")
      .Text(50, "secret")
      .Text(66, "C001")
      .Text(78, "extra")
      .Byte(94, 'R')
      .Text(95, "010")
      .Text(99, "1234")
      .Text(103, "5678")
      .Text(227, "20261224")
      .Text(237, "0930")
      .Text(252, "02")
      .Text(256, "555")
      .Text(260, "0101");
  return expected;
}

ExpectedRecord SampleShortBytes(bool scrambled, std::string_view dest_name, std::int32_t member_no,
                                std::string_view reserve_date, std::string_view reserve_time) {
  ExpectedRecord expected(200);
  expected.Text(0, "010")
      .Text(5, "1234")
      .Text(10, "5678")
      .Text(16, "02")
      .Text(21, "555")
      .Text(26, "0101")
      .Le32(48, member_no);
  // The two forms place the reservation differently. Plain, the 8-character date fills 176 to 183
  // and the time starts at 185, leaving a zero between; scrambled, the date at 186 runs straight
  // into the time at 194.
  if (!scrambled) {
    expected.Text(31, std::string(dest_name))
        .Text(56, "Hello")
        .Text(176, std::string(reserve_date))
        .Text(185, std::string(reserve_time));
    return expected;
  }
  expected.Text(31, Scrambled(dest_name))
      .Le32(52, 1)
      .Text(56, Scrambled("Hello"))
      .Byte(185, '1')
      .Text(186, std::string(reserve_date))
      .Text(194, std::string(reserve_time));
  return expected;
}

std::string Scrambled(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
    out += static_cast<char>(records::kScrambleTable[static_cast<std::uint8_t>(c)]);
  }
  return out;
}

}  // namespace brevio::testing
