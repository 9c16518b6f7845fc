// The accounts file: login and balance answered from it, messages checked and
// charged against it, and a password that never shows in what the gateway writes.
#include <gtest/gtest.h>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "common/json/writer.h"
#include "emulator_fixture.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using testing::RunningEmulator;

// Adds the sample book to the loopback defaults. With a book the emulator checks user and password
// and charges credit; without one it does neither. Tests call this anew for each emulator, because
// accepted messages spend the credit of 3 that kim01 starts with.
gateway::EmulatorOptions WithAccounts() {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.accounts = testing::SampleAccounts();
  return options;
}

// Only the account varies between callers, so a differing result comes from the account check. The
// eight zeros in reserve_date stand for a message sent at once.
records::MessageFields Message(const char* user, const char* password) {
  records::MessageFields fields;
  fields.account = {user, password, "C001", ""};
  fields.dest = {"010", "1234", "5678"};
  fields.sender = {"02", "555", "0101"};
  fields.dest_name = "Kim";
  fields.message = "Hello";
  fields.reserve_date = "00000000";
  return fields;
}

TEST(GatewayAccounts, LoginAnswersFromTheFile) {
  // The passwords one character too short and one too long show that the whole password is
  // compared, not a prefix. On a refusal the text field holds the password as the caller typed it,
  // the number parts are empty and both values are 0.
  const struct {
    const char* user;
    const char* password;
    ResultCode result;
    std::string text, no1, no2, no3;
    std::int32_t value1, value2;
    const char* reason;
  } cases[] = {
      {"kim01", "s3cret", 1, "Kim Trading", "02", "555", "0101", 3, 50000, "accepted"},
      // 이무역 in code page 949: the file's UTF-8 goes on the wire in code page 949.
      {"lee02", "hunter2", 1, "\xC0\xCC\xB9\xAB\xBF\xAA", "031", "777", "8888", 0, 10, "accepted"},
      {"kim01", "s3cre", 88, "s3cre", "", "", "", 0, 0, "wrong password"},
      {"kim01", "s3cret!", 88, "s3cret!", "", "", "", 0, 0, "wrong password"},
      {"park03", "s3cret", 88, "s3cret", "", "", "", 0, 0, "unknown account"},
  };
  // A new emulator per case keeps handled().at(0) the login of that case.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    RunningEmulator gateway(WithAccounts());
    std::optional<records::LoginAnswer> outputs;
    EXPECT_EQ(account::UserLogin(gateway.settings(), c.user, c.password, outputs), c.result);
    // A refused login must fill the outputs as well. ASSERT ends the whole test here, because the
    // lines below dereference the optional.
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->text.view(), c.text);
    EXPECT_EQ(outputs->no1.view(), c.no1);
    EXPECT_EQ(outputs->no2.view(), c.no2);
    EXPECT_EQ(outputs->no3.view(), c.no3);
    EXPECT_EQ(outputs->values.value1, c.value1);
    EXPECT_EQ(outputs->values.value2, c.value2);
    // Both kinds of refusal reach the client as 88; only the emulator's own report tells a wrong
    // password from an unknown account.
    EXPECT_EQ(gateway.handled().at(0).outcome.reason, c.reason);
  }
}

TEST(GatewayAccounts, BalanceAnswersFromTheFile) {
  RunningEmulator gateway(WithAccounts());
  // A balance query carries no password, so only the user decides. lee02 has a credit of 0 and is
  // still answered with 1: an empty account stops messages, not queries. The unknown park03 gets
  // 88 together with a balance of two zeros.
  const struct {
    const char* user;
    ResultCode result;
    std::int32_t value1, value2;
  } cases[] = {{"kim01", 1, 3, 50000}, {"lee02", 1, 0, 10}, {"park03", 88, 0, 0}};
  for (const auto& c : cases) {
    std::optional<records::ReplyValues> balance;
    EXPECT_EQ(account::UserCashCheck(gateway.settings(), c.user, "C001", 'A', balance), c.result)
        << c.user;
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->value1, c.value1) << c.user;
    EXPECT_EQ(balance->value2, c.value2) << c.user;
  }
  // The fourth argument of UserCashCheck must arrive unchanged as the request's query code.
  EXPECT_EQ(gateway.handled().at(0).request.query_code, 'A');
}

TEST(GatewayAccounts, WithoutAccountsQueriesAreRefusedAndMessagesAccepted) {
  // The default options hold no book. Queries have nothing to be answered from and get 88, while a
  // message from any user is accepted with 1; other tests that send without a book build on that.
  RunningEmulator gateway;
  std::optional<records::LoginAnswer> login;
  EXPECT_EQ(account::UserLogin(gateway.settings(), "kim01", "s3cret", login), 88);
  std::optional<records::ReplyValues> balance;
  EXPECT_EQ(account::UserCashCheck(gateway.settings(), "kim01", "C001", 0, balance), 88);
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message("anyone", "anything")), 1);
}

// Every accepted message takes one off the credit; at 0 messages are refused.
TEST(GatewayAccounts, MessagesAreChargedAgainstTheCredit) {
  // One emulator serves all six sends, since the credit must run down from one to the next.
  RunningEmulator gateway(WithAccounts());
  // Credit of kim01 goes 3 to 2, 1 and 0, so the fourth send is the first one refused for want of
  // credit.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(send::UnitSend(gateway.settings(), Message("kim01", "s3cret")), 1);
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message("kim01", "s3cret")), 99);
  // The credit is already 0 here, yet the reason expected below is "wrong password": the password
  // is checked before the credit.
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message("kim01", "wrong")), 99);
  EXPECT_EQ(send::UnitSend(gateway.settings(), Message("park03", "s3cret")), 99);
  std::vector<std::string> reasons;
  std::vector<std::int32_t> credit;
  // The client sees 99 for all three refusals, so the reasons are read from the emulator's
  // reports. A request without values counts as -1, which cannot be mistaken for a credit of 0.
  for (const auto& handled : gateway.handled()) {
    reasons.push_back(handled.outcome.reason);
    credit.push_back(handled.values ? handled.values->value2 : -1);
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"accepted", "accepted", "accepted", "no credit",
                                               "wrong password", "unknown account"}));
  // In the reply to a message value2 is the credit left after it: 2, 1, 0 for the accepted ones.
  // The three refused sends report 0.
  EXPECT_EQ(credit, (std::vector<std::int32_t>{2, 1, 0, 0, 0, 0}));
  std::optional<records::ReplyValues> balance;
  // Asking for the balance shows that the book itself was charged, not just the replies. Here the
  // credit comes in value1, not in value2 as in the reply to a message.
  EXPECT_EQ(account::UserCashCheck(gateway.settings(), "kim01", "C001", 0, balance), 1);
  EXPECT_EQ(balance->value1, 0);
}

// The short forms carry no account: they count against the full form's.
TEST(GatewayAccounts, HeldSequenceIsCheckedByItsFullForm) {
  // Each password gets its own emulator, so both rounds begin with a credit of 3.
  for (const char* password : {"s3cret", "wrong"}) {
    SCOPED_TRACE(password);
    RunningEmulator gateway(WithAccounts());
    const transport::CoreSettings settings = gateway.settings();
    std::int32_t connection = -1;
    ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
    const bool right = std::string(password) == "s3cret";
    send::ReplyValues values;
    // Message 1 goes out in the full form with the account, 2 and 3 in the short form without it.
    // With a wrong password the short forms are refused with 99 too. Every send overwrites values,
    // so after the loop it holds what came with message 3.
    for (std::int32_t no = 1; no <= 3; ++no) {
      EXPECT_EQ(send::SendOverConnection(settings, connection, 3, no, Message("kim01", password),
                                         send::Content::plain, values),
                right ? 1 : 99);
    }
    transport::CloseHeldConnection(settings, connection);
    // The closing record: messages accepted, credit left.
    EXPECT_EQ(values.value1, right ? 3 : 0);
    // Three accepted messages leave 3 - 3 = 0, while three refused ones leave the credit of 3
    // untouched.
    EXPECT_EQ(values.value2, right ? 0 : 3);
  }
}

TEST(GatewayAccounts, PasswordNeverShows) {
  // Four requests follow: an accepted login, a refused one, a plain and a scrambled message.
  // Together they cover the ways a password gets into the gateway in this file.
  RunningEmulator gateway(WithAccounts());
  std::optional<records::LoginAnswer> login;
  account::UserLogin(gateway.settings(), "kim01", "s3cret", login);
  // This wrong password contains the right one, so writing out a mistyped password would be caught
  // as well.
  account::UserLogin(gateway.settings(), "kim01", "s3cretX", login);
  send::UnitSend(gateway.settings(), Message("kim01", "s3cret"));
  send::UnitSendSecret(gateway.settings(), Message("kim01", "s3cret"));
  // The search uses the first five characters, in text and in hex, so that a shortened password is
  // found too.
  const std::string hex = json::HexBytes(std::vector<std::uint8_t>{'s', '3', 'c', 'r', 'e'});
  std::vector<std::string> lines = gateway.observer().json_lines();
  const std::vector<std::string> console = gateway.observer().console_lines();
  lines.insert(lines.end(), console.begin(), console.end());
  // Four requests give one JSON line and one console line each. Without this count the loop below
  // would pass on an empty list.
  ASSERT_EQ(lines.size(), 8u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cre"), std::string::npos) << line;
    EXPECT_EQ(line.find(hex), std::string::npos) << line;
    EXPECT_EQ(line.find("\"password\""), std::string::npos) << line;
  }
  for (const auto& handled : gateway.handled()) {
    EXPECT_EQ(handled.raw.size(), 328u);
    // The password field takes the 16 bytes from 50 to 65 of the 328-byte record. They must
    // already be zero in the copy handed to observers, so no observer has to blank them itself.
    EXPECT_EQ(std::vector<std::uint8_t>(handled.raw.begin() + 50, handled.raw.begin() + 66),
              std::vector<std::uint8_t>(16, 0));
  }
}

TEST(GatewayAccounts, FileErrorsNameTheLineAndNeverThePassword) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"kim01 s3cret text 02-555-0101 3\n",
       "line 1: expected 6 fields (user_id password "
       "login_text number credit cash), found 5"},
      {"# comment\n\nkim01 s3cret \"open 02-555-0101 3 4\n",
       "line 3: a quoted field is not closed"},
      {"kim01 s3cret t 02-555 3 4\n",
       "line 1: number must be three parts of at most 4 characters joined by '-'"},
      {"kim01 s3cret t 02-55555-0101 3 4\n",
       "line 1: number must be three parts of at most 4 characters joined by '-'"},
      {"kim01 s3cret t 02-555-0101 three 4\n",
       "line 1: credit and cash must be 32-bit whole numbers"},
      {"kim01 s3cret 12345678901234567 02-555-0101 3 4\n",
       "line 1: login_text must be at most 16 bytes in code page 949"},
      {"kim01 s3cret12345678901234 t 02-555-0101 3 4\n",
       "line 1: the password has more than 16 bytes"},
      {"kim01 a t 1-2-3 3 4\nkim01 s3cret t 1-2-3 3 4\n", "line 2: user_id kim01 appears twice"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(gateway::AccountBook::Parse(c.text, error)) << c.text;
    // The full text is compared, so any change of wording in the parser has to be made here too.
    // The next check holds even for rows where the password itself is the fault.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
  }
  std::string error;
  // The loosest row that Parse takes: a byte order mark in front, quoted empty fields, a number of
  // three empty parts, two blanks in a row and a CRLF line end.
  const auto book = gateway::AccountBook::Parse("\xEF\xBB\xBFkim01 \"\" \"\" --  0 0\r\n", error);
  ASSERT_TRUE(book) << error;
  gateway::LoginAnswer answer;
  EXPECT_EQ(book->Login("kim01", "", answer), gateway::AccountCheck::accepted);
  EXPECT_EQ(answer.text.view(), "");
}

}  // namespace
}  // namespace brevio
