// The C++ interface against the scripted gateway: outcomes kept apart from the
// gateway's status byte, text checked before anything is sent, sessions, settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <fstream>
#include <thread>

#include "cpp_test_settings.h"
#include "records/gateway_record.h"
#include "records/scramble_table.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::Close;
using testing::ClosingRecord;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::StatusReply;

const Account kAccount{"kim01", "s3cret", "C01", ""};

// Sets just the destination and the text; the sender, the names and the reservation keep their
// defaults.
Message To(std::string_view text) {
  Message message;
  message.dest = "010-1234-5678";
  message.message = text;
  return message;
}

TEST(CppClient, RefusedIsOneOutcomeWhateverTheTransport) {
  testing::TestEnvironment env;
  // Read(328) takes one whole request record before the reply. The one script serves three calls,
  // so it is played again for each connection.
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('X'))}});
  const Client client(testing::CppSettings(env, gateway.port()));
  // All three calls are made while the list is built, before the first check runs.
  for (const Result& result :
       {client.SendUnit(kAccount, To("a")), client.SendUnitSecret(kAccount, To("a")),
        client.SendUrl(kAccount, To("a"))}) {
    EXPECT_EQ(result.outcome, Outcome::refused);
    EXPECT_EQ(result.status, std::optional<std::uint8_t>('X'));
    EXPECT_EQ(result.error(), Outcome::refused);
    EXPECT_EQ(result.error().message(), "the gateway refused it (status 'X')");
    // A Result is true only when the gateway accepted, so a refusal reads as false although an
    // answer did arrive.
    EXPECT_FALSE(result);
  }
}

// Status bytes that read as the library's own codes stay the gateway's.
TEST(CppClient, StatusBytesThatLookLikeCodesStayStatusBytes) {
  testing::TestEnvironment env;
  // 'O' means accepted and 'X' refused; these bytes are neither. The status is unsigned, so 0xFD
  // stays 253 and cannot turn into a negative code.
  for (const std::uint8_t status : {0x01, 0x15, 0x16, 0x17, 0xFD, 0x9D}) {
    ScriptedGateway gateway({{Read(328), Reply(StatusReply(status))}});
    const Client client(testing::CppSettings(env, gateway.port()));
    for (const Result& result :
         {client.SendUnit(kAccount, To("a")), client.SendUnitSecret(kAccount, To("a"))}) {
      EXPECT_EQ(result.outcome, Outcome::other_status) << int{status};
      EXPECT_EQ(result.status, std::optional<std::uint8_t>(status));
    }
  }
}

// A short text may sit inside the string object and seem intact after its death; one this long is
// on the heap, so a view left dangling is more likely to show.
std::string Greeting() { return std::string(40, 'g'); }  // longer than any short string

// std::forward keeps the kind of value: HasParts<PhoneNumber> asks about a temporary,
// HasParts<const PhoneNumber&> about a named object.
template <typename T>
concept HasParts = requires(T&& number) {
  std::forward<T>(number).parts();
};
// A number's parts point into it: a temporary's do not compile.
static_assert(HasParts<const PhoneNumber&>);
static_assert(!HasParts<PhoneNumber>);

// The value types own their texts: temporaries and std::strings assign where
// literals do, and what was sent is what was assigned, after the temporaries died.
TEST(CppValues, TemporariesAndStdStringsAreKept) {
  static_assert(std::is_assignable_v<std::string&, std::string>);
  static_assert(std::is_assignable_v<PhoneNumber&, std::string>);
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  Message message;
  const std::string number = "010-1234-5678";
  message.dest = number;
  message.sender = std::string("02-555-0101");
  message.dest_name = std::string("Kim") + " Minsu";
  message.message = Greeting();
  std::vector<Recipient> recipients;
  // The temporaries die at the end of this statement, long before SendList reads the recipient.
  recipients.push_back({std::string("Lee"), PhoneNumber(std::string("010-2222-3333")), Greeting()});
  Account account;
  account.user_id = std::string("kim") + "01";
  account.password = std::string("s3cret");
  const Client client(testing::CppSettings(env, gateway.port()));
  EXPECT_TRUE(client.SendUnit(account, message).accepted());
  EXPECT_EQ(client.SendList(account, {}, recipients).accepted, 1u);
  // One connection for the message and one for the list's single recipient. The requests are read
  // once both scripts have run.
  gateway.WaitForFinished(2);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const Bytes& request : requests) {
    const std::string text(request.begin(), request.end());
    // These records go unscrambled, so the texts can be searched for as they are.
    EXPECT_NE(text.find(Greeting()), std::string::npos);
    EXPECT_NE(text.find("kim01"), std::string::npos);
  }
}

TEST(CppClient, AGatewayThatClosesIsAReceiveFailure) {
  testing::TestEnvironment env;
  // The gateway takes the whole record and hangs up, so sending succeeds and it is the missing
  // reply that fails.
  ScriptedGateway closing({{Read(328), Close()}});
  const Client client(testing::CppSettings(env, closing.port()));
  EXPECT_EQ(client.SendUnit(kAccount, To("a")).outcome, Outcome::receive_failed);
  const Result scrambled = client.SendUnitSecret(kAccount, To("a"));
  EXPECT_EQ(scrambled.outcome, Outcome::receive_failed);
  // No byte came, so there is no status at all, which differs from a status of 0.
  EXPECT_FALSE(scrambled.status);
}

TEST(CppClient, ConnectFailureIsConnectFailed) {
  testing::TestEnvironment env;
  std::uint16_t port = 0;
  {
    // Borrows a free port and gives it back when the block ends, so that connecting to it is
    // refused.
    ScriptedGateway gone({{Close()}});
    port = gone.port();
  }
  // Opened for writing and reading, because the same stream is read back below.
  std::FILE* reports = std::fopen((env.log_dir() / "reports").string().c_str(), "w+b");
  ASSERT_NE(reports, nullptr);
  const Client client(testing::CppSettings(env, port, reports));
  const std::string at = "127.0.0.1:" + std::to_string(port);
  // SendUnit tries the primary host and then the secondary. SendUnitSecret and Login go to the
  // primary alone, which is why the detail further down names one address.
  const Result held = client.SendUnit(kAccount, To("a"));
  EXPECT_EQ(held.outcome, Outcome::connect_failed);
  EXPECT_EQ(held.detail, "tried " + at + ", then " + at);  // both test hosts are loopback
  const Result direct = client.SendUnitSecret(kAccount, To("a"));
  EXPECT_EQ(direct.outcome, Outcome::connect_failed);
  EXPECT_EQ(direct.detail, "tried " + at);
  EXPECT_EQ(client.Login(kAccount).outcome, Outcome::connect_failed);
  // C requires a repositioning between writing to a stream and reading from it.
  std::rewind(reports);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, reports), nullptr);
  EXPECT_STREQ(line, "connect failed\n");
  std::fclose(reports);
}

// Which hosts a held call tries: a primary named without a secondary has none
// (the built-in secondary belongs with the built-in primary), a secondary named
// is used whatever the primary, and a primary that cannot be looked up ends the
// call naming it, whatever secondary is set. By default the interface writes no
// failure report of its own.
TEST(CppSettings, ANamedPrimaryHasNoBuiltInSecondaryAndAnUnknownOneEndsTheCall) {
  testing::TestEnvironment env;
  const Settings builtin;
  EXPECT_FALSE(builtin.secondary_host);
  EXPECT_EQ(builtin.failure_reports, nullptr);
  // Settings leaves the secondary unset; the Client works out which one applies, and settings()
  // shows the result.
  const std::string builtin_secondary_host = *Client(builtin).settings().secondary_host;
  // The test has to listen on the built-in secondary itself, which it can do only on loopback.
  if (!builtin_secondary_host.starts_with("127.") || !builtin.primary_host.starts_with("127.")) {
    GTEST_SKIP() << "built with gateway hosts off loopback";
  }
  const testing::Script answer = {Read(328), Reply(StatusReply('O'))};
  // The built-in secondary host, and another one on the same port.
  ScriptedGateway builtin_secondary({answer}, builtin_secondary_host);
  const std::uint16_t port = builtin_secondary.port();
  // Settings has one port for both hosts, so the second gateway must take the same port on another
  // address.
  ScriptedGateway named_secondary({answer}, "127.0.0.4", port);
  const std::string p = ":" + std::to_string(port);
  const std::string unknown = "host nosuchhost.invalid cannot be looked up";
  // Nothing listens on the loopback primaries at this port, so an accepted call must have gone to
  // a secondary. The last two numbers say which one.
  const struct {
    std::string primary;
    std::optional<std::string> secondary;  // nullopt: left as built in
    std::string used;                      // the secondary the client uses
    Outcome outcome;
    std::string detail;
    std::size_t at_builtin, at_named;  // requests each secondary got
  } cases[] = {
      {builtin.primary_host, std::nullopt, builtin_secondary_host, Outcome::accepted, "", 1, 0},
      {"127.0.0.3", std::nullopt, "", Outcome::connect_failed, "tried 127.0.0.3" + p, 0, 0},
      {"127.0.0.3", "", "", Outcome::connect_failed, "tried 127.0.0.3" + p, 0, 0},
      {"127.0.0.3", builtin_secondary_host, builtin_secondary_host, Outcome::accepted, "", 1, 0},
      {"127.0.0.3", "127.0.0.4", "127.0.0.4", Outcome::accepted, "", 0, 1},
      {"nosuchhost.invalid", std::nullopt, "", Outcome::lookup_failed, unknown, 0, 0},
      {"nosuchhost.invalid", "127.0.0.4", "127.0.0.4", Outcome::lookup_failed, unknown, 0, 0},
  };
  std::size_t at_builtin = 0, at_named = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.primary + " then " + c.secondary.value_or("the built-in secondary"));
    // CppSettings sets up hosts of its own; both are replaced here by the case's.
    Settings settings = testing::CppSettings(env, port);
    settings.primary_host = c.primary;
    settings.secondary_host = c.secondary;
    const Client client(settings);
    EXPECT_EQ(client.settings().secondary_host, c.used);
    const Result sent = client.SendUnit(kAccount, To("a"));
    EXPECT_EQ(sent.outcome, c.outcome);
    EXPECT_EQ(sent.detail, c.detail);
    // A gateway keeps its requests from case to case, so the expected counts are running totals.
    // EXPECT_EQ evaluates its arguments once, which makes the += work here.
    EXPECT_EQ(builtin_secondary.requests().size(), at_builtin += c.at_builtin);
    EXPECT_EQ(named_secondary.requests().size(), at_named += c.at_named);
    if (c.outcome != Outcome::accepted) {
      // A session follows the same host rules and reports failure through opened(). It is left out
      // where the call succeeds, as it would add a connection to the counts.
      const Session session = client.OpenSession(kAccount, 1);
      EXPECT_FALSE(session.connected());
      EXPECT_EQ(session.opened().outcome, c.outcome);
      EXPECT_EQ(session.opened().detail, c.detail);
    }
  }
  // The direct exchange uses the primary host only, and names it too.
  Settings settings = testing::CppSettings(env, port);
  settings.primary_host = "nosuchhost.invalid";
  const LoginResult login = Client(settings).Login(kAccount);
  EXPECT_EQ(login.outcome, Outcome::lookup_failed);
  EXPECT_EQ(login.detail, unknown);
  // The three accepted cases made these connections; the failed ones and the login reached neither
  // gateway.
  EXPECT_EQ(builtin_secondary.connections() + named_secondary.connections(), 3u);
}

TEST(CppClient, TextThatCannotGoIsAnErrorAndNothingIsSent) {
  testing::TestEnvironment env;
  // Ready to accept, so that a text slipping past the checks would show up as accepted.
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  const Client client(testing::CppSettings(env, gateway.port()));
  const std::string long_name(33, 'n');
  const struct {
    Message message;
    Outcome outcome;
    std::string detail;
  } cases[] = {
      {[] {
         // "smile " takes 6 bytes, so the emoji starts at byte 7: positions count from 1.
         Message m = To("smile \xF0\x9F\x98\x80");
         return m;
       }(),
       Outcome::invalid_text,
       "message holds \"\xF0\x9F\x98\x80\" at byte 7, which code page 949 cannot hold (at most "
       "119 bytes)"},
      {[&] {
         // 33 letters against a limit of 32, so the 33rd is the one named.
         Message m = To("a");
         m.dest_name = long_name;
         return m;
       }(),
       Outcome::text_too_long,
       "dest_name has 33 bytes in code page 949, more than its limit of 32; \"n\" at byte 33 is "
       "the first that does not fit"},
      {[] {
         Message m = To("a");
         // Sixteen syllables of 2 bytes fill the 32 exactly. The seventeenth differs from the
         // rest, so the message shows that it names the right one; the total is 34.
         m.dest_name =
             "\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80"
             "\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80"
             "\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x80\xEA\xB0\x81";
         return m;
       }(),
       Outcome::text_too_long,
       "dest_name has 34 bytes in code page 949, more than its limit of 32; \"\xEA\xB0\x81\" at "
       "byte 33 is the first that does not fit"},
      {[] {
         Message m = To("a");
         // Given in parts, the number is not split or judged as a whole; the middle part fails on
         // its own field's 4 bytes.
         m.dest = PhoneNumber("010", "12345", "5678");
         return m;
       }(),
       Outcome::text_too_long,
       "dest_no2 has 5 bytes in code page 949, more than its limit of 4; \"5\" at byte 5 is the "
       "first that does not fit"},
      {[] {
         Message m = To("a");
         // A text that cannot be split into three parts is refused as a destination, not as a text
         // too long.
         m.dest = "call me";
         return m;
       }(),
       Outcome::bad_destination,
       "dest_no: \"call me\" is not a telephone number (write it as 010-1234-5678)"},
      {[] { return To("bad \xFF byte"); }(), Outcome::invalid_text,
       "message is not UTF-8 text (at byte 5) (at most 119 bytes)"},
  };
  for (const auto& c : cases) {
    const Result result = client.SendUnit(kAccount, c.message);
    EXPECT_EQ(result.outcome, c.outcome) << c.detail;
    EXPECT_EQ(result.detail, c.detail);
  }
  // The checks come before connecting, so the gateway saw nobody and no log was begun.
  EXPECT_EQ(gateway.connections(), 0u);
  EXPECT_FALSE(env.LogExists());
}

TEST(CppClient, CuttingIsAnOptionThatCutsAsTheRecordDoes) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  // Without this option the same texts would be refused as text_too_long, as in the test above.
  settings.cut_long_text = true;
  // Texts are now taken as code page 949 bytes, so the raw pair below is valid input.
  settings.encoding = Encoding::cp949;
  const Client client(settings);
  const std::string text(130, 'm');
  Message message = To(text);
  // 31 letters and a 2-byte character make 33 bytes. Cutting at 32 would leave half a character,
  // so the cut falls before the pair.
  const std::string name = std::string(31, 'n') + "\xB1\xE8";  // the pair would pass 32
  message.dest_name = name;
  ASSERT_TRUE(client.SendUnit(kAccount, message).accepted());
  gateway.WaitForFinished(1);
  const Bytes request = gateway.requests().at(0);
  // The message field is bytes 107 to 226: 119 bytes of text and a closing zero, so 11 of the 130
  // letters are lost.
  EXPECT_EQ(std::string(request.begin() + 107, request.begin() + 227),
            std::string(119, 'm') + '\0');
  // The name field is bytes 264 to 295: the 31 letters, then zero where the first half of the pair
  // would have stood.
  EXPECT_EQ(std::string(request.begin() + 264, request.begin() + 296), std::string(31, 'n') + '\0');
}

TEST(CppSession, NumbersTheSequenceAndReadsTheClosingRecord) {
  testing::TestEnvironment env;
  // One connection carries the whole session. Its first request is a full record of 328 bytes and
  // later ones are 200; the closing record follows the last reply without being asked for.
  ScriptedGateway gateway(
      {{Read(328), Reply(StatusReply('O', 1, 2)), Read(200), Reply(StatusReply('X')), Read(200),
        Reply(StatusReply('O')), Reply(ClosingRecord(30, 40))}});
  const Client client(testing::CppSettings(env, gateway.port()));
  Session session = client.OpenSession(kAccount, 3);
  ASSERT_TRUE(session.connected());
  const SessionResult first = session.Send(To("one"));
  EXPECT_EQ(first.seq_no, 1);
  EXPECT_TRUE(first.accepted());
  EXPECT_EQ(first.values.value1, 1);
  // A refused message uses up its place but leaves the session open, so the third can still go.
  EXPECT_EQ(session.Send(To("two")).outcome, Outcome::refused);
  Session moved = std::move(session);
  // Moving hands over the connection, and the session moved from counts as not connected.
  EXPECT_FALSE(session.connected());
  const SessionResult last = moved.Send(To("three"));
  // The session knows its length of 3, so the third send also reads the closing record.
  EXPECT_TRUE(last.closing);
  EXPECT_EQ(last.seq_no, 3);
  ASSERT_TRUE(moved.closing_values());
  EXPECT_EQ(moved.closing_values()->value1, 30);
  EXPECT_EQ(moved.closing_values()->value2, 40);
  // The announced count is used up, so a fourth message is turned away without touching the
  // connection.
  EXPECT_EQ(moved.Send(To("four")).outcome, Outcome::not_attempted);
  moved.Close();
  gateway.WaitForFinished(1);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].size(), 328u);
  EXPECT_EQ(std::string(requests[0].begin(), requests[0].begin() + 2), "UC");
  EXPECT_EQ(requests[1].size(), 200u);
  EXPECT_EQ(requests[2].size(), 200u);
  // A line for each message that was sent, nRet 1 for accepted and 99 for refused. The fourth, not
  // attempted, leaves none.
  EXPECT_EQ(
      testing::LogLines(testing::AllLogs(env)),
      (std::vector<std::string>{"nRet=[1] CALL=[01012345678] ", "nRet=[99] CALL=[01012345678] ",
                                "nRet=[1] CALL=[01012345678] "}));
}

TEST(CppSession, NoGatewayMeansNothingIsSent) {
  testing::TestEnvironment env;
  std::uint16_t port = 0;
  {
    // As in the connect test above: a port that was just free and has no listener any more.
    ScriptedGateway gone({{Close()}});
    port = gone.port();
  }
  const Client client(testing::CppSettings(env, port));
  Session session = client.OpenSession(kAccount, 2);
  EXPECT_FALSE(session.connected());
  EXPECT_EQ(session.opened().outcome, Outcome::connect_failed);
  // text() is the outcome's own sentence, a colon and then the detail.
  EXPECT_EQ(session.opened().text(),
            "the connection to the gateway failed: tried 127.0.0.1:" + std::to_string(port) +
                ", then 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(session.Send(To("a")).outcome, Outcome::not_attempted);
  EXPECT_FALSE(env.LogExists());
  // The outcome is bad_setting although nobody listens on the port: the arguments are checked
  // before any connection is tried.
  EXPECT_EQ(client.OpenSession(kAccount, 100000, Content::secret).opened().outcome,
            Outcome::bad_setting);
}

TEST(CppClient, QueriesAnswerInTheClientsEncoding) {
  testing::TestEnvironment env;
  // The answer is the request itself with some fields overwritten: the status at byte 94, a text
  // at 50 and two numbers at 304 and 308.
  ScriptedGateway gateway({{Read(328), Reply([](const Bytes& request) {
                              Bytes reply = request;
                              reply[94] = 'O';
                              const std::string text = "\xB1\xE8 Trading";  // "김 Trading"
                              std::copy(text.begin(), text.end(), reply.begin() + 50);
                              // The text has 10 bytes of the field's 16. Zeros over the other 6
                              // keep the rest of the request from showing behind it.
                              std::fill(reply.begin() + 50 + text.size(), reply.begin() + 66, 0);
                              std::copy_n("0205550101", 10, reply.begin() + 95);
                              reply[99] = '5';
                              // The gateway's numbers are 32-bit, lowest byte first.
                              records::store_le32(&reply[304], 3);
                              records::store_le32(&reply[308], 50000);
                              return reply;
                            })}});
  const Client client(testing::CppSettings(env, gateway.port()));
  const LoginResult login = client.Login(kAccount);
  ASSERT_TRUE(login.accepted()) << login.text();
  // The client was left at its default encoding, so the two code page 949 bytes B1 E8 arrive as
  // the three UTF-8 bytes EA B9 80.
  EXPECT_EQ(login.text_answer, "\xEA\xB9\x80 Trading");
  EXPECT_EQ(login.values.value1, 3);
  EXPECT_EQ(login.values.value2, 50000);
  // Answered by the same script, so it gets the same numbers.
  const BalanceResult balance = client.Balance(kAccount);
  EXPECT_TRUE(balance.accepted());
  EXPECT_EQ(balance.values.value2, 50000);
}

// The earlier names still compile (with a warning) and do what the new ones do;
// the C header's names come with the C++ one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static_assert(Content::scrambled == Content::secret);
// Names for the same value, so code that compares or switches on the earlier one still matches.
static_assert(ListContent::scrambled == ListContent::secret);
static_assert(BREVIO_MESSAGE_MAX == 119 && BREVIO_VERSION_MAJOR >= 1);
TEST(CppClient, TheOldNamesStillSend) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  const Client client(testing::CppSettings(env, gateway.port()));
  EXPECT_TRUE(client.Send(kAccount, To("a")).accepted());
  EXPECT_TRUE(client.SendScrambled(kAccount, To("a")).accepted());
  gateway.WaitForFinished(2);
  const std::vector<testing::Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first byte belongs to the record's kind: 'b' for a plain message, 'Q' for a scrambled one.
  // Each send waits for its answer, so the requests lie in the order of the calls.
  EXPECT_EQ(requests[0][0], 'b');
  EXPECT_EQ(requests[1][0], 'Q');
}
#pragma GCC diagnostic pop

TEST(CppClient, ManyThreadsShareOneClient) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  // The client is const and shared without a lock, so its calls may keep no state in it that
  // threads could mix up.
  const Client client(testing::CppSettings(env, gateway.port()));
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (client.SendUnitSecret(kAccount, To("hello")).accepted()) ++accepted;
        if (client.SendUnit(kAccount, To("hello")).accepted()) ++accepted;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads x 10 rounds x 2 sends.
  EXPECT_EQ(accepted.load(), 160);
}

TEST(CppSettings, NoLogDirectoryWritesNoLog) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  // An unset directory means no log, not a default place for one.
  settings.log_dir.reset();
  EXPECT_TRUE(Client(settings).SendUnit(kAccount, To("a")).accepted());
  // CppSettings had pointed at this directory, so a log written in spite of the reset would be
  // found here.
  EXPECT_TRUE(std::filesystem::is_empty(env.log_dir()));
}

TEST(CppSettings, ScrambleTablesAreCheckedAsTheBuildChecksThem) {
  Settings settings;
  std::vector<std::uint8_t> table(records::kScrambleTable.begin(), records::kScrambleTable.end());
  // These setters return an error, so false means success, the reverse of a Result.
  EXPECT_FALSE(settings.SetScrambleTable(table));
  std::vector<std::uint8_t> moved = table;
  // Every value is still there exactly once, yet the table is refused: being one-to-one is not
  // enough, the place of some entries counts too.
  std::swap(moved[0x20], moved[0x41]);
  std::vector<std::uint8_t> twice = table;
  // One value now occurs twice and another is lost, so two different bytes would scramble to the
  // same one.
  twice[0x80] = twice[0x81];
  const std::vector<std::uint8_t> short_table(table.begin(), table.end() - 1);
  for (const auto& bad : {moved, twice, short_table}) {
    EXPECT_EQ(settings.SetScrambleTable(bad), Outcome::bad_setting);
  }
  testing::TestEnvironment env;
  const auto path = env.log_dir() / "table.bin";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is loaded.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()),
             static_cast<std::streamsize>(table.size()));
  EXPECT_FALSE(settings.LoadScrambleTable(path.string()));
  // One byte too many is refused as one too few was: a file's first bytes being a good table does
  // not make it one.
  std::ofstream(path, std::ios::binary | std::ios::app).put('x');
  EXPECT_EQ(settings.LoadScrambleTable(path.string()), Outcome::bad_setting);
}

void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

// On Windows, setting a variable to an empty value removes it.
void UnsetVariable(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

TEST(CppSettings, TheEnvironmentIsReadOnlyWhenAsked) {
  SetVariable("BREVIO_GATEWAY", "gw.example.net:9000");
  // Windows cannot hold an empty variable: there "no log" is not tried.
#if !defined(_WIN32)
  SetVariable("BREVIO_LOG_DIR", "");
#endif
  // Made while the variable is set, to show that constructing Settings does not read the
  // environment.
  const Settings builtin;
  EXPECT_NE(builtin.primary_host, "gw.example.net");
  Settings settings;
  std::string why;
  EXPECT_FALSE(ApplyEnvironment(settings, &why)) << why;
  // "gw.example.net:9000" is split at the colon into host and port.
  EXPECT_EQ(settings.primary_host, "gw.example.net");
  EXPECT_EQ(settings.port, 9000);
#if !defined(_WIN32)
  EXPECT_FALSE(settings.log_dir);
#endif
  SetVariable("BREVIO_GATEWAY", "gw.example.net:0");
  Settings unchanged;
  // A bad value is reported and the host stays as it was, so a caller is not left with half an
  // address.
  EXPECT_EQ(ApplyEnvironment(unchanged, &why), Outcome::bad_setting);
  EXPECT_EQ(why, "BREVIO_GATEWAY: 'gw.example.net:0' is not host or host:port (port 1 to 65535)");
  EXPECT_EQ(unchanged.primary_host, builtin.primary_host);
  // Variables last as long as the process, so they are removed before another test can read them.
  UnsetVariable("BREVIO_GATEWAY");
  UnsetVariable("BREVIO_LOG_DIR");
}

// The held limit has one name in CMake, the environment and Settings; the name it
// had before is still read when the new one is not set.
TEST(CppSettings, TheHeldTimeoutHasOneNameAndItsOldOneStillCounts) {
  // Only the earlier name is set, so its 1500 counts.
  SetVariable("BREVIO_IO_TIMEOUT_MS", "1500");
  Settings old_name;
  std::string why;
  EXPECT_FALSE(ApplyEnvironment(old_name, &why)) << why;
  EXPECT_EQ(old_name.held_timeout, std::chrono::milliseconds(1500));
  // Both names are set now, and the new one wins with 2500.
  SetVariable("BREVIO_HELD_TIMEOUT_MS", "2500");
  Settings both;
  EXPECT_FALSE(ApplyEnvironment(both, &why)) << why;
  EXPECT_EQ(both.held_timeout, std::chrono::milliseconds(2500));
  // A bad value under the new name is an error; it does not fall back to the 1500 still set under
  // the old one.
  SetVariable("BREVIO_HELD_TIMEOUT_MS", "soon");
  Settings refused;
  EXPECT_EQ(ApplyEnvironment(refused, &why), Outcome::bad_setting);
  EXPECT_EQ(why, "BREVIO_HELD_TIMEOUT_MS: 'soon' is not milliseconds");
  UnsetVariable("BREVIO_HELD_TIMEOUT_MS");
  UnsetVariable("BREVIO_IO_TIMEOUT_MS");
}

// A number keeps each part where it was given, an empty one included, and tells
// a number given whole from one given in parts.
TEST(CppValues, NumbersWholeOrInParts) {
  using Parts = std::array<std::string_view, 3>;
  // A whole number is split by its hyphens or spaces or, when it is bare digits, by its prefix and
  // last four: 0212345678 gives 02, 1234 and 5678. If that fails, parts is nullopt and whole still
  // holds the text. Parts given one by one are kept unjudged, and whole stays empty.
  const struct {
    PhoneNumber number;
    std::optional<Parts> parts;
    std::string_view whole;
    bool empty;
  } cases[] = {
      {"010-1234-5678", Parts{"010", "1234", "5678"}, "010-1234-5678", false},
      {"01012345678", Parts{"010", "1234", "5678"}, "01012345678", false},
      {"0212345678", Parts{"02", "1234", "5678"}, "0212345678", false},
      {"02 555 0101", Parts{"02", "555", "0101"}, "02 555 0101", false},
      {PhoneNumber("1", "22", "333"), Parts{"1", "22", "333"}, "", false},
      {PhoneNumber("010", "", "5678"), Parts{"010", "", "5678"}, "", false},
      {PhoneNumber("", "", "5678"), Parts{"", "", "5678"}, "", false},
      {PhoneNumber(std::string("010"), std::string("12345"), "5678"), Parts{"010", "12345", "5678"},
       "", false},  // the record's field limit refuses it
      {PhoneNumber("", "", ""), Parts{"", "", ""}, "", true},
      {PhoneNumber(), Parts{"", "", ""}, "", true},
      {"", Parts{"", "", ""}, "", true},
      {"010-12345-678", std::nullopt, "010-12345-678", false},
      {"010-1234", std::nullopt, "010-1234", false},
      {"0101234567x", std::nullopt, "0101234567x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.whole));
    EXPECT_EQ(c.number.parts(), c.parts);
    EXPECT_EQ(c.number.whole(), c.whole);
    EXPECT_EQ(c.number.empty(), c.empty);
    // The views in parts() point into the number's own storage, so copying them as they are would
    // leave the copy pointing into the original.
    const PhoneNumber copied = c.number;  // a copy's views point into the copy
    if (c.parts) {
      EXPECT_EQ(copied.parts(), c.parts);
      const std::string_view first = (*copied.parts())[0];
      if (!first.empty()) {
        // Equal text at a different address proves that the copy has storage of its own. An empty
        // part has no characters whose address could tell.
        EXPECT_NE(first.data(), (*c.number.parts())[0].data());
      }
    }
  }
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(CppTrace, ADryRunShowsEveryRecordAndSendsNothing) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  // Records are built and shown to the observer but not sent, so the outcome is not_attempted.
  settings.dry_run = true;
  std::vector<std::string> shown;
  settings.wire_observer = [&](const WireEvent& event) {
    // A dry run still reports each record as a sent event; other kinds of event are passed over.
    if (event.kind == WireEvent::Kind::sent) {
      shown.push_back(DescribeRecord(event.bytes, Encoding::utf8));
    }
  };
  const Client client(settings);
  Message message = To("\xEC\x95\x88\xEB\x85\x95");  // "안녕"
  message.dest_name = "Kim";
  message.member_no = 4;
  EXPECT_EQ(client.SendUnit(kAccount, message).outcome, Outcome::not_attempted);
  const std::vector<Recipient> list = {{"Lee", "011-222-3333", "hi"}};
  const ListSummary summary = client.SendList(kAccount, {}, list);
  EXPECT_EQ(summary.not_attempted, 1u);
  EXPECT_EQ(summary.accepted, 0u);
  // The gateway was ready to accept, so the count of 0 shows that the dry run did not even
  // connect.
  EXPECT_EQ(gateway.connections(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(env.log_dir()));
  // The password is replaced before it is shown. A number is its three parts joined by hyphens, so
  // a sender left empty reads "--". The list's record differs in kind, BC against bC.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "kind=bC user_id=kim01 password=(hidden) user_code=C01 user_extra= "
                       "status=0 dest=010-1234-5678 message=\"\xEC\x95\x88\xEB\x85\x95\" "
                       "reserve_date=00000000 reserve_time= sender=-- dest_name=\"Kim\" "
                       "member_no=4",
                       "kind=BC user_id=kim01 password=(hidden) user_code=C01 user_extra= "
                       "status=0 dest=011-222-3333 message=\"hi\" reserve_date=00000000 "
                       "reserve_time= sender=-- dest_name=\"Lee\" member_no=0"}));
}

TEST(CppTrace, TheObserverSeesAddressAndBytes) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  std::vector<std::string> events;
  settings.wire_observer = [&](const WireEvent& event) {
    // The kind is written as its number, so the expected texts below depend on the order of the
    // enumerators.
    events.push_back(std::to_string(static_cast<int>(event.kind)) + " " + event.address + ":" +
                     std::to_string(event.port) + " " + std::to_string(event.bytes.size()));
  };
  EXPECT_TRUE(Client(settings).SendUnit(kAccount, To("a")).accepted());
  const std::string port = std::to_string(gateway.port());
  // In turn: the connection with its address and no bytes, the 328 bytes sent, the 328 received.
  // The address and port are filled in for the first alone, so the others read ":0".
  EXPECT_EQ(events,
            (std::vector<std::string>{"0 127.0.0.1:" + port + " 0", "1 :0 328", "2 :0 328"}));
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// The client's own table scrambles: one that swaps 'a' and 'b' and keeps the rest.
TEST(CppSettings, TheScrambleTableComesFromTheSettings) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  Settings settings = testing::CppSettings(env, gateway.port());
  std::vector<std::uint8_t> table(256);
  // Starts from the table that maps each byte to itself, so the swap below is the only change
  // scrambling can make.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
  std::swap(table['a'], table['b']);
  ASSERT_FALSE(settings.SetScrambleTable(table));
  EXPECT_TRUE(Client(settings).SendUnitSecret(kAccount, To("abc")).accepted());
  gateway.WaitForFinished(1);
  const Bytes request = gateway.requests().at(0);
  // "abc" becomes "bac" at byte 107, where the message starts, and the closing zero maps to
  // itself. The length 4 is given because a string built from the literal alone would stop at its
  // zero.
  EXPECT_EQ(std::string(request.begin() + 107, request.begin() + 111), std::string("bac\0", 4));
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// A reply's text is shown with its control bytes written out.
TEST(CppTrace, RecordsInWordsShowNoControlBytes) {
  records::GatewayRecord record{};
  records::WriteBytes(record, records::common::kind, "bC");
  // ESC [2J clears a terminal's screen, so printed raw it would act on the reader's terminal.
  records::WriteBytes(record, records::common::dest_name, "K\x1b[2Jim");
  records::WriteBytes(record, records::common::password, "s3cret");
  const std::string shown = DescribeRecord(record, Encoding::cp949);
  // The one ESC byte is written as the four characters \x1b; the harmless "[2J" after it stays as
  // it is.
  EXPECT_NE(shown.find("dest_name=\"K\\x1b[2Jim\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace brevio
