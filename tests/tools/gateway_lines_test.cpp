// The pieces the journal lines are made of: JSON strings, scrambled text read back,
// code page 949 to UTF-8 and back, time stamps, and the command line.
#include <gtest/gtest.h>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "common/json/writer.h"
#include "emulator_fixture.h"
#include "gateway_options.h"
#include "handled_request.h"
#include "records/content_scrambler.h"
#include "text/code_page.h"
#include "unscramble.h"

namespace brevio {
namespace {

TEST(GatewayLines, JsonStrings) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"김철수", R"("김철수")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::JsonString(c.text), c.json);
  EXPECT_EQ(json::JsonObject().String("a", "b").Number("n", -5).Bool("t", true).Null("z").Finish(),
            R"({"a":"b","n":-5,"t":true,"z":null})");
}

// Whatever the library scrambles reads back as it was, the rule's blank dropped.
TEST(GatewayLines, UnscrambleUndoesTheLibrarysScrambling) {
  std::vector<std::string> texts = {
      "", "Kim", "a b ", " ", "\xB1\xE8\xC3\xB6\xBC\xF6", "a\xC7\xD1", "a\xC7\xD1 ", "ab\xC7\xD1"};
  for (int c = 0x21; c < 0x100; c += 7) texts.push_back(std::string(1, 'a') + char(c) + "z");
  for (const std::string& text : texts) {
    records::ScrambleBuffer buffer;
    EXPECT_EQ(gateway::UnscrambleName(records::ScrambleName(text, 32, buffer)), text) << text;
    EXPECT_EQ(gateway::UnscrambleMessage(records::ScrambleMessage(text, buffer)), text) << text;
  }
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += "a\xC7\xD1";
  records::ScrambleBuffer buffer;
  EXPECT_EQ(gateway::UnscrambleMessage(records::ScrambleMessage(long_text, buffer)),
            long_text.substr(0, 80));
}

TEST(GatewayLines, CodePage949) {
  EXPECT_EQ(text::Cp949ToUtf8("\xB1\xE8 Kim"), "김 Kim");
  EXPECT_EQ(text::Cp949ToUtf8("a\xFF"
                              "b\xB1"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // A pair the converter refuses after taking it in, at the end of the text. glibc
  // refuses the pair as one; the Windows code page refuses its two bytes one by one.
#if defined(_WIN32)
  EXPECT_EQ(text::Cp949ToUtf8("\x02\xA2\xE8"), "\x02\xEF\xBF\xBD\xEF\xBF\xBD");
#else
  EXPECT_EQ(text::Cp949ToUtf8("\x02\xA2\xE8"), "\x02\xEF\xBF\xBD");
#endif
  const text::Cp949Text korean = text::Utf8ToCp949("김철수 €");
  ASSERT_TRUE(korean.ok);
  EXPECT_EQ(korean.bytes, "\xB1\xE8\xC3\xB6\xBC\xF6 \xA2\xE6");
  const text::Cp949Text emoji = text::Utf8ToCp949("hi \xF0\x9F\x98\x80!");
  EXPECT_FALSE(emoji.ok);
  EXPECT_EQ(emoji.unmappable, "\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.at, 3u);
  EXPECT_FALSE(emoji.invalid_utf8);
  const text::Cp949Text broken = text::Utf8ToCp949("ab\xC3(");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.at, 2u);
  EXPECT_TRUE(broken.invalid_utf8);
}

TEST(GatewayLines, UtcTimestamps) {
  using namespace std::chrono;
  EXPECT_EQ(gateway::UtcTimestamp(testing::FixedUtc()), testing::kFixedUtcText);
  EXPECT_EQ(gateway::UtcTimestamp(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} +
                                  seconds{59} + milliseconds{999}),
            "1999-12-31T23:59:59.999Z");
}

TEST(GatewayLines, ConsoleLineShowsControlBytesAsBlanks) {
  gateway::HandledRequest handled;
  handled.number = 4;
  handled.listener = "127.0.0.1:8080";
  handled.request.kind = gateway::RequestKind::url_unit;
  handled.request.user_id = "kim\x1b[2J";
  handled.request.dest_no1 = "01\n0";
  handled.request.dest_no2 = "1234";
  handled.request.dest_no3 = "5678";
  handled.request.dest_name = "Kim\x7f";
  handled.request.message = "Hi\r\n#9 forged";
  handled.request.url = "http://a.kr/\x07";
  EXPECT_EQ(gateway::ConsoleLine(handled),
            "#4 127.0.0.1:8080 IC kim [2J -> 01 0-1234-5678 \"Kim \" \"Hi  #9 forged\" "
            "http://a.kr/ : O");
}

TEST(GatewayLines, AccountQueryLines) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.accounts = testing::SampleAccounts();
  testing::RunningEmulator gateway(std::move(options));
  std::optional<records::LoginAnswer> login;
  account::UserLogin(gateway.settings(), "kim01", "s3cret", login);
  account::UserLogin(gateway.settings(), "kim01", "nope", login);
  std::optional<records::ReplyValues> balance;
  account::UserCashCheck(gateway.settings(), "kim01", "C001", 0x141, balance);
  const std::string head = std::string(R"({"time":")") + testing::kFixedUtcText + R"(","request":)";
  const std::string listener = "127.0.0.1:" + std::to_string(gateway.port());
  const std::vector<std::string> json = gateway.observer().json_lines();
  ASSERT_EQ(json.size(), 3u);
  const std::string login_json =
      R"(,"listener":")" + listener +
      R"(","kind":"aC","account":"kim01","outcome":"O","reason":"accepted",)"
      R"("text":"Kim Trading","number":"02-555-0101","value1":3,"value2":50000,"raw":")";
  EXPECT_EQ(json[0].substr(0, head.size() + 16 + login_json.size()),
            head + R"(1,"connection":1)" + login_json);
  EXPECT_NE(json[1].find(R"("outcome":"X","reason":"wrong password","text":null,"number":null,)"
                         R"("value1":null,"value2":null,)"),
            std::string::npos);
  EXPECT_NE(json[2].find(R"("kind":"JC","account":"kim01","user_code":"C001","query":65,)"
                         R"("outcome":"O","reason":"accepted","value1":3,"value2":50000,)"),
            std::string::npos);
  EXPECT_EQ(gateway.observer().console_lines(),
            (std::vector<std::string>{"#1 " + listener + " aC kim01: O",
                                      "#2 " + listener + " aC kim01: X (wrong password)",
                                      "#3 " + listener + " JC kim01 query 65: O 3 50000"}));
}

TEST(GatewayLines, CommandLine) {
  std::string error;
  auto command = gateway::ParseGatewayCommand({}, error);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->emulator.listen, (std::vector<gateway::Endpoint>{{"127.0.0.1", 8080}}));
  command = gateway::ParseGatewayCommand(
      {"--listen", "127.0.0.1:0", "--listen", "127.0.0.2:8080", "--refuse", "127.0.0.3:9",
       "--delay", "5", "--pieces", "3", "--quiet", "--record", "r.jsonl", "--fail-rate", "0.25",
       "--seed", "9"},
      error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->emulator.listen,
            (std::vector<gateway::Endpoint>{{"127.0.0.1", 0}, {"127.0.0.2", 8080}}));
  EXPECT_EQ(command->emulator.refuse, (std::vector<gateway::Endpoint>{{"127.0.0.3", 9}}));
  EXPECT_EQ(command->emulator.faults.delay, std::chrono::milliseconds(5));
  EXPECT_EQ(command->emulator.faults.pieces, 3);
  EXPECT_TRUE(command->quiet);
  EXPECT_EQ(command->record_path, "r.jsonl");
  EXPECT_EQ(command->emulator.rules.fail_rate(), 0.25);
  EXPECT_EQ(command->emulator.rules.seed(), 9u);
  command = gateway::ParseGatewayCommand({"--delay", "5:20"}, error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->emulator.faults.delay, std::chrono::milliseconds(5));
  EXPECT_EQ(command->emulator.faults.jitter, std::chrono::milliseconds(20));

  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--listen"}, "--listen needs a value"},
      {{"--listen", "localhost"}, "expected HOST:PORT, not 'localhost'"},
      {{"--listen", "127.0.0.1:70000"}, "not a port: '70000'"},
      {{"--fail-rate", "1.5"}, "--fail-rate takes a number from 0 to 1, not 1.5"},
      {{"--pieces", "0"}, "--pieces takes a whole number from 1, not 0"},
      {{"--delay", "5:"}, "--delay takes MS or MS:JITTER in whole milliseconds, not 5:"},
      {{"--delay", "-1"}, "--delay takes MS or MS:JITTER in whole milliseconds, not -1"},
      {{"--fail-with", "maybe"},
       "--fail-with takes a status letter, 0xNN, close or silence, not maybe"},
      {{"--accounts", "/nonexistent/accounts.txt"}, "cannot read /nonexistent/accounts.txt"},
      {{"--bogus", "1"}, "unknown option --bogus (see --help)"},
      {{"stray"}, "unknown argument stray"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(gateway::ParseGatewayCommand(c.args, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// An option's value may also follow an equals sign, as brevio's options do.
TEST(GatewayLines, OptionValuesAfterAnEqualsSign) {
  std::string error;
  const auto command = gateway::ParseGatewayCommand(
      {"--listen=127.0.0.1:0", "--listen", "127.0.0.2:0", "--delay=5", "--rule=kind:QX=X"}, error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->emulator.listen,
            (std::vector<gateway::Endpoint>{{"127.0.0.1", 0}, {"127.0.0.2", 0}}));
  EXPECT_EQ(command->emulator.faults.delay, std::chrono::milliseconds(5));
  const auto version = gateway::ParseGatewayCommand({"--version"}, error);
  ASSERT_TRUE(version) << error;
  EXPECT_TRUE(version->version);
  EXPECT_FALSE(gateway::ParseGatewayCommand({"--quiet=1"}, error));
  EXPECT_EQ(error, "--quiet takes no value");
}

}  // namespace
}  // namespace brevio
