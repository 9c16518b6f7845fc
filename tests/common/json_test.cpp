// Standard JSON read strictly, and JSON always written as UTF-8.
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "text/utf8.h"

namespace brevio {
namespace {

TEST(JsonReader, RefusesWhatIsNotStandardJson) {
  // One broken rule per text: number forms, quotes, commas, escapes, lone surrogates, raw control
  // bytes, text after the value. The byte sequences are bad UTF-8: a stray continuation, an
  // overlong form, an encoded surrogate, a value above U+10FFFF and a character cut short.
  const char* refused[] = {
      R"({"fail_rate":00.5})",
      R"({"a":01})",
      R"({"a":-01})",
      R"({"a":.5})",
      R"({"a":5.})",
      R"({"a":+1})",
      R"({"a":1e})",
      R"({"a":0x10})",
      R"({"a":NaN})",
      R"({"a":Infinity})",
      R"({'a':1})",
      R"({a:1})",
      R"({"a":1,})",
      R"([1,2,])",
      R"({"a":1}{"b":2})",
      R"({"a":"\x41"})",
      R"({"a":"\ud800"})",
      R"({"a":"\udc00x"})",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"\x80\"}",
      "{\"a\":\"\xC0\xAF\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":\"\xF4\x90\x80\x80\"}",
      "{\"a\":\"\xE2\x82\"}",
      "\xEF\xBB\xBF{}",
      "",
      "nul",
      R"({"a":tru})",
      "[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]",
      R"(// comment
{})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(json::ParseJson(text, error).has_value());
    // Each refusal says where it happened, even for the empty text.
    EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
  }
}

TEST(JsonReader, ReadsStandardJson) {
  std::string error;
  const auto value = json::ParseJson(
      " {\"n\":[0,-0,0.5,-1.25e+2,1E-2,10],\"s\":\"\xEC\x95\x88\\u00e9\\ud83d\\ude00\\/\","
      "\"t\":true,\"f\":false,\"z\":null} ",
      error);
  ASSERT_TRUE(value) << error;
  const json::JsonValue& numbers = *value->Find("n");
  const double expected[] = {0, 0, 0.5, -125, 0.01, 10};
  ASSERT_EQ(numbers.items.size(), std::size(expected));
  for (std::size_t i = 0; i < numbers.items.size(); ++i) {
    // Compared exactly: 1E-2 has to give the same double as the literal 0.01. -0 compares equal to
    // 0.
    EXPECT_EQ(numbers.items[i].number, expected[i]);
  }
  EXPECT_EQ(value->Find("s")->string, "\xEC\x95\x88\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_TRUE(value->Find("t")->boolean);
  EXPECT_EQ(value->Find("z")->type, json::JsonValue::Type::null);
}

TEST(JsonWriter, WritesOnlyUtf8) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Each bad byte becomes its own U+FFFD (EF BF BD), so C0 AF gives two and ED A0 80 three. 7F is
  // escaped although JSON would allow it raw.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\n\nr\rt\t\x01\x7F", R"("q\"b\\n\nr\rt\t\u0001\u007f")"},
      {"\xEC\x95\x88\xF0\x9F\x98\x80", "\"\xEC\x95\x88\xF0\x9F\x98\x80\""},
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string written = json::JsonString(c.text);
    EXPECT_EQ(written, c.written);
    EXPECT_TRUE(text::IsUtf8(written));
    std::string error;
    // What the writer makes, the strict reader has to take.
    EXPECT_TRUE(json::ParseJson(written, error)) << error;
  }
  EXPECT_FALSE(text::IsUtf8("a\xF5\x80\x80\x80"));
  // U+10FFFF, the last code point there is; the F5 above would start a value beyond it.
  EXPECT_TRUE(text::IsUtf8("\xF4\x8F\xBF\xBF"));
}

}  // namespace
}  // namespace brevio
