// Lists through the C++ interface: every recipient's outcome to the callback and in
// the summary, a place to resume that sends exactly the rest, and the same
// transfer-log lines as the C export for the same list.
#include <gtest/gtest.h>

#include <fstream>

#include "cpp_test_settings.h"
#include "records/byte_order.h"
#include "records/record_layout.h"
#include "send/batch_send.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::Close;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;

const Account kAccount{"kim01", "s3cret", "C01", ""};

// Refuses every recipient whose member number is a multiple of seven.
testing::Responder EverySeventhRefused() {
  return [](const Bytes& request) {
    Bytes reply = request;
    const std::int32_t member = testing::MemberOf(request);
    reply[records::common::status] = member % 7 == 0 ? 'X' : 'O';
    return reply;
  };
}

struct Numbers {
  std::vector<std::string> first, second, third, names;
  std::vector<Recipient> recipients;
  explicit Numbers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back("r" + std::to_string(i));
      first.push_back("010");
      second.push_back(std::to_string(1000 + i / 10000));
      third.push_back(std::to_string(1000 + i % 9000));
    }
    for (std::size_t i = 0; i < count; ++i) {
      recipients.push_back({names[i], PhoneNumber(first[i], second[i], third[i]), "hello"});
    }
  }
};

// A line's shape as the list reader's tokens make it: white space of every kind
// between the tokens (a bare carriage return too), one separator, a message.
TEST(CppList, ALineIsCheckedWithTheReadersTokens) {
  using Shape = ListLine::Shape;
  const struct {
    std::string_view line;
    Shape shape;
    std::string problem;
  } cases[] = {
      {"", Shape::blank, ""},
      {" \t\v\f\r", Shape::blank, ""},
      {"Kim 010 1234 5678 Hi there", Shape::entry, ""},
      {"Kim\t010\r1234\v5678 x", Shape::entry, ""},
      {"Kim 010 1234 5678 ", Shape::malformed, "no message after the number"},
      {"Kim 010 1234 5678", Shape::malformed, "no message after the number"},
      {"Kim 010 1234", Shape::malformed, "expected a name, three number parts and a message"},
      {"Kim 010 12x4 5678 Hi", Shape::malformed, "number part '12x4' is not 1 to 4 digits"},
      {"Kim 010 12345 5678 Hi", Shape::malformed, "number part '12345' is not 1 to 4 digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ListLine checked = CheckListLine(c.line);
    EXPECT_EQ(checked.shape, c.shape);
    EXPECT_EQ(checked.problem, c.problem);
  }
}

// In a UTF-8 list a line must be UTF-8 with a code page 949 form, even when its shape
// is wrong; the same bytes in a code page 949 list are taken as they are.
TEST(CppList, AUtf8LineMustHaveACodePage949Form) {
  using Shape = ListLine::Shape;
  const struct {
    std::string_view line;
    Shape utf8, cp949;
    std::string problem;
  } cases[] = {
      {"이영희 010 2222 3333 안녕하세요", Shape::entry, Shape::entry, ""},
      {"Lee 010 2222 3333 Hi 😀", Shape::unwritable, Shape::entry,
       "\"😀\" cannot be written in code page 949"},
      {"Lee 010 2222 \xC1\x81 Hi", Shape::unwritable, Shape::malformed, "not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ListLine checked = CheckListLine(c.line, Encoding::utf8);
    EXPECT_EQ(checked.shape, c.utf8);
    EXPECT_EQ(checked.problem, c.problem);
    EXPECT_EQ(CheckListLine(c.line, Encoding::cp949).shape, c.cp949);
  }
}

TEST(CppList, AGatewayThatGoesAwayLeavesAResumeIndexForExactlyTheRest) {
  testing::TestEnvironment env;
  const Numbers list(300);
  std::vector<testing::Script> scripts(120, {Read(328), Reply(EverySeventhRefused())});
  scripts.push_back({Close()});
  std::size_t resume_at = 0;
  {
    ScriptedGateway gateway(scripts);
    Settings settings = testing::CppSettings(env, gateway.port());
    settings.log_dir.reset();
    std::vector<Outcome> reported;
    ListOptions options;
    options.on_recipient = [&](const RecipientReport& report) {
      EXPECT_EQ(report.index, reported.size());
      reported.push_back(report.outcome);
    };
    const ListSummary summary = Client(settings).SendList(kAccount, {}, list.recipients, options);
    ASSERT_EQ(reported.size(), 300u);  // every recipient, in list order
    EXPECT_EQ(reported[120], Outcome::receive_failed);
    EXPECT_EQ(reported[121], Outcome::not_attempted);
    EXPECT_EQ(reported[299], Outcome::not_attempted);
    EXPECT_EQ(summary.outcome, Outcome::receive_failed);
    EXPECT_EQ(summary.accepted + summary.refused, 120u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.not_attempted, 179u);
    resume_at = summary.resume_at;
    EXPECT_EQ(resume_at, 120u);
  }
  ScriptedGateway gateway({{Read(328), Reply(EverySeventhRefused())}});
  Settings settings = testing::CppSettings(env, gateway.port());
  settings.log_dir.reset();
  ListOptions options;
  options.start_at = resume_at;
  const ListSummary summary = Client(settings).SendList(kAccount, {}, list.recipients, options);
  EXPECT_EQ(summary.outcome, Outcome::accepted);
  EXPECT_EQ(summary.accepted + summary.refused, 180u);
  EXPECT_EQ(summary.resume_at, 300u);
  gateway.WaitForFinished(180);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 180u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Member numbers count over the whole list, so the rest keeps its own.
    ASSERT_EQ(testing::MemberOf(requests[i]), static_cast<std::int32_t>(120 + i));
  }
}

// A list file in UTF-8 sends the records and writes the log lines that the C
// export writes for its code page 949 copy.
TEST(CppList, AUtf8ListFileLogsWhatTheCExportLogsForItsCodePage949Copy) {
  testing::TestEnvironment c_env, cpp_env;
  const auto utf8_path = cpp_env.log_dir() / "list-utf8.txt";
  const auto cp949_path = c_env.log_dir() / "list-cp949.txt";
  std::ofstream(utf8_path) << "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98 010 1234 5678 "
                              "\xED\x9A\x8C\xEC\x9D\x98\tten\n"
                              "Lee 011 222 3333 second\r\n";
  std::ofstream(cp949_path) << "\xB1\xE8\xC3\xB6\xBC\xF6 010 1234 5678 "
                               "\xC8\xB8\xC0\xC7\tten\n"
                               "Lee 011 222 3333 second\r\n";
  const auto responder = [](const Bytes& request) {
    Bytes reply = request;
    reply[records::common::status] =
        request[records::common::dest_no1.offset + 2] == '0' ? 'O' : 'X';
    return reply;
  };
  ScriptedGateway gateway({{Read(328), Reply(responder)}});
  records::MessageFields call;
  call.account = {"kim01", "s3cret", "C01", ""};
  call.reserve_date = "00000000";
  call.member_no = 5;
  ASSERT_EQ(send::BatchSendEx(c_env.SettingsFor(gateway), cp949_path.string().c_str(), call), 1);

  Settings settings = testing::CppSettings(cpp_env, gateway.port());
  ListCall list_call;
  list_call.content = ListContent::tabs_as_line_feeds;
  list_call.member_no = 5;
  std::vector<Outcome> outcomes;
  ListOptions options;
  options.on_recipient = [&](const RecipientReport& report) { outcomes.push_back(report.outcome); };
  const ListSummary summary =
      Client(settings).SendListFile(kAccount, list_call, utf8_path.string(), options);
  EXPECT_EQ(summary.total, 2u);
  EXPECT_EQ(summary.accepted, 1u);
  EXPECT_EQ(summary.refused, 1u);
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::accepted, Outcome::refused}));

  gateway.WaitForFinished(4);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(testing::Hex(requests[2]), testing::Hex(requests[0]));
  EXPECT_EQ(testing::Hex(requests[3]), testing::Hex(requests[1]));
  EXPECT_EQ(testing::LogLines(testing::AllLogs(cpp_env)), testing::LogLines(c_env.LogText()));
  EXPECT_EQ(testing::LogLines(c_env.LogText()).size(), 2u);
}

TEST(CppList, AnEntryThatCannotGoFailsAloneAndTheListGoesOn) {
  testing::TestEnvironment env;
  const auto path = env.log_dir() / "list.txt";
  std::ofstream(path) << "Kim 010 1234 5678 fine\n"
                         "Park 010 1234 5679 smile \xF0\x9F\x98\x80\n"
                         "Lee 010 1234 5670 also fine\n";
  // With several connections the text is taken on a connection's thread.
  for (const std::size_t connections : {1u, 3u}) {
    SCOPED_TRACE(connections);
    ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
    Settings settings = testing::CppSettings(env, gateway.port());
    settings.log_dir.reset();
    std::vector<std::string> details;
    ListOptions options;
    options.connections = connections;
    options.on_recipient = [&](const RecipientReport& report) {
      details.emplace_back(report.detail);
    };
    const ListSummary summary = Client(settings).SendListFile(kAccount, {}, path.string(), options);
    EXPECT_EQ(summary.accepted, 2u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.resume_at, 3u);
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[1],
              "message holds \"\xF0\x9F\x98\x80\" at byte 7, which code page 949 cannot hold (at "
              "most 119 bytes)");
    EXPECT_EQ(gateway.connections(), 2u);
  }
}

// A name that ends in bytes no UTF-8 character begins with, or in the start of
// an overlong form, is refused whole: nothing of it is trimmed away and sent.
TEST(CppList, AUtf8NameEndingInAStrayByteIsRefusedNotTrimmed) {
  testing::TestEnvironment env;
  const auto path = env.log_dir() / "list.txt";
  std::ofstream(path) << "Kim\x80 010 1234 5678 one\n"
                         "Lee\xC0 010 1234 5679 two\n"
                         "Park\xF5 010 1234 5670 three\n"
                         "Choi 010 1234 5671 four\n";
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  settings.log_dir.reset();
  std::vector<Outcome> outcomes;
  ListOptions options;
  options.file_encoding = Encoding::utf8;
  options.on_recipient = [&](const RecipientReport& report) { outcomes.push_back(report.outcome); };
  const ListSummary summary = Client(settings).SendListFile(kAccount, {}, path.string(), options);
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::invalid_text, Outcome::invalid_text,
                                            Outcome::invalid_text, Outcome::accepted}));
  EXPECT_EQ(summary.failed, 3u);
  gateway.WaitForFinished(1);
  ASSERT_EQ(gateway.requests().size(), 1u);
  EXPECT_EQ(records::ReadText(gateway.requests()[0], records::common::dest_name), "Choi");
}

TEST(CppList, AListFileThatCannotBeOpenedSendsNothing) {
  testing::TestEnvironment env;
  const ListSummary summary = Client(testing::CppSettings(env, 9))
                                  .SendListFile(kAccount, {}, (env.log_dir() / "none").string());
  EXPECT_EQ(summary.outcome, Outcome::list_not_opened);
  EXPECT_EQ(summary.resume_at, 0u);
}

#if defined(__linux__)
// /proc/self/mem is a regular file whose first bytes cannot be read: the list ends
// as one that could not be read, not as an empty list worked through.
TEST(CppList, AReadErrorEndsTheListAsNotOpened) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(EverySeventhRefused())}});
  const ListSummary summary = Client(testing::CppSettings(env, gateway.port()))
                                  .SendListFile(kAccount, {}, "/proc/self/mem");
  EXPECT_EQ(summary.outcome, Outcome::list_not_opened);
  EXPECT_EQ(summary.resume_at, 0u);
  EXPECT_EQ(summary.accepted + summary.refused + summary.failed, 0u);
  EXPECT_EQ(gateway.connections(), 0u);
}
#endif

}  // namespace
}  // namespace brevio
