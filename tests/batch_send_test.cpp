// The list-file sends against a scripted gateway on loopback: the list format,
// the records each entry gets, the log line of every entry, and every way the
// loop can end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "forwarding_sockets.h"
#include "records/content_scrambler.h"
#include "records/field.h"
#include "records/record_layout.h"
#include "records/scramble_table.h"
#include "sample_message.h"
#include "send/batch_send.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::ExpectedRecord;
using testing::kLogStamp;
using testing::Read;
using testing::Reply;
using testing::Scrambled;
using testing::Script;
using testing::ScriptedGateway;
using testing::TestEnvironment;
using transport::IoResult;
using transport::SocketHandle;

// Drives the four batch send functions with small list files and compares the return code, the
// 328-byte requests the gateway received, the log file and the error text. SendList picks the
// function, Call supplies the values shared by a list's entries, and FieldsOf says where a record
// keeps the values taken from the list. Expected log lines are composed with Sent, NotSent and
// Failed, so a change to the log format is made there. Tests that count sockets and lookups, or
// make one step fail, put a FakeSockets into the settings; table-driven tests build a new
// TestEnvironment per row, which keeps one row's log out of the next.
constexpr char kUrl[] = "http://brevio.example/m";

using testing::FakeSockets;

enum class Variant { batch, ex, secret, url };

// Gives the four functions one signature so that tables and loops can name them by Variant. Only
// the url variant takes a further argument, which is fixed to kUrl here.
ResultCode SendList(Variant variant, const transport::CoreSettings& settings,
                    const std::string& path, const records::MessageFields& call) {
  switch (variant) {
    case Variant::batch:
      return send::BatchSend(settings, path.c_str(), call);
    case Variant::ex:
      return send::BatchSendEx(settings, path.c_str(), call);
    case Variant::secret:
      return send::BatchSendSecret(settings, path.c_str(), call);
    case Variant::url:
      return send::UrlBatchSend(settings, path.c_str(), call, kUrl);
  }
  // Reached only when variant holds none of the enumerators. No caller in these tests expects 0,
  // so such a call would show up as a failed check.
  return 0;
}

// The first entry of a list carries member_no itself and each later one counts up by one, so with
// 100 the third entry is expected to carry 102.
records::MessageFields Call() {
  records::MessageFields fields;
  fields.account = {"kim01", "secret", "C001", "extra"};
  fields.sender = {"02", "555", "0101"};
  fields.reserve_date = "00000000";
  fields.reserve_time = "";
  fields.member_no = 100;
  return fields;
}

// The request with its status byte replaced and nothing else touched, so that the
// name in the reply is the request's own.
testing::Responder Answer(std::uint8_t status) {
  // Captures status by value because the returned lambda outlives this call. The at() below throws
  // on a request shorter than 95 bytes instead of writing past its end.
  return [=](const Bytes& request) {
    Bytes reply = request;
    reply.at(94) = status;
    return reply;
  };
}

// One connection's script: take a whole 328-byte record, then echo it with the given status. A
// gateway given only this script serves later connections with it too, which is why lists of three
// entries run against a single Answers('O').
Script Answers(std::uint8_t status) { return {Read(328), Reply(Answer(status))}; }

// "[sending succeeded]" and "[sending failed]" in code page 949.
const std::string kSentWord = "[\xC0\xFC\xBC\xDB\xBC\xBA\xB0\xF8] ";
const std::string kFailedWord = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] ";

// A log line as the file holds it; who is "name no1-no2-no3".
std::string Sent(const std::string& who) { return kLogStamp + kSentWord + who + " \r\n"; }
// For an entry the gateway answered with a status other than 'O'. Like Sent it ends in a blank
// before the line end and has no reason, while Failed has " : " and a reason and no blank at the
// end.
std::string NotSent(const std::string& who) { return kLogStamp + kFailedWord + who + " \r\n"; }
std::string Failed(const std::string& who, const std::string& reason) {
  return kLogStamp + kFailedWord + who + " : " + reason + "\r\n";
}

std::string Text(const Bytes& record, const records::TextField& field) {
  return std::string(records::ReadText(record, field));
}

std::int32_t Int(const Bytes& record, const records::IntField& field) {
  return records::ReadInt(record, field);
}

// Where each kind keeps the values that come from the list file.
struct EntryFields {
  const char* kind;
  records::TextField dest_name;
  records::TextField message;
  records::IntField member_no;
};

// The member number moves with the kind: offset 248 for "BC", 296 for "QX" and 312 for "VC", as
// the byte-for-byte test spells out. Reading it through the wrong layout would give another
// field's bytes, so a new variant needs its own row here.
EntryFields FieldsOf(Variant variant) {
  using namespace records;
  switch (variant) {
    case Variant::batch:
    case Variant::ex:
      return {"BC", common::dest_name, common::message, common::batch_member_no};
    case Variant::secret:
      return {"QX", common::dest_name, common::message, common::member_no};
    case Variant::url:
      return {"VC", url_layout::dest_name, url_layout::batch_message, url_layout::member_no};
  }
  return {};
}

// Keeps only whole records, so a connection that broke off before 328 bytes had arrived does not
// count as a received request. The send failure below relies on this: its second entry connects,
// yet only one request is expected.
std::vector<Bytes> FullRequests(const ScriptedGateway& gateway) {
  std::vector<Bytes> full;
  for (Bytes& request : gateway.requests()) {
    if (request.size() == 328) full.push_back(std::move(request));
  }
  return full;
}

// Each line is a name, three number parts and a message. Only the first four are split at blanks,
// so the message "Hi there" keeps its own blank.
constexpr char kThreeEntries[] =
    "Kim 010 1234 5678 Hello\n"
    "Lee 011 2345 6789 Hi there\n"
    "Park 016 3456 7890 Bye\n";
// The recipients as a log line shows them, with the number parts joined by hyphens. They must be
// kept in step with kThreeEntries.
constexpr char kKim[] = "Kim 010-1234-5678";
constexpr char kLee[] = "Lee 011-2345-6789";
constexpr char kPark[] = "Park 016-3456-7890";

// A temporary directory, a list file in it, and the counting socket seam.
class BatchSend : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends exactly as the test wrote them, also on Windows. The stream is
  // a temporary that closes at the end of its statement, so the content is on disk before the path
  // is returned. A second call in the same test overwrites the first list.
  std::string WriteList(const std::string& content) {
    const std::filesystem::path path = env_.log_dir() / "list.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // Points the settings at the fixture's own socket seam, so that the counters and injected
  // failures in sockets_ apply to the send. The settings hold only a pointer and must not outlive
  // the fixture.
  transport::CoreSettings SettingsFor(const ScriptedGateway& gateway) {
    transport::CoreSettings settings = env_.SettingsFor(gateway);
    settings.sockets = &sockets_;
    return settings;
  }
  // Compares pairs of counters instead of fixed numbers, so it also holds for a call that ended
  // before opening a socket, where opened and closed are both 0.
  void ExpectEverythingReleased() {
    EXPECT_EQ(sockets_.opened, sockets_.closed);
    EXPECT_EQ(sockets_.startups, sockets_.cleanups);
  }

  TestEnvironment env_;
  FakeSockets sockets_;
};

// Compares complete records, so a stray byte in a field that no other test reads is caught here.
// The batch and ex variants share one expected record because "Hello" has no tab, the one
// character that the list format test shows them treating differently.
TEST_F(BatchSend, RecordsOfEveryKindByteForByte) {
  records::MessageFields call = Call();
  call.reserve_date = "20261224";
  call.reserve_time = "0930";
  // The call and the list entry together are the shared sample message.
  const auto common = [](const char* kind, const std::string& message, const std::string& name) {
    // Starts from the shared sample record and writes over only the two values that are scrambled
    // for one kind and clear for the other: the message at 107 and the name at 264.
    ExpectedRecord expected = testing::SampleCommonBytes(kind);
    expected.Text(107, message).Text(264, name);
    return expected;
  };
  ExpectedRecord batch = common("BC", "Hello", "Kim");
  batch.Le32(248, 100);
  // Only the message and the name are scrambled; the number parts stay as the sample has them. The
  // member number goes to 296, not to 248 as in a "BC" record.
  ExpectedRecord secret = common("QX", Scrambled("Hello"), Scrambled("Kim"));
  secret.Le32(296, 100).Le32(300, 1).Byte(321, '1');
  // This layout is written out in full because it parts from the common one after the message. The
  // URL starts at 187, which leaves 187 - 107 = 80 bytes for the message, and the name moves from
  // 264 to 279.
  ExpectedRecord url(328);
  url.Text(0, "VC")
      .Text(20, "kim01")
      .Text(50, "secret")
      .Text(66, "C001")
      .Text(78, "extra")
      .Byte(94, 'R')
      .Text(95, "010")
      .Text(99, "1234")
      .Text(103, "5678")
      .Text(107, "Hello")
      .Text(187, kUrl)
      .Text(249, "20261224")
      .Text(259, "0930")
      .Text(267, "02")
      .Text(271, "555")
      .Text(275, "0101")
      .Text(279, "Kim")
      .Le32(312, 100);

  const struct {
    Variant variant;
    const ExpectedRecord& expected;
  } cases[] = {{Variant::batch, batch},
               {Variant::ex, batch},
               {Variant::secret, secret},
               {Variant::url, url}};
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({Answers('O')});
    transport::CoreSettings settings = env.SettingsFor(gateway);
    const std::string path = (env.log_dir() / "list.txt").string();
    std::ofstream(path, std::ios::binary) << "Kim 010 1234 5678 Hello\n";
    EXPECT_EQ(SendList(c.variant, settings, path, call), 1);
    // Comparing the whole vector also checks that exactly one request was sent. The hex dump is
    // evaluated only when the comparison fails.
    EXPECT_EQ(gateway.requests(), std::vector<Bytes>{c.expected.bytes()})
        << testing::Hex(gateway.requests().at(0));
  }
}

// Every way of writing the list, checked against the records the gateway received
// and the log lines written.
TEST_F(BatchSend, ListFormat) {
  // What one entry should become, both in the record and in the log line built from it.
  struct Entry {
    std::string name, no1, no2, no3, message;
  };
  // Has no line end of its own, so each row can add LF, CR LF or nothing. It also serves as a
  // message in the rows where the line before it ends too early.
  const std::string kLeeLine = "Lee 011 2345 6789 Hi there";
  const std::vector<Entry> two = {{"Kim", "010", "1234", "5678", "Hello"},
                                  {"Lee", "011", "2345", "6789", "Hi there"}};
  // A single separator after the third number part is consumed and the rest is message, so a
  // second blank is kept as " Hello". If that separator is the line end, the whole next line
  // becomes the message: Kim gets Lee's line and Park is the second entry. Only the carriage
  // return directly before the line feed is dropped, so "a\rb\r\r\n" gives "a\rb\r". A part of
  // five characters, "12345", is cut to "1234" and its last digit skipped. In the ex variant tabs
  // still separate the tokens, but those in the message become line feeds.
  const struct {
    const char* what;
    std::string list;
    std::vector<Entry> entries;
    Variant variant = Variant::batch;
    // Tells a list that does not exist, which gives -1, from an empty one, which gives 1. Both
    // have an empty list text and no entries.
    bool missing = false;
  } cases[] = {
      {"LF line ends", "Kim 010 1234 5678 Hello\n" + kLeeLine + "\n", two},
      {"CR LF line ends", "Kim 010 1234 5678 Hello\r\n" + kLeeLine + "\r\n", two},
      {"last line without a line feed", "Kim 010 1234 5678 Hello\n" + kLeeLine, two},
      {"blank lines", "\n\r\n  \nKim 010 1234 5678 Hello\n\n\t\n" + kLeeLine + "\n\n\r\n", two},
      {"runs of blanks and tabs between the tokens",
       "  Kim \t010  1234\t\t5678 Hello\n" + kLeeLine + "\n", two},
      {"two blanks before the message",
       "Kim 010 1234 5678  Hello\n",
       {{"Kim", "010", "1234", "5678", " Hello"}}},
      {"a line that ends after the third number part",
       "Kim 010 1234 5678\n" + kLeeLine + "\nPark 016 3456 7890 Bye\n",
       {{"Kim", "010", "1234", "5678", kLeeLine}, {"Park", "016", "3456", "7890", "Bye"}}},
      {"the same with CR LF",
       "Kim 010 1234 5678\r\n" + kLeeLine + "\r\n",
       {{"Kim", "010", "1234", "5678", kLeeLine}}},
      {"a five-character number part",
       "Kim 010 12345 5678 Hello\n",
       {{"Kim", "010", "1234", "5678", "Hello"}}},
      {"a carriage return inside a message",
       "Kim 010 1234 5678 a\rb\r\r\n",
       {{"Kim", "010", "1234", "5678", "a\rb\r"}}},
      {"tabs kept",
       "Kim\t010\t1234\t5678\tHi\tthere\n",
       {{"Kim", "010", "1234", "5678", "Hi\tthere"}}},
      {"tabs as line feeds",
       "Kim\t010\t1234\t5678\tHi\tthere\t\n",
       {{"Kim", "010", "1234", "5678", "Hi\nthere\n"}},
       Variant::ex},
      {"the same list by URLBatchSend", "Kim 010 1234 5678 Hello\r\n" + kLeeLine, two,
       Variant::url},
      {"a name at the end of the file",
       "Kim 010 1234 5678 Hello\nLee",
       {{"Kim", "010", "1234", "5678", "Hello"}, {"Lee", "", "", "", ""}}},
      {"an empty file", "", {}},
      {"blank lines only", "\n\r\n \t \n\n", {}},
      {"a missing file", "", {}, Variant::batch, true},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({Answers('O')});
    const std::filesystem::path path = env.log_dir() / "list.txt";
    // Opening the stream creates the file even when the list is empty, so the empty-file row
    // really has a file to read.
    if (!c.missing) std::ofstream(path, std::ios::binary) << c.list;
    EXPECT_EQ(SendList(c.variant, env.SettingsFor(gateway), path.string(), Call()),
              c.missing ? -1 : 1)
        << c.what;
    const std::vector<Bytes> requests = gateway.requests();
    // Must be an ASSERT, since the loop below indexes requests by entry. A mismatch ends the whole
    // test, so later rows are not run.
    ASSERT_EQ(requests.size(), c.entries.size()) << c.what;
    std::string log;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& e = c.entries[i];
      const Bytes& request = requests[i];
      const EntryFields fields = FieldsOf(c.variant);
      // The kind and the three number parts are read through the common layout for the url variant
      // too, because they lie at the same offsets in both. The name, message and member number do
      // not, and go through fields.
      EXPECT_EQ(Text(request, records::common::kind), fields.kind) << c.what;
      EXPECT_EQ(Text(request, fields.dest_name), e.name) << c.what;
      EXPECT_EQ(Text(request, records::common::dest_no1), e.no1) << c.what;
      EXPECT_EQ(Text(request, records::common::dest_no2), e.no2) << c.what;
      EXPECT_EQ(Text(request, records::common::dest_no3), e.no3) << c.what;
      EXPECT_EQ(Text(request, fields.message), e.message) << c.what;
      EXPECT_EQ(Int(request, fields.member_no), 100 + static_cast<int>(i)) << c.what;
      // An entry with missing parts is still sent and logged: the lone name "Lee" at the end of
      // the file gives "Lee --".
      log += Sent(e.name + " " + e.no1 + "-" + e.no2 + "-" + e.no3);
    }
    EXPECT_EQ(env.LogText(), log) << c.what;
    // LogText alone could not tell an empty log from none. A list without entries must not even
    // create the file.
    EXPECT_EQ(env.LogExists(), !c.entries.empty()) << c.what;
    EXPECT_EQ(env.ErrorText(), "") << c.what;
  }
}

// Every row of the failure table: the result, the error stream, the log lines, and
// which entries reached the gateway.
TEST_F(BatchSend, EveryFailureEndsTheListWithItsCode) {
  using Fail = FakeSockets::Fail;
  // The answers mode accepts each entry, closes_on_second takes the second request whole and then
  // hangs up, and refuses points the send at a port where nobody listens.
  enum class Gateway { answers, closes_on_second, refuses };
  // The entry number counts from 1 and says where the injected failure strikes; it has no effect
  // in rows with Fail::nothing. Lookups happen before the first entry, so those rows expect no log
  // line at all. From then on the entry that fails is logged with its reason and the ones after it
  // are neither sent nor logged. A failed receive still counts its request, because the gateway
  // had it whole before the reply was lost.
  const struct {
    const char* what;
    Fail fail;
    int entry;
    Gateway gateway;
    ResultCode result;
    std::string errors;
    std::string log;
    std::size_t received;  // requests that reached the gateway whole
  } cases[] = {
      {"host lookup", Fail::resolve, 1, Gateway::answers, -2, "invalid host: 127.0.0.1\n", "", 0},
      {"tcp lookup", Fail::protocol, 1, Gateway::answers, -2,
       "cannot map \"tcp\" to protocol number", "", 0},
      {"socket creation", Fail::socket, 2, Gateway::answers, -3, "socket creation failed\n",
       Sent(kKim) + Failed(kLee, "socket creation failed"), 1},
      {"SO_REUSEADDR", Fail::reuse, 2, Gateway::answers, -3, "setsockopt: <error 13>\n",
       Sent(kKim) + Failed(kLee, "setsockopt"), 1},
      {"connect on the third entry", Fail::connect, 3, Gateway::answers, -3, "connect failed\n",
       Sent(kKim) + Sent(kLee) + Failed(kPark, "connect failed"), 2},
      {"send", Fail::send, 2, Gateway::answers, -4, "Sending datagram message: <error 32>\n",
       Sent(kKim) + Failed(kLee, "Sending failed"), 1},
      {"receive", Fail::receive, 2, Gateway::answers, -5,
       "Error receving data from server: <error 104>\n",
       Sent(kKim) + Failed(kLee, "Receving failed"), 2},
      {"connection refused", Fail::nothing, 1, Gateway::refuses, -3, "connect failed\n",
       Failed(kKim, "connect failed"), 0},
      {"gateway closes before replying", Fail::nothing, 1, Gateway::closes_on_second, -5,
       "Error receving data from server: Connection closed by the gateway\n",
       Sent(kKim) + Failed(kLee, "Receving failed"), 2},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    FakeSockets sockets;
    sockets.fail = c.fail;
    sockets.entry = c.entry;
    std::vector<Script> scripts = {Answers('O')};
    if (c.gateway == Gateway::closes_on_second) {
      scripts.push_back({Read(328), testing::Close()});
    }
    ScriptedGateway gateway(scripts);
    // Declared outside the branch so that the port stays bound until the send is over. If it were
    // released earlier, another process could take the port and accept the connection.
    net::ServerSocket refusing;
    transport::CoreSettings settings = env.SettingsFor(gateway);
    if (c.gateway == Gateway::refuses) {
      std::string error;
      // Port 0 lets the system choose a free port, which LocalPort then reports. The socket is
      // bound but does not listen, so a connection to it is refused.
      refusing = net::ServerSocket::BindOnly("127.0.0.1", 0, error);
      settings = env.SettingsFor(refusing.LocalPort());
    }
    // Has to follow the branch above, which may replace the settings as a whole and would drop the
    // pointer with them.
    settings.sockets = &sockets;
    const std::string path = (env.log_dir() / "list.txt").string();
    std::ofstream(path, std::ios::binary) << kThreeEntries;

    EXPECT_EQ(send::BatchSend(settings, path.c_str(), Call()), c.result) << c.what;
    EXPECT_EQ(env.ErrorText(), c.errors) << c.what;
    EXPECT_EQ(env.LogText(), c.log) << c.what;
    // The send can return before the gateway has finished recording what it read. Waiting for as
    // many connections as the client really made keeps the count below from depending on timing,
    // and does not hang in rows where no connection came about.
    gateway.WaitForFinished(static_cast<std::size_t>(sockets.connected.load()));
    EXPECT_EQ(FullRequests(gateway).size(), c.received) << c.what;
    EXPECT_EQ(sockets.opened, sockets.closed) << c.what;
    EXPECT_EQ(sockets.startups, 1) << c.what;
    EXPECT_EQ(sockets.cleanups, 1) << c.what;
    // The list file is closed: it can be removed and written anew.
    std::filesystem::remove(path);
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

// The result is -9 with nothing looked up, no socket created and no log written. A start-up that
// failed must not be matched by a clean-up, hence the zero.
TEST_F(BatchSend, StartUpFailureTouchesNothing) {
  ScriptedGateway gateway({Answers('O')});
  sockets_.fail_startup = true;
  // The string returned by WriteList is a temporary that lives until the end of the full
  // expression, so the pointer from c_str() stays valid throughout the call.
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), WriteList(kThreeEntries).c_str(), Call()), -9);
  EXPECT_EQ(sockets_.resolves, 0);
  EXPECT_EQ(sockets_.streams, 0);
  EXPECT_EQ(sockets_.cleanups, 0);
  EXPECT_FALSE(env_.LogExists());
  EXPECT_EQ(env_.ErrorText(), "");
}

TEST_F(BatchSend, MissingListFileGivesMinusOneBeforeAnyLookup) {
  ScriptedGateway gateway({Answers('O')});
  // Rigged so that a lookup would end the call with -2. Getting -1 therefore shows that the list
  // was opened first.
  sockets_.fail = FakeSockets::Fail::resolve;
  const std::string path = (env_.log_dir() / "absent.txt").string();
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), path.c_str(), Call()), -1);
  EXPECT_EQ(sockets_.resolves, 0);
  EXPECT_EQ(sockets_.streams, 0);
  EXPECT_EQ(env_.ErrorText(), "");
  EXPECT_FALSE(env_.LogExists());
  ExpectEverythingReleased();
}

// Only a regular file is a list: a device that never ends, a FIFO that no one
// writes and a directory each give -1 at once, before any lookup.
TEST_F(BatchSend, ListThatIsNoRegularFileGivesMinusOneAtOnce) {
  ScriptedGateway gateway({Answers('O')});
  std::vector<std::string> paths = {env_.log_dir().string()};
#if defined(_WIN32)
  paths.push_back("NUL");
#else
  paths.push_back("/dev/zero");
  const std::string fifo = (env_.log_dir() / "list.fifo").string();
  // Without the FIFO the path would simply be missing, which gives -1 as well and would prove
  // nothing, so a failure here ends the test. Opening a FIFO for reading normally blocks until a
  // writer appears, and a send that did so would hang right here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
#endif
  // The counters in sockets_ add up over all paths and variants, so the zeros checked after the
  // loop cover each of these calls.
  for (const std::string& path : paths) {
    for (const Variant variant : {Variant::batch, Variant::ex, Variant::secret, Variant::url}) {
      EXPECT_EQ(SendList(variant, SettingsFor(gateway), path, Call()), -1) << path;
    }
  }
  EXPECT_EQ(sockets_.resolves, 0);
  EXPECT_EQ(sockets_.streams, 0);
  EXPECT_EQ(env_.ErrorText(), "");
  EXPECT_FALSE(env_.LogExists());
  ExpectEverythingReleased();
}

#if defined(__linux__)
// /proc/self/mem is a regular file whose first bytes cannot be read: the list
// ends with -1, not as if it were empty, and nothing is sent or logged.
TEST_F(BatchSend, ReadErrorEndsTheListWithMinusOne) {
  ScriptedGateway gateway({Answers('O')});
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), "/proc/self/mem", Call()), -1);
  EXPECT_EQ(sockets_.streams, 0);
  EXPECT_EQ(env_.ErrorText(), "");
  EXPECT_FALSE(env_.LogExists());
  ExpectEverythingReleased();
}
#endif

// The version is reported only at the end: all three entries are sent and logged before the result
// becomes -7. A caller that takes -7 to mean nothing was sent, and repeats the list, would send it
// twice.
TEST_F(BatchSend, WrongSocketLibraryVersionSendsTheWholeListFirst) {
  ScriptedGateway gateway({Answers('O')});
  sockets_.version = 0x0101;
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), WriteList(kThreeEntries).c_str(), Call()), -7);
  EXPECT_EQ(gateway.requests().size(), 3u);
  EXPECT_EQ(env_.LogText(), Sent(kKim) + Sent(kLee) + Sent(kPark));
  ExpectEverythingReleased();
}

// A status of 'X' is an answer, not a failure of the exchange. Lee's line says so, Park is still
// sent, and the result stays 1.
TEST_F(BatchSend, RefusalOfOneEntryIsOnlyLogged) {
  ScriptedGateway gateway({Answers('O'), Answers('X'), Answers('O')});
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), WriteList(kThreeEntries).c_str(), Call()), 1);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Int(requests[i], records::common::batch_member_no), 100 + i);
    // A "BC" record carries its number only in batch_member_no; the member_no of the common layout
    // stays zero.
    EXPECT_EQ(Int(requests[i], records::common::member_no), 0);
  }
  EXPECT_EQ(env_.LogText(), Sent(kKim) + NotSent(kLee) + Sent(kPark));
  EXPECT_EQ(env_.ErrorText(), "");
  // One lookup of the gateway for the whole list, one connection per entry.
  EXPECT_EQ(sockets_.resolves, 1);
  EXPECT_EQ(sockets_.lookups, 1);
  EXPECT_EQ(sockets_.opened, 3);
  ExpectEverythingReleased();
}

// Starts at the largest 32-bit value, so the second entry goes from 2147483647 to -2147483648 and
// the third to -2147483647. Plain signed addition would be undefined at that step.
TEST_F(BatchSend, MemberNumbersWrapAtThirtyTwoBits) {
  ScriptedGateway gateway({Answers('O')});
  records::MessageFields call = Call();
  call.member_no = 2147483647;
  EXPECT_EQ(send::BatchSend(SettingsFor(gateway), WriteList(kThreeEntries).c_str(), call), 1);
  const std::vector<Bytes> requests = gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Int(requests[0], records::common::batch_member_no), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minimum cannot
  // be written as one negated int literal.
  EXPECT_EQ(Int(requests[1], records::common::batch_member_no), -2147483647 - 1);
  EXPECT_EQ(Int(requests[2], records::common::batch_member_no), -2147483647);
}

// The log names the recipient by what the record holds when the line is written.
TEST_F(BatchSend, LogLineNameComesFromTheReply) {
  // Clears the 32 name bytes from 264 to 295 before writing the new name, so nothing of the old
  // one can follow it. Offset 296 is left alone, since the next field starts there.
  const auto renaming = [](const Bytes& request) {
    Bytes reply = Answer('O')(request);
    std::fill(reply.begin() + 264, reply.begin() + 296, 0);
    std::copy_n("Replied", 7, reply.begin() + 264);
    return reply;
  };
  // Stops right after the status byte at 94, so no name comes back. The record then still holds
  // the name that was sent, and the expected line shows Lee, as not sent because of the 'X'.
  const auto status_only = [](const Bytes& request) {
    Bytes reply(request.begin(), request.begin() + 95);
    reply[94] = 'X';
    return reply;
  };
  ScriptedGateway gateway({{Read(328), Reply(renaming)}, {Read(328), Reply(status_only)}});
  EXPECT_EQ(
      send::BatchSend(SettingsFor(gateway),
                      WriteList("Kim 010 1234 5678 a\nLee 011 2345 6789 b\n").c_str(), Call()),
      1);
  EXPECT_EQ(env_.LogText(), Sent("Replied 010-1234-5678") + NotSent(kLee));
}

// A reply cannot write a log line of its own: the bytes below 0x20 of the name
// it returns are logged as blanks, so the line stays one line.
TEST_F(BatchSend, ControlBytesInTheRepliedNameStayInsideTheLine) {
  const auto forging = [](const Bytes& request) {
    Bytes reply = Answer('O')(request);
    // Exactly 32 bytes long, so it fills the name field without a terminator. Each control byte
    // becomes one blank: CR LF gives the two after "A", and the tab and 0x01 give two after
    // "FORGED", followed by the blank before the number.
    const std::string name = "A\r\n1999-01-01 00:00:00  FORGED\t\x01";
    std::fill(reply.begin() + 264, reply.begin() + 296, 0);
    std::copy(name.begin(), name.end(), reply.begin() + 264);
    return reply;
  };
  ScriptedGateway gateway({{Read(328), Reply(forging)}});
  EXPECT_EQ(
      send::BatchSend(SettingsFor(gateway), WriteList("Kim 010 1234 5678 a\n").c_str(), Call()), 1);
  EXPECT_EQ(env_.LogText(), Sent("A  1999-01-01 00:00:00  FORGED   010-1234-5678"));
}

// The reply puts 33 bytes of 'N' from 279 to 311, so there is no terminator inside the field. The
// log must stop after 32 of them by the field's width; a read up to the next zero byte would take
// in byte 311 and possibly the member number at 312.
TEST_F(BatchSend, UrlLogReadsTheNameWithinItsField) {
  const auto filling = [](const Bytes& request) {
    Bytes reply = Answer('O')(request);
    std::fill(reply.begin() + 279, reply.begin() + 312, 'N');  // the name and byte 311
    return reply;
  };
  ScriptedGateway gateway({{Read(328), Reply(filling)}});
  EXPECT_EQ(
      SendList(Variant::url, SettingsFor(gateway), WriteList("Kim 010 1234 5678 a\n"), Call()), 1);
  EXPECT_EQ(env_.LogText(), Sent(std::string(32, 'N') + " 010-1234-5678"));
}

// The second connection fails, so Lee's record is still as it was built for sending. The log shows
// its name scrambled, never the clear one from the list.
TEST_F(BatchSend, SecretLogsTheScrambledNameWhenNoReplyCame) {
  ScriptedGateway gateway({Answers('O')});
  sockets_.fail = FakeSockets::Fail::connect;
  sockets_.entry = 2;
  EXPECT_EQ(SendList(Variant::secret, SettingsFor(gateway), WriteList(kThreeEntries), Call()), -3);
  records::ScrambleBuffer buffer;
  // Copied into a string of its own because the next ScrambleName call uses the same buffer again.
  const std::string kim(records::ScrambleName("Kim", 32, buffer));
  const std::string lee(records::ScrambleName("Lee", 32, buffer));
  // The gateway echoes the scrambled name, so the first line shows it too; the
  // number parts are in clear.
  EXPECT_EQ(env_.LogText(),
            Sent(kim + " 010-1234-5678") + Failed(lee + " 011-2345-6789", "connect failed"));
  ExpectEverythingReleased();
}

// Input longer than a field is cut inside it and the rest of its token or line is
// read past; the next entry is not disturbed.
TEST_F(BatchSend, OverLongInputIsCutInsideItsField) {
  const std::string hangul = "\xB0\xA1";  // one character: a lead byte and a trail byte
  const std::string name40(40, 'n');
  const std::string name31 = std::string(31, 'n');
  const std::string message150(150, 'm');
  const std::string message118 = std::string(118, 'm');
  const std::string message79 = std::string(79, 'm');
  // Follows each over-long line, so that leftovers of the cut token or message would show up as a
  // wrong second entry.
  const std::string next = "Lee 011 2345 6789 next\n";
  records::ScrambleBuffer buffer;
  // Returns a copy, since the table below calls both helpers several times with one shared buffer.
  const auto scrambled_message = [&](const std::string& text) {
    return std::string(records::ScrambleMessage(text, buffer));
  };
  const auto scrambled_name = [&](const std::string& text) {
    return std::string(records::ScrambleName(text, 32, buffer));
  };
  // A name takes up to 32 bytes, a message 119 and a url message 79. A two-byte character that
  // would cross the limit is left out whole: 31 + 2 = 33 bytes of name are cut back to 31, and 118
  // + 2 = 120 of message to 118. The secret message is the exception: its first 80 bytes are taken
  // as they are, so 79 letters and the lead byte alone get scrambled.
  const struct {
    const char* what;
    Variant variant;
    std::string line;
    std::string name;     // the record's dest_name field
    std::string message;  // the record's message field
  } cases[] = {
      {"a long name", Variant::batch, name40 + " 010 1234 5678 hi\n", std::string(32, 'n'), "hi"},
      {"a name cut before a character", Variant::batch, name31 + hangul + " 010 1234 5678 hi\n",
       name31, "hi"},
      {"a long message", Variant::batch, "Kim 010 1234 5678 " + message150 + "\n", "Kim",
       std::string(119, 'm')},
      {"a message cut before a character", Variant::ex,
       "Kim 010 1234 5678 " + message118 + hangul + "mm\n", "Kim", message118},
      {"a long url message", Variant::url, "Kim 010 1234 5678 " + message79 + "mmm\n", "Kim",
       message79},
      {"a url message cut before a character", Variant::url,
       "Kim 010 1234 5678 " + std::string(78, 'm') + hangul + "\n", "Kim", std::string(78, 'm')},
      {"a scrambled message keeps its first 80 bytes", Variant::secret,
       "Kim 010 1234 5678 " + message79 + hangul + "mm\n", scrambled_name("Kim"),
       scrambled_message(message79 + hangul.substr(0, 1))},
      {"a scrambled name cut before a character", Variant::secret,
       name31 + hangul + " 010 1234 5678 hi\n", scrambled_name(name31), scrambled_message("hi")},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    ScriptedGateway gateway({Answers('O')});
    const std::string path = (env.log_dir() / "list.txt").string();
    std::ofstream(path, std::ios::binary) << c.line << next;
    EXPECT_EQ(SendList(c.variant, env.SettingsFor(gateway), path, Call()), 1) << c.what;
    const std::vector<Bytes> requests = gateway.requests();
    ASSERT_EQ(requests.size(), 2u) << c.what;
    const EntryFields fields = FieldsOf(c.variant);
    EXPECT_EQ(Text(requests[0], fields.dest_name), c.name) << c.what;
    EXPECT_EQ(Text(requests[0], fields.message), c.message) << c.what;
    EXPECT_EQ(Text(requests[0], records::common::dest_no1), "010") << c.what;
    // The URL lies directly behind the 80-byte message field, so a message cut too late would
    // overwrite its start.
    if (c.variant == Variant::url) {
      EXPECT_EQ(Text(requests[0], records::url_layout::batch_url), kUrl) << c.what;
    }
    // Nothing reached the member number behind the name.
    EXPECT_EQ(Int(requests[0], fields.member_no), 100) << c.what;
    // The second entry has its own number parts and the next member number, so the cut line was
    // counted once and read to its end.
    EXPECT_EQ(Text(requests[1], records::common::dest_no3), "6789") << c.what;
    EXPECT_EQ(Int(requests[1], fields.member_no), 101) << c.what;
  }
}

}  // namespace
}  // namespace brevio
