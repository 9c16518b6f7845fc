// The web inbox's HTTP API, every endpoint over real loopback sockets: the
// emulator and the inbox server in-process on ephemeral ports, the library's own
// sends, and a plain HTTP client. Also brevio-gateway --http as a process.
#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "account/user_login.h"
#include "child_process.h"
#include "common/json/writer.h"
#include "emulator_fixture.h"
#include "inbox_json.h"
#include "inbox_server.h"
#include "raw_http.h"
#include "records/message_records.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "transport/held_session.h"
#include "web_assets.h"

namespace brevio {
namespace {

// Path of the gateway program, set by the build. The InboxProcess tests start it as a child; the
// InboxApi tests run the same parts inside the test process.
const std::string kGateway = BREVIO_GATEWAY_EXE;

// Tests vary the middle part of the destination to tell their messages apart, in filters and in
// rules.
records::MessageFields Message(const char* dest_middle = "1234") {
  return testing::KoreanMessage(dest_middle);
}

// Puts an emulator and an inbox server around one shared inbox: the emulator reports each request
// into it, and the server reads it and also reaches the emulator's rules and counters. Tests can
// therefore compare an HTTP answer with the inbox object itself.
class InboxApi : public ::testing::Test {
 protected:
  InboxApi() : emulator_(testing::LoopbackOptions(), inbox_), server_(inbox_, emulator_) {}

  // Both listen on port 0, so the system picks free ports and tests can run side by side. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emulator_.Start(error)) << error;
    ASSERT_TRUE(server_.Start({"127.0.0.1", 0}, error)) << error;
    ASSERT_NE(server_.address().port, 0);
  }
  // The server goes first, since it answers from the emulator. One test has already stopped the
  // server by then, so Stop must bear a second call.
  void TearDown() override {
    server_.Stop();
    emulator_.Stop();
  }

  transport::CoreSettings settings() const {
    return env_.SettingsFor(emulator_.listening()[0].port);
  }

  // The body of a GET that must answer status.
  std::uint16_t port() const { return server_.address().port; }
  // Extra headers are passed as raw lines, each ending in CRLF.
  testing::HttpAnswer Ask(std::string_view method, const std::string& path,
                          std::string_view body = {}, std::string_view headers = {}) {
    return testing::HttpRequest(port(), method, path, body, headers);
  }
  // Besides the status, each body is searched for the sample password, so any test that reads
  // through Get also checks that it is not served. A wrong status is reported, but the body is
  // still returned.
  std::string Get(const std::string& path, int status = 200) {
    const testing::HttpAnswer answer = Ask("GET", path);
    EXPECT_EQ(answer.status, status) << path << ": " << answer.body;
    EXPECT_EQ(answer.body.find("s3cret"), std::string::npos) << path;  // never served
    return answer.body;
  }
  std::string Put(const std::string& path, const std::string& body, int status = 200) {
    const testing::HttpAnswer answer = Ask("PUT", path, body, "Content-Type: application/json\r\n");
    EXPECT_EQ(answer.status, status) << body << ": " << answer.body;
    return answer.body;
  }

  // A single send, a scrambled one, a held sequence of one, and a login.
  void SendSamples() {
    // The order fixes the numbers other tests rely on: 1 is the plain send to 1234, 2 the
    // scrambled one to 2345, 3 the held one to 3456 and 4 the login. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(send::UnitSend(settings(), Message()), 1);
    ASSERT_EQ(send::UnitSendSecret(settings(), Message("2345")), 1);
    std::int32_t connection = -1;
    ASSERT_EQ(transport::OpenHeldConnection(settings(), connection), 0);
    send::ReplyValues values;
    EXPECT_EQ(send::SendOverConnection(settings(), connection, 1, 1, Message("3456"),
                                       send::Content::plain, values),
              1);
    transport::CloseHeldConnection(settings(), connection);
    std::optional<records::LoginAnswer> login;
    // No account book is loaded, so this login is refused. It supplies the one entry with outcome
    // X and the reason "unknown account", and its result is not checked here.
    account::UserLogin(settings(), "kim01", "s3cret", login);
    // Here held means kept in the inbox and has nothing to do with held connections. No wait is
    // needed, as a request is reported before its reply goes out.
    ASSERT_EQ(inbox_.counts().held, 4u);
  }

  // The order of these members matters: the emulator is constructed with the inbox, and the server
  // with both. Members are destroyed in reverse, so the inbox outlives the two that use it.
  testing::TestEnvironment env_;
  gateway::Inbox inbox_;
  gateway::Emulator emulator_;
  gateway::InboxServer server_;
};

TEST_F(InboxApi, ServesThePageFromTheProgram) {
  for (const gateway::WebAsset& asset : gateway::WebAssets()) {
    SCOPED_TRACE(std::string(asset.path));
    const testing::HttpAnswer result = Ask("GET", std::string(asset.path));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.Header("Content-Type"), asset.content_type);
    EXPECT_EQ(result.body, asset.body);
    // Only the first 41 characters of the policy are compared, so its later parts may change
    // without touching this test.
    EXPECT_EQ(result.Header("Content-Security-Policy").substr(0, 41),
              "default-src 'none'; script-src 'self'; st");
    EXPECT_EQ(result.Header("Cache-Control"), "no-store");
  }
  // Keeps the loop above from passing on an empty list; adding an asset means changing this
  // number.
  EXPECT_EQ(gateway::WebAssets().size(), 3u);
  EXPECT_EQ(Get("/favicon.ico", 404), "not found\n");
  // Below /api/ an unknown path is answered in JSON, elsewhere in plain text.
  EXPECT_EQ(Get("/api/nothing", 404), R"({"error":"no such endpoint"})");
}

TEST_F(InboxApi, ListsGetsAndCounts) {
  SendSamples();
  const std::string list = Get("/api/requests");
  std::string expected = R"({"matching":4,"requests":[)";
  // The list runs from the newest to the oldest, with a comma after each entry but the last, which
  // is number 1.
  for (const std::uint64_t n : {4, 3, 2, 1}) {
    expected += gateway::EntryJson(*inbox_.Get(n)) + (n > 1 ? "," : "");
  }
  EXPECT_EQ(list, expected + R"(],"next_before":null,"cursor":4})");
  // The list holds the --record lines without their hex, decoded.
  const std::string first = gateway::EntryJson(*inbox_.Get(1));
  // The single send has the kind bC. Its name and message were sent in code page 949 and must come
  // out as UTF-8.
  EXPECT_NE(first.find(R"("kind":"bC",)"), std::string::npos);
  EXPECT_NE(
      first.find(R"("dest":"010-1234-5678","sender":"","name":"김철수","message":"안녕하세요",)"),
      std::string::npos);
  EXPECT_EQ(first.find("\"raw\""), std::string::npos);

  // One request: every field, the raw record, its layout, and the closing record.
  const std::string one = Get("/api/requests/1");
  // The expected record comes from the library's builder, with the password field zeroed as in the
  // copy the inbox keeps.
  records::GatewayRecord unit = records::BuildUnitRecord(Message());
  std::fill_n(unit.begin() + records::common::password.offset, records::common::password.width, 0);
  EXPECT_NE(one.find(R"("raw":")" + json::HexBytes(unit) + R"(","layout":[)"), std::string::npos);
  EXPECT_TRUE(one.ends_with(R"("closing_raw":null,"closing_layout":null})")) << one;
  const std::string held = Get("/api/requests/3");
  // The closing record is built by hand, independent of the emulator's code: 328 bytes, the kind
  // at 0, the status at 94, and two little-endian 32-bit numbers at 304 and 308, here 1 accepted
  // message and 0 for the credit. The layout in the answer has to name these same offsets.
  const testing::ExpectedRecord closing =
      testing::ExpectedRecord(328).Text(0, "UC").Byte(94, 'O').Le32(304, 1).Le32(308, 0);
  EXPECT_TRUE(held.ends_with(R"("closing_raw":")" + json::HexBytes(closing.bytes()) +
                             R"(","closing_layout":[{"name":"kind","offset":0,"width":2},)"
                             R"({"name":"status","offset":94,"width":1},)"
                             R"({"name":"reply_value1","offset":304,"width":4},)"
                             R"({"name":"reply_value2","offset":308,"width":4}]})"))
      << held;
  EXPECT_NE(held.find(R"("closing":{"value1":1,"value2":0})"), std::string::npos);
  EXPECT_EQ(Get("/api/requests/9", 404), R"({"error":"request 9 is not in the inbox"})");

  // Each of the four samples used its own connection. The login counts as a request but not as a
  // message, hence 4 held and 3 messages.
  EXPECT_EQ(Get("/api/summary"), R"({"connections":4,"requests":4,"outcomes":{"O":3,"X":1},)"
                                 R"("inbox":{"held":4,"messages":3,"keep":5000,"dropped":0}})");
}

TEST_F(InboxApi, FiltersAndPages) {
  SendSamples();
  // Boils an answer down to the request numbers in their order, followed by everything from
  // next_before on. The 10 skipped characters are the key "request": itself; the closing quote in
  // the search text keeps "requests" from matching.
  const auto numbers = [this](const std::string& query) {
    const std::string body = Get("/api/requests?" + query);
    std::string found;
    for (std::size_t at = body.find("\"request\":"); at != std::string::npos;
         at = body.find("\"request\":", at + 1)) {
      found += body.substr(at + 10, body.find(',', at) - at - 10) + " ";
    }
    return found + body.substr(body.find("\"next_before\""));
  };
  // With limit=2 the page holds 4 and 3, and next_before is 3. Passing before=3 gives 2 and 1, so
  // the bound itself is left out and no entry comes twice. The cursor stays at 4 whatever the
  // filter, even when nothing matches. The text search ignores case and covers the reason of the
  // outcome too.
  const struct {
    std::string query, numbers;
  } cases[] = {
      {"kind=QX", R"(2 "next_before":null,"cursor":4})"},
      {"outcome=X", R"(4 "next_before":null,"cursor":4})"},
      {"dest=010-3456", R"(3 "next_before":null,"cursor":4})"},
      {"q=%EC%95%88%EB%85%95", R"(3 2 1 "next_before":null,"cursor":4})"},  // 안녕
      {"q=unknown%20ACCOUNT", R"(4 "next_before":null,"cursor":4})"},
      {"limit=2", R"(4 3 "next_before":3,"cursor":4})"},
      {"limit=2&before=3", R"(2 1 "next_before":null,"cursor":4})"},
      {"kind=bC&dest=010&outcome=O", R"(1 "next_before":null,"cursor":4})"},
      {"connection=3", R"(3 "next_before":null,"cursor":4})"},
      {"connection=9", R"("next_before":null,"cursor":4})"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(c.query), c.numbers) << c.query;
  // 500 is the largest page, and a limit of 0 is refused rather than read as no limit. Numbers
  // that cannot be read are quoted in the error.
  const struct {
    std::string query, error;
  } bad[] = {
      {"limit=0", R"({"error":"limit takes a number from 1 to 500"})"},
      {"limit=501", R"({"error":"limit takes a number from 1 to 500"})"},
      {"before=x", R"({"error":"before takes a whole number, not 'x'"})"},
      {"connection=-1", R"({"error":"connection takes a whole number, not '-1'"})"},
  };
  for (const auto& c : bad) EXPECT_EQ(Get("/api/requests?" + c.query, 400), c.error) << c.query;
}

TEST_F(InboxApi, ClearLetsEverythingGo) {
  SendSamples();
  const testing::HttpAnswer cleared = Ask("DELETE", "/api/requests");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, R"({"cleared":4})");
  // The cursor stays at 4 after clearing, so a stream opened from this page does not start over.
  EXPECT_EQ(Get("/api/requests"), R"({"matching":0,"requests":[],"next_before":null,"cursor":4})");
  EXPECT_EQ(Get("/api/requests/1", 404), R"({"error":"request 1 is not in the inbox"})");
  // Clearing empties what is held but leaves the totals of connections, requests and outcomes.
  // Cleared entries do not count as dropped; that number is for those pushed out by the keep
  // limit.
  EXPECT_EQ(Get("/api/summary"), R"({"connections":4,"requests":4,"outcomes":{"O":3,"X":1},)"
                                 R"("inbox":{"held":0,"messages":0,"keep":5000,"dropped":0}})");
}

// What a client of /api/stream has read so far, and a way to wait for more. It
// asks in HTTP/1.0, so that the body comes as it is, without chunks.
class StreamReader {
 public:
  // Sends the request at once, so the server may begin the stream before the first WaitFor. Extra
  // headers must end in CRLF, as the blank line that closes the head is added after them.
  StreamReader(std::uint16_t port, const std::string& path, const std::string& headers = "")
      : client_(port) {
    client_.Send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                 headers + "\r\n");
  }
  // Waits until the stream's body holds text, and returns all of it.
  std::string WaitFor(const std::string& text) {
    // New bytes are added to what was read earlier, so each call returns the body from its
    // beginning. That is why the tests compare with the opening plus all events so far, which also
    // shows that nothing unexpected came in between.
    client_.ReadUntil(text, seen_);
    const std::size_t body = seen_.find("\r\n\r\n");
    return body == std::string::npos ? "" : seen_.substr(body + 4);
  }
  testing::RawHttp& client() { return client_; }

 private:
  testing::RawHttp client_;
  std::string seen_;
};

// One server-sent event as it goes over the wire: id, event name, one line of data, and the blank
// line that ends it. The id is the request number, which a browser sends back when it reconnects.
std::string RequestEvent(std::uint64_t id, const gateway::InboxEntry& entry) {
  return "id: " + std::to_string(id) + "\nevent: request\ndata: " + gateway::EntryJson(entry) +
         "\n\n";
}

TEST_F(InboxApi, LiveStream) {
  // What a stream begins with: the wait of 1000 ms before a browser reconnects, and a comment
  // line, which clients ignore.
  constexpr char kOpening[] = "retry: 1000\n: brevio-gateway inbox\n\n";
  ASSERT_EQ(send::UnitSend(settings(), Message()), 1);
  {
    // Without since, only what comes next; the kind filter applies.
    StreamReader stream(server_.address().port, "/api/stream?kind=bC");
    // Waiting for the opening makes sure the stream has begun before the next messages are sent;
    // otherwise they could be over before it listens.
    EXPECT_EQ(stream.WaitFor(kOpening), kOpening);
    ASSERT_EQ(send::UnitSendSecret(settings(), Message("2345")), 1);
    ASSERT_EQ(send::UnitSend(settings(), Message("3456")), 1);
    const std::string third = RequestEvent(3, *inbox_.Get(3));
    // Request 1 came before the stream and request 2 has the kind QX, so number 3 is the first
    // event to pass.
    EXPECT_EQ(stream.WaitFor(third), kOpening + third);
    ASSERT_EQ(Ask("DELETE", "/api/requests").status, 200);
    // The clear event repeats the last id, 3, so a browser that reconnects after it goes on from
    // there.
    const std::string clear = "id: 3\nevent: clear\ndata: {}\n\n";
    EXPECT_EQ(stream.WaitFor(clear), kOpening + third + clear);
  }
  // These two become requests 4 and 5. Both streams below start after 4, so 5 must be the only
  // event they bring.
  ASSERT_EQ(send::UnitSend(settings(), Message()), 1);
  ASSERT_EQ(send::UnitSend(settings(), Message()), 1);
  const std::string fifth = RequestEvent(5, *inbox_.Get(5));
  {
    // since: after a page's cursor; what is still held comes first.
    StreamReader stream(server_.address().port, "/api/stream?since=4");
    EXPECT_EQ(stream.WaitFor(fifth), kOpening + fifth);
  }
  {
    // The browser resumes after the last id it saw.
    StreamReader stream(server_.address().port, "/api/stream?since=0", "Last-Event-ID: 4\r\n");
    // With since=0 alone, request 4 would come first. Seeing only 5 proves that the Last-Event-ID
    // header wins over the query.
    EXPECT_EQ(stream.WaitFor(fifth), kOpening + fifth);
  }
  {
    // Stopping the server ends open streams.
    StreamReader stream(server_.address().port, "/api/stream");
    EXPECT_EQ(stream.WaitFor(kOpening), kOpening);
    // Called while the reader is still connected, so a Stop that waited for its clients to leave
    // would hang here.
    server_.Stop();
  }
}

TEST_F(InboxApi, ALongBacklogStreamsWhole) {
  ASSERT_EQ(send::UnitSend(settings(), Message()), 1);
  // One real request serves as the pattern for 699 copies that differ only in their number and go
  // straight into the inbox, which saves as many sends. 700 is more than the largest page of 500
  // and less than the 5000 the inbox keeps, so none is dropped.
  gateway::HandledRequest handled = inbox_.Get(1)->handled;
  for (std::uint64_t n = 2; n <= 700; ++n) {
    handled.number = n;
    inbox_.Handled(handled);
  }
  StreamReader stream(port(), "/api/stream?since=0");
  // The line break after 700 makes sure the whole number has been read.
  const std::string seen = stream.WaitFor("id: 700\n");
  std::size_t events = 0;
  std::uint64_t last = 0;
  for (std::size_t at = seen.find("id: "); at != std::string::npos;
       at = seen.find("id: ", at + 1)) {
    const std::uint64_t id = std::stoull(seen.substr(at + 4));
    // The ids must rise by one from 1, so a gap, a repeat or a change of order where the backlog
    // is handed over in parts would show here.
    EXPECT_EQ(id, last + 1);
    last = id;
    ++events;
  }
  EXPECT_EQ(events, 700u);
}

TEST_F(InboxApi, RulesChangedWhileRunning) {
  EXPECT_EQ(Get("/api/rules"), R"({"rules":[],"fail_rate":0,"fail_with":"X","seed":0})");
  // Refuse the next one, and only that.
  EXPECT_EQ(Put("/api/rules", R"({"rules":[{"rule":"any=X","times":1}],"seed":1})"),
            R"({"rules":[{"rule":"any=X","times":1}],"fail_rate":0,"fail_with":"X","seed":1})");
  // The rule was good for one message: this send uses it up with 99, and the next one is accepted.
  EXPECT_EQ(send::UnitSend(settings(), Message()), 99);
  EXPECT_EQ(send::UnitSend(settings(), Message()), 1);
  // A used-up rule disappears from the list, while the seed stays.
  EXPECT_EQ(Get("/api/rules"), R"({"rules":[],"fail_rate":0,"fail_with":"X","seed":1})");
  EXPECT_EQ(inbox_.Get(1)->handled.outcome.reason, "rule any=X");

  // A rule given as a plain string has no limit, shown as "times":null. Each PUT replaces the
  // whole set, so nothing of the earlier rule is left.
  EXPECT_EQ(
      Put("/api/rules", R"({"rules":["0109999=X"],"fail_rate":1,"fail_with":"0x85","seed":3})"),
      R"({"rules":[{"rule":"0109999=X","times":null}],"fail_rate":1,"fail_with":"0x85",)"
      R"("seed":3})");
  // Rules come before the fail rate: with a rate of 1 every message fails, yet 010-9999 gets the X
  // of its rule and not 0x85.
  EXPECT_EQ(send::UnitSend(settings(), Message("9999")), 99);
  // The status byte reaches the caller as a signed number: 0x85 is 133, and 133 - 256 = -123.
  EXPECT_EQ(send::UnitSend(settings(), Message()), -123);  // status 0x85
  // This is the fourth send of the test, after the two around the first rule and the one to 9999.
  EXPECT_EQ(inbox_.Get(4)->handled.outcome.reason, "fail-rate");

  // The longer delimiter x is needed because the expected text itself holds a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(Put("/api/rules", R"({"rules":["any=perhaps"]})", 400),
            R"x({"error":"unknown outcome 'perhaps' (a status letter, 0xNN, close or silence)"})x");
  EXPECT_EQ(Put("/api/rules", "not json", 400), R"({"error":"unknown word at byte 0"})");
  // Fields left out go back to their defaults, so an empty object removes all rules. The seed is
  // then drawn at random, so the expected value has to be read from the emulator.
  const std::string reset = Put("/api/rules", "{}");  // a random seed
  EXPECT_EQ(reset, R"({"rules":[],"fail_rate":0,"fail_with":"X","seed":)" +
                       std::to_string(emulator_.service().rules().seed()) + "}");
  // The number that the rule refused above is accepted again, so the reset reached the running
  // emulator and not only the answer.
  EXPECT_EQ(send::UnitSend(settings(), Message("9999")), 1);
}

TEST_F(InboxApi, AnswersOnlyToItsOwnName) {
  const std::string port = std::to_string(server_.address().port);
  const struct {
    std::string host;
    int status;
  } cases[] = {{"127.0.0.1:" + port, 200},
               {"localhost:" + port, 200},
               {"attacker.example:" + port, 403},
               {"127.0.0.1", 403}};
  for (const auto& c : cases) {
    testing::RawHttp client(server_.address().port);
    client.Send("GET /api/summary HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
    const testing::HttpAnswer result = client.Read();
    EXPECT_EQ(result.status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(result.body, R"({"error":"this inbox answers only to its own address"})");
    }
  }
  // No page elsewhere may write: a PUT or DELETE from another origin needs a
  // preflight, which finds no CORS answer here; and a browser that says where a
  // write comes from is refused outright.
  const testing::HttpAnswer preflight =
      Ask("OPTIONS", "/api/rules", {},
          "Origin: http://attacker.example\r\nAccess-Control-Request-Method: PUT\r\n");
  EXPECT_EQ(preflight.status, 403);
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "");
  const testing::HttpAnswer read =
      Ask("GET", "/api/summary", {}, "Origin: http://attacker.example\r\n");
  // A read from another origin is answered, but without the header that would let a browser hand
  // the body to that page.
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.Header("Access-Control-Allow-Origin"), "");
  const std::string own = "http://127.0.0.1:" + port;
  // same-site is refused along with cross-site, because browsers count pages on other ports of the
  // same host as the same site.
  const struct {
    const char* method;
    const char* path;
    std::string headers;
    int status;
  } writes[] = {
      {"DELETE", "/api/requests", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"DELETE", "/api/requests", "Sec-Fetch-Site: same-site\r\n", 403},
      {"PUT", "/api/rules", "Origin: http://attacker.example\r\n", 403},
      {"PUT", "/api/rules", "Origin: " + own + "\r\nSec-Fetch-Site: same-origin\r\n", 200},
      {"DELETE", "/api/requests", "Sec-Fetch-Site: same-origin\r\n", 200},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(std::string(c.method) + " " + c.headers);
    // PUT gets "{}" as a valid set of rules, so a 403 can only come from the origin check and the
    // allowed case ends in 200. The method is compared as a std::string, since == on two char
    // pointers would compare addresses.
    EXPECT_EQ(Ask(c.method, c.path, c.method == std::string("PUT") ? "{}" : "", c.headers).status,
              c.status);
  }
}

TEST_F(InboxApi, StreamsAreForTheInboxOwnPage) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  // Streams are stricter than plain reads: a foreign Origin, which /api/summary answers with 200,
  // gets 403 here. Browsers send "Origin: null" for pages without an origin of their own, such as
  // sandboxed frames, and that does not count as the inbox's page.
  const struct {
    std::string headers;
    int status;
  } cases[] = {
      {"Sec-Fetch-Site: cross-site\r\n", 403},
      {"Sec-Fetch-Site: same-site\r\n", 403},
      {"Origin: http://attacker.example\r\n", 403},
      {"Origin: null\r\n", 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask("GET", "/api/stream", {}, c.headers).status, c.status) << c.headers;
  }
  // The page itself, and a client that says nothing, get a stream.
  StreamReader page(port(), "/api/stream",
                    "Sec-Fetch-Site: same-origin\r\nOrigin: " + own + "\r\n");
  EXPECT_EQ(page.WaitFor(": brevio-gateway inbox\n\n"), "retry: 1000\n: brevio-gateway inbox\n\n");
}

TEST_F(InboxApi, ADepartedStreamFreesItsSlotAtOnce) {
  // A stream that began: its opening comment came. The server sees a client gone
  // on its next look at the waiting streams, so a slot may still be taken for a
  // moment after its client left: until then the answer is a 503, and the stream
  // is asked for again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Tries until a stream has begun, and returns null once the deadline has passed. The 5 seconds
  // are shared by all calls in this test, not granted to each.
  const auto open = [&]() -> std::unique_ptr<StreamReader> {
    while (std::chrono::steady_clock::now() < deadline) {
      auto stream = std::make_unique<StreamReader>(port(), "/api/stream");
      // The body of a 503 does not end in the opening comment, so such a reader is dropped and the
      // next one tried.
      if (stream->WaitFor("inbox\n\n").ends_with("inbox\n\n")) return stream;
    }
    return nullptr;
  };
  // Ten times as many streams as there are slots, one after the other, each
  // leaving as soon as it has begun.
  for (int i = 0; i < 10 * gateway::kMaxInboxStreams; ++i) ASSERT_TRUE(open()) << i;
  // All slots at once are still there, and no more.
  std::vector<std::unique_ptr<StreamReader>> all;
  // Keeping the readers in the vector holds their connections open; dropping one would free its
  // slot and spoil the count below.
  for (int i = 0; i < gateway::kMaxInboxStreams; ++i) {
    all.push_back(open());
    ASSERT_TRUE(all.back()) << i;
  }
  // This must run while all is still alive, as only then is every slot taken.
  EXPECT_EQ(Get("/api/stream", 503), R"({"error":"too many live streams"})");
}

TEST_F(InboxApi, RefusesTextThatIsNotUtf8) {
  // The byte FF does not occur in UTF-8 at all, and C0 AF is an overlong spelling of "/", which
  // UTF-8 forbids. Both must be refused, not replaced.
  EXPECT_EQ(Get("/api/requests?q=%FF", 400), R"({"error":"the query is not UTF-8"})");
  EXPECT_EQ(Get("/api/requests?q=%C0%AF", 400), R"({"error":"the query is not UTF-8"})");
  EXPECT_EQ(Put("/api/rules", "{\"rules\":[\"010\xFF=X\"]}", 400),
            R"({"error":"not UTF-8 at byte 15"})");
  // JSON allows no leading zero, so 00.5 is an error and is not read as 0.5.
  EXPECT_EQ(Put("/api/rules", R"({"fail_rate":00.5})", 400),
            R"({"error":"a number with a leading zero at byte 15"})");
  testing::RawHttp twice(port());
  // Both Host lines are correct and equal; sending the header twice is enough for a 400.
  twice.Send("GET /api/summary HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
             "\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
  EXPECT_EQ(twice.Read().status, 400);
}

// The port of an "inbox on http://HOST:PORT/" line.
std::uint16_t InboxPort(const std::optional<std::string>& line, const std::string& host) {
  // Checks the form of the line as well as reading it, so callers may use it for the check alone.
  // On a mismatch it reports a failure and returns 0; otherwise stoi reads the digits and stops at
  // the slash.
  const std::string head = "inbox on http://" + host + ":";
  EXPECT_TRUE(line && line->starts_with(head) && line->ends_with("/")) << line.value_or("");
  return line && line->starts_with(head)
             ? static_cast<std::uint16_t>(std::stoi(line->substr(head.size())))
             : 0;
}

TEST(InboxProcess, ServesBesideTheGatewayAndRecordsWithoutRaw) {
  testing::TestEnvironment env;
  const std::filesystem::path record = env.log_dir() / "requests.jsonl";
  // With --keep 1 the second message pushes the first out of the inbox. --no-raw concerns the
  // record file only, as the checks below show.
  testing::ChildProcess gateway(
      kGateway, {"--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", "--keep", "1", "--no-raw",
                 "--quiet", "--record", record.string()});
  const std::uint16_t http = InboxPort(gateway.ReadLine(), "127.0.0.1");
  // The program prints the inbox line before the listening line, so the two reads must stay in
  // this order.
  const std::optional<std::string> listening = gateway.ReadLine();
  ASSERT_TRUE(listening && listening->starts_with("listening on 127.0.0.1:"));
  const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(23)));
  ASSERT_EQ(send::UnitSend(env.SettingsFor(port), Message()), 1);
  ASSERT_EQ(send::UnitSend(env.SettingsFor(port), Message("2345")), 1);

  const testing::HttpAnswer summary = testing::HttpRequest(http, "GET", "/api/summary");
  // Two requests with room for one: 1 held and 1 dropped, while the totals still say 2.
  EXPECT_EQ(summary.body, R"({"connections":2,"requests":2,"outcomes":{"O":2},)"
                          R"("inbox":{"held":1,"messages":1,"keep":1,"dropped":1}})");
  // The inbox keeps the raw record; the record file does not, and stays complete.
  const testing::HttpAnswer one = testing::HttpRequest(http, "GET", "/api/requests/2");
  EXPECT_NE(one.body.find("\"raw\":\""), std::string::npos);
  // The record file is read only after the process has ended, when all it wrote is there. SIGTERM
  // is a normal end with exit code 0.
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(), 0);
  EXPECT_EQ(gateway.err(), "");
  std::ifstream file(record);
  std::string line;
  int lines = 0;
  while (std::getline(file, line)) {
    ++lines;
    EXPECT_EQ(line.find("\"raw\""), std::string::npos) << line;
  }
  // Both requests are in the file, also the one the inbox has dropped.
  EXPECT_EQ(lines, 2);
}

TEST(InboxProcess, AFloodOfHeadersLeavesTheMemoryAsItWas) {
  testing::ChildProcess gateway(kGateway,
                                {"--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", "--quiet"});
  const std::uint16_t http = InboxPort(gateway.ReadLine(), "127.0.0.1");
  ASSERT_TRUE(gateway.ReadLine());  // listening
  // One request is served before measuring, so that what the server sets up on first use is
  // already part of the base.
  ASSERT_EQ(testing::HttpRequest(http, "GET", "/api/summary").status, 200);
  const std::size_t base = testing::ResidentBytes(gateway.pid());
  // Four clients at once, each sending two million headers (80 MB).
  std::string chunk;
  for (int n = 0; n < 10000; ++n)
    chunk += "X-Flood-" + std::to_string(n % 10) + ": 1234567890123456789012\r\n";
  std::vector<std::thread> floods;
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing i.
  std::vector<int> statuses(4);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    floods.emplace_back([&, i] {
      testing::RawHttp client(http);
      bool sent = client.Send(
          "GET /api/summary HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http) + "\r\n");
      // 200 rounds of 10000 lines make the two million headers. Sending stops early once the
      // server has closed the connection, which is the expected course.
      for (int round = 0; sent && round < 200; ++round) sent = client.Send(chunk);
      statuses[i] = client.Read().status;
    });
  }
  for (std::thread& flood : floods) flood.join();
  // The answer is 431, unless the close of a connection with unread bytes (a reset)
  // overtakes it.
  for (const int status : statuses) EXPECT_TRUE(status == 431 || status == 0) << status;
  // The four clients together may add at most 8 MB, far less than even one of them sends, so the
  // server cannot be storing the headers.
  EXPECT_LT(testing::ResidentBytes(gateway.pid()), base + 8 * 1024 * 1024);
  EXPECT_EQ(testing::HttpRequest(http, "GET", "/api/summary").status, 200);

  // A second emulator on the same inbox port does not start.
  testing::ChildProcess second(kGateway, {"--listen", "127.0.0.1:0", "--http",
                                          "127.0.0.1:" + std::to_string(http), "--quiet"});
  // The port is still held by the first process, so the second must give up with exit code 2 and
  // name the address it could not get.
  EXPECT_EQ(second.Wait(), 2);
  EXPECT_NE(second.err().find("cannot serve the inbox on 127.0.0.1:" + std::to_string(http)),
            std::string::npos)
      << second.err();
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(), 0);
}

TEST(InboxProcess, SaysWhenTheInboxIsOpenBeyondThisMachine) {
  testing::ChildProcess gateway(kGateway,
                                {"--listen", "127.0.0.1:0", "--http", "0.0.0.0:0", "--quiet"});
  // Called for its check of the line; the port is not needed.
  InboxPort(gateway.ReadLine(), "0.0.0.0");
  ASSERT_TRUE(gateway.ReadLine());  // listening
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(), 0);
  // The port was picked by the system, so the warning is compared in two parts, before and after
  // it. The output is read after Wait, when it is complete.
  EXPECT_TRUE(gateway.err().starts_with("brevio-gateway: warning: the inbox on 0.0.0.0:"))
      << gateway.err();
  EXPECT_TRUE(
      gateway.err().ends_with(" is open beyond this machine: whoever reaches it can read "
                              "every request and change the rules\n"))
      << gateway.err();
}

}  // namespace
}  // namespace brevio
