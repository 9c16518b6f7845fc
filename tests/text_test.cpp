// The one reading of UTF-8: every boundary byte of RFC 3629's table, and the
// conversion to code page 949 refusing what the reading refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/code_page.h"
#include "text/utf8.h"

namespace brevio {
namespace {

struct Utf8Case {
  std::string_view bytes;
  bool well_formed;
};

// Each lead's first and last byte, each second byte's first and last allowed
// value and the ones just outside.
constexpr Utf8Case kUtf8Cases[] = {
    {"\x00", true},
    {"\x7F", true},
    {"\x80", false},  // a continuation byte alone
    {"\xBF", false},
    {"\xC0\x80", false},  // overlong U+0000
    {"\xC1\xBF", false},  // overlong U+007F
    {"\xC2\x80", true},   // U+0080
    {"\xC2\x7F", false},
    {"\xC2\xC0", false},
    {"\xDF\xBF", true},       // U+07FF
    {"\xE0\x9F\xBF", false},  // overlong U+07FF
    {"\xE0\xA0\x80", true},   // U+0800
    {"\xE1\x80\x80", true},
    {"\xEC\xBF\xBF", true},
    {"\xED\x9F\xBF", true},       // U+D7FF
    {"\xED\xA0\x80", false},      // U+D800, a surrogate
    {"\xED\xBF\xBF", false},      // U+DFFF
    {"\xEE\x80\x80", true},       // U+E000
    {"\xEF\xBF\xBF", true},       // U+FFFF
    {"\xEF\xBF", false},          // cut short
    {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
    {"\xF0\x90\x80\x80", true},   // U+10000
    {"\xF3\xBF\xBF\xBF", true},
    {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
    {"\xF4\x90\x80\x80", false},  // U+110000
    {"\xF5\x80\x80\x80", false},
    {"\xF7\xBF\xBF\xBF", false},
    {"\xF8\x88\x80\x80\x80", false},
    {"\xFE", false},
    {"\xFF", false},
};

// first then second (built up in place: GCC 12 at -O3 misjudges operator+).
std::string Joined(std::string_view first, std::string_view second) {
  std::string out(first);
  out.append(second);
  return out;
}

TEST(Utf8, EveryBoundaryByteIsReadAsRfc3629Says) {
  for (const Utf8Case& c : kUtf8Cases) {
    // A string_view of a literal that starts with NUL is empty: take one byte then.
    const std::string_view bytes = c.bytes.empty() ? std::string_view("\0", 1) : c.bytes;
    EXPECT_EQ(text::IsUtf8Char(bytes), c.well_formed) << testing::PrintToString(bytes);
    EXPECT_EQ(text::IsUtf8(bytes), c.well_formed) << testing::PrintToString(bytes);
    EXPECT_EQ(text::Utf8CharAt(bytes), c.well_formed ? bytes.size() : 0u)
        << testing::PrintToString(bytes);
    // After a well-formed character the verdict is the same.
    EXPECT_EQ(text::IsUtf8(Joined("a", bytes)), c.well_formed);
  }
}

TEST(Utf8, ConversionToCodePage949RefusesWhatTheReadingRefuses) {
  for (const Utf8Case& c : kUtf8Cases) {
    if (c.well_formed || c.bytes.empty()) continue;
    const text::Cp949Text converted = text::Utf8ToCp949(Joined("x", c.bytes));
    EXPECT_FALSE(converted.ok) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(converted.invalid_utf8) << testing::PrintToString(c.bytes);
    EXPECT_EQ(converted.at, 1u);
  }
}

TEST(Utf8, ACutTailIsOnlyTheStartOfAWellFormedCharacter) {
  const struct {
    std::string_view text;
    std::size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xEA\xB9\x80", 0},  // whole
      {"a\xEA\xB9", 2},
      {"a\xEA", 1},
      {"a\xF0\x9F\x98", 3},
      {"a\xC2", 1},
      {"a\x80", 0},  // a stray byte is no cut: it stays for the conversion to
                     // refuse
      {"a\xC0", 0},  // begins no character
      {"a\xF5", 0},
      {"a\xE0\x80", 0},  // an overlong form's start
      {"a\xED\xA0", 0},  // a surrogate's start
      {"a\xF4\x90", 0},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Utf8CutTail(c.text), c.tail) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace brevio
