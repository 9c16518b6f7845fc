// brevio-agent run --http as a process, driven by a real HTTP client over
// loopback while the agent sends to the emulator: retries with one
// Idempotency-Key add one row (from many threads at once, and across a kill and
// a restart), a batch is all or nothing, tokens are refused as they should be,
// and HTTPS works with a certificate the test makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "api_harness.h"
#include "raw_http.h"

namespace brevio::agent::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBody[] = R"({"to":"010-1234-5678","from":"02-555-0101","text":"안녕하세요"})";

class AgentApi : public ::testing::Test {
 protected:
  // The gateway comes first because the agent is built around it. Both tokens are added to the
  // store before any test starts the agent, so a test only has to choose its start options.
  void SetUp() override {
    gateway_ = std::make_unique<Gateway>(env_.log_dir() / "record.jsonl");
    agent_ = std::make_unique<ApiAgent>(env_.log_dir(), *gateway_);
    alice_ = agent_->AddToken("alice");
    bob_ = agent_->AddToken("bob");
  }
  // The default condition "1" is true for each row and so counts the whole table. The answer keeps
  // the line feed SqliteQuery puts behind a row, hence the "1\n" in the comparisons.
  std::string Count(const std::string& where = "1") const {
    return SqliteQuery(agent_->db(), "SELECT count(*) FROM brevio_outbox WHERE " + where);
  }
  // An empty key sends no Idempotency-Key header at all, which is a different request from one
  // with an empty header. The result is false when no response came, so callers check it before
  // they read the status.
  httplib::Result Post(const std::string& body, const std::string& token,
                       const std::string& key = "") const {
    httplib::Headers headers = Bearer(token);
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    return agent_->Client()->Post("/v1/messages", headers, body, "application/json");
  }

  // Members are destroyed in reverse order: the agent goes before the gateway it sends to, and
  // both go before the directory that holds their files.
  brevio::testing::TestEnvironment env_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<ApiAgent> agent_;
  std::string alice_, bob_;
};

TEST_F(AgentApi, OneKeySentFiftyTimesFromEightThreadsAddsOneRow) {
  ASSERT_TRUE(agent_->Start());
  // The threads share this counter: fetch_add hands out 0 to 49 once each, so exactly 50 requests
  // go out however the threads are scheduled. Each thread then draws one number past the end and
  // stops.
  std::atomic<int> next{0};
  std::mutex mutex;
  std::multiset<std::string> answers;
  std::vector<int> statuses;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      const auto client = agent_->Client();
      while (next.fetch_add(1) < 50) {
        httplib::Headers headers = Bearer(alice_);
        headers.emplace("Idempotency-Key", "order-4711");
        const httplib::Result result =
            client->Post("/v1/messages", headers, kBody, "application/json");
        // The lock is taken after the request has returned. Holding it around the Post would send
        // the requests one by one and the test would no longer race them.
        const std::lock_guard lock(mutex);
        // A request without a response is recorded as 0, so it shows up as a wrong status below
        // instead of going missing.
        statuses.push_back(result ? result->status : 0);
        if (result) answers.insert(result->body);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(statuses, std::vector<int>(50, 201));
  // This has to stop the test on a mismatch, since the next line dereferences the first element.
  ASSERT_EQ(answers.size(), 50u);
  // If the first answer occurs 50 times among 50, all of them are identical, so a retry cannot be
  // told from the first by its body.
  EXPECT_EQ(answers.count(*answers.begin()), 50u) << *answers.begin();
  EXPECT_EQ(*answers.begin(), R"({"id":1,"state":"queued"})");
  EXPECT_EQ(Count(), "1\n");
}

TEST_F(AgentApi, ARetryAfterAKillAndARestartGetsTheFirstAnswer) {
  // The port is chosen here rather than by the agent, so that the restarted process can be given
  // the same one.
  const std::uint16_t port = FreePort();
  ASSERT_TRUE(agent_->Start(port));
  const httplib::Result first = Post(kBody, alice_, "k-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201);
  // Whatever the process held in memory is gone after this, so the answer to the retry can only
  // come from the store.
  agent_->Kill();
  ASSERT_TRUE(agent_->Start(port));
  const httplib::Result again = Post(kBody, alice_, "k-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 201);
  EXPECT_EQ(again->body, first->body);
  EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
  // The same key with another body is a client's mistake, named as such.
  const httplib::Result other =
      Post(R"({"to":"010-1234-5678","from":"","text":"x"})", alice_, "k-1");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 409);
  EXPECT_EQ(other->body,
            R"({"error":"this Idempotency-Key was used before with another body: nothing added",)"
            R"("field":"Idempotency-Key"})");
  // Keys are the token's own: bob's k-1 is another key.
  const httplib::Result bobs = Post(kBody, bob_, "k-1");
  ASSERT_TRUE(bobs);
  EXPECT_EQ(bobs->status, 201);
  // One row from alice's first request and one from bob's; the replay and the 409 added none.
  EXPECT_EQ(Count(), "2\n");
}

TEST_F(AgentApi, ABatchWithOneBadElementAddsNoRowAndAGoodOneAddsAllInOrder) {
  ASSERT_TRUE(agent_->Start());
  // The second element cannot be stored. The error counts elements from 0, giving index 1, but
  // bytes from 1: "two " takes four, so the emoji starts at byte 5.
  const httplib::Result bad = Post(R"([{"to":"010-1234-5678","from":"","text":"one"},)"
                                   R"({"to":"010-1234-5678","from":"","text":"two 😀"},)"
                                   R"({"to":"010-1234-5678","from":"","text":"three"}])",
                                   alice_, "batch-1");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body,
            R"({"error":"text message holds \"😀\" at byte 5, which code page 949 cannot hold )"
            R"x((at most 119 bytes)","field":"text","index":1})x");
  EXPECT_EQ(Count(), "0\n");

  std::string batch = "[";
  for (int i = 0; i < 100; ++i) {
    batch += std::string(i ? "," : "") + R"({"to":"010-1234-5678","from":"","text":"m)" +
             std::to_string(i) + "\"}";
  }
  // The same key is used again with another body and gets 201, not 409: a refused request does not
  // use up its key.
  const httplib::Result good = Post(batch + "]", alice_, "batch-1");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 201);
  std::string expected = R"({"messages":[)";
  // Ids run from 1 to 100 while the texts run from m0 to m99, so row 1 must hold m0 and row 100
  // must hold m99. The refused batch has not used up any id.
  for (int i = 1; i <= 100; ++i) {
    expected +=
        std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"state":"queued"})";
  }
  EXPECT_EQ(good->body, expected + "]}");
  EXPECT_EQ(SqliteQuery(agent_->db(), "SELECT message FROM brevio_outbox WHERE id IN (1, 100)"),
            "m0\nm99\n");
}

TEST_F(AgentApi, RefusesWhatItShould) {
  ASSERT_TRUE(agent_->Start());
  // This becomes row 1, which the cases below ask for as its owner and as someone else.
  const httplib::Result posted = Post(kBody, alice_);
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 201);
  const auto client = agent_->Client();
  struct Case {
    const char* what;
    std::string method, target;
    httplib::Headers headers;
    std::string body;
    int status;
    std::string answer;  // the start of it
  };
  // The token is made and revoked while the agent is running, so the agent has to notice the
  // change without a restart.
  const std::string revoked = agent_->AddToken("carol");
  ASSERT_EQ(agent_->Token({"revoke", "carol"}), 0);
  const std::string no_token =
      R"({"error":"a valid token is needed: Authorization: Bearer TOKEN"})";
  // The five 401 cases share one body, so a caller cannot learn whether a token is unknown,
  // malformed or revoked. Another token's row is answered with 404 as if it did not exist.
  // Credentials in the URL give 400 even beside a valid header, and even on the health path, which
  // needs no token.
  const Case cases[] = {
      {"no token", "GET", "/v1/messages/1", {}, "", 401, no_token},
      {"a token not made here", "GET", "/v1/messages/1",
       Bearer(
           "brv_0123456789abcdef_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
       "", 401, no_token},
      {"not a token", "GET", "/v1/messages/1", Bearer("s3cret"), "", 401, no_token},
      {"another scheme",
       "GET",
       "/v1/messages/1",
       {{"Authorization", "Basic a2ltOnMzY3JldA=="}},
       "",
       401,
       no_token},
      {"a revoked token", "GET", "/v1/messages/1", Bearer(revoked), "", 401, no_token},
      {"another token's row", "GET", "/v1/messages/1", Bearer(bob_), "", 404,
       R"({"error":"no such message"})"},
      {"the owner's row", "GET", "/v1/messages/1", Bearer(alice_), "", 200, R"({"id":1,"state":)"},
      {"another token's rows", "GET", "/v1/messages", Bearer(bob_), "", 200,
       R"({"messages":[],"next_after":null})"},
      {"a token in the query", "GET", "/v1/messages?access_token=" + alice_, Bearer(alice_), "",
       400, R"({"error":"credentials are not taken in the URL)"},
      {"a token as a value",
       "GET",
       "/v1/messages?state=queued&x=" + alice_,
       {},
       "",
       400,
       R"({"error":"credentials are not taken in the URL)"},
      {"a key parameter on health",
       "GET",
       "/v1/health?api_key=abc",
       {},
       "",
       400,
       R"({"error":"credentials are not taken in the URL)"},
      {"health needs no token", "GET", "/v1/health", {}, "", 200, R"({"status":"ok"})"},
      {"a wrong method", "DELETE", "/v1/messages/1", Bearer(alice_), "", 405,
       R"({"error":"this method is not served here"})"},
      {"an unknown path", "GET", "/v2/messages", Bearer(alice_), "", 404,
       R"({"error":"no such resource"})"},
      {"a bad state", "GET", "/v1/messages?state=lost", Bearer(alice_), "", 400,
       R"({"error":"is not a state)"},
      {"a key too long",
       "POST",
       "/v1/messages",
       {{"Authorization", "Bearer " + alice_}, {"Idempotency-Key", std::string(256, 'k')}},
       kBody,
       400,
       R"({"error":"must be 1 to 255 bytes of visible text","field":"Idempotency-Key"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Result result =
        c.method == "GET"      ? client->Get(c.target, c.headers)
        : c.method == "DELETE" ? client->Delete(c.target, c.headers)
                               : client->Post(c.target, c.headers, c.body, "application/json");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    // Only the start is compared. Row 1, for example, is cut off before its state, because the
    // agent is sending meanwhile and the row may no longer be queued.
    EXPECT_TRUE(result->body.starts_with(c.answer)) << result->body;
    // HTTP requires a 401 to name the scheme it wants and a 405 to list the methods the resource
    // does allow.
    if (c.status == 401) {
      EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer");
    }
    if (c.status == 405) {
      EXPECT_EQ(result->get_header_value("Allow"), "GET");
    }
  }
  // A body over the limit is refused from its Content-Length, before it is read.
  brevio::testing::RawHttp raw(agent_->port());
  // Two bytes follow a header that promises 2,000,000. An agent that waited for the rest of the
  // body would never get to answer.
  ASSERT_TRUE(raw.Send("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                       alice_ + "\r\nContent-Length: 2000000\r\n\r\n[{"));
  EXPECT_EQ(raw.Read().status, 413);
  EXPECT_EQ(Count(), "1\n");
}

TEST_F(AgentApi, ATokenOverItsRateIsToldWhenToComeBack) {
  // Half a request a second is one every two seconds, which is where the Retry-After of 2 comes
  // from.
  ASSERT_TRUE(agent_->Start(0, {"--http-rate", "0.5"}));
  const auto client = agent_->Client();
  const httplib::Result first = client->Get("/v1/messages", Bearer(alice_));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const httplib::Result second = client->Get("/v1/messages", Bearer(alice_));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(second->get_header_value("Retry-After"), "2");
  // Bob is served while alice is held back: each token has its own allowance.
  const httplib::Result bobs = client->Get("/v1/messages", Bearer(bob_));
  ASSERT_TRUE(bobs);
  EXPECT_EQ(bobs->status, 200);
}

TEST_F(AgentApi, ServesHttpsWithTheCertificateGiven) {
  const fs::path cert = env_.log_dir() / "cert.pem";
  const fs::path key = env_.log_dir() / "key.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(agent_->Start(0, {"--tls-cert", cert.string(), "--tls-key", key.string()}));
  httplib::SSLClient client("127.0.0.1", agent_->port());
  // A self-signed certificate is its own issuer, so the client is given the same file as its CA
  // and verification stays on.
  client.set_ca_cert_path(cert.string());
  client.enable_server_certificate_verification(true);
  httplib::Headers headers = Bearer(alice_);
  headers.emplace("Idempotency-Key", "tls-1");
  const httplib::Result posted = client.Post("/v1/messages", headers, kBody, "application/json");
  ASSERT_TRUE(posted) << httplib::to_string(posted.error());
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, R"({"id":1,"state":"queued"})");
  // Plain HTTP on the TLS port gets no answer.
  const httplib::Result plain = agent_->Client()->Get("/v1/health");
  // Both a failed connection and an error status are accepted; what must not happen is that health
  // is served in the clear.
  EXPECT_TRUE(!plain || plain->status != 200);
}

TEST_F(AgentApi, TokensAreShownOnceAndKeptAsTheirHash) {
  // 85 is 4 for "brv_", 16 for the id, 1 for the underscore and 64 for the secret part.
  ASSERT_EQ(alice_.size(), 85u);
  EXPECT_TRUE(alice_.starts_with("brv_")) << alice_;
  // The id follows the four-character prefix. In the row below, 64 is the length of a SHA-256 in
  // hex, and the 0 from instr says that the stored hash does not occur anywhere in the token.
  const std::string id = alice_.substr(4, 16);
  // The store holds the id and the SHA-256 of the token, nothing that gives it back.
  EXPECT_EQ(
      SqliteQuery(agent_->db(), "SELECT name, length(hash), instr('" + alice_ +
                                    "', hash) FROM brevio_api_tokens WHERE id = '" + id + "'"),
      "alice|64|0\n");
  const brevio::testing::Finished listed = brevio::testing::Run(
      kAgentExe, {"token", "list", "--store", agent_->store()}, AgentEnvironment());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("alice"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(id), std::string::npos) << listed.out;
  // Position 21 is just past the prefix, the id and the underscore, so this searches the listing
  // for the secret part alone. The name and the id may be shown.
  EXPECT_EQ(listed.out.find(alice_.substr(21)), std::string::npos) << listed.out;
  EXPECT_EQ(agent_->Token({"add", "alice"}), 1);  // the name is in use
  EXPECT_EQ(agent_->Token({"revoke", "nobody"}), 1);
  EXPECT_EQ(agent_->Token({"revoke", "alice"}), 0);
  EXPECT_EQ(agent_->Token({"revoke", "alice"}), 1);  // nothing left to revoke
  EXPECT_EQ(agent_->Token({"add", "alice"}), 0);     // a new one under the old name
  // An unknown subcommand exits with 2, while a known one that cannot be carried out exits with 1.
  EXPECT_EQ(agent_->Token({"frobnicate"}), 2);
}

TEST_F(AgentApi, StalledClientsHoldNeitherTheSendingNorOtherClients) {
  ASSERT_TRUE(agent_->Start());
  // Clients that began a request and send no more, each holding a connection.
  std::vector<std::unique_ptr<brevio::testing::RawHttp>> stalled;
  // Each client stops in the middle of a header name, so the agent cannot consider the request
  // complete. The vector keeps the connections open until the test ends.
  for (int i = 0; i < 32; ++i) {
    stalled.push_back(std::make_unique<brevio::testing::RawHttp>(agent_->port()));
    ASSERT_TRUE(stalled.back()->Send("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-"));
  }
  // These rows bypass the API and go straight into the database, so the sending is checked
  // separately from the HTTP side.
  SqliteQuery(agent_->db(),
              "INSERT INTO brevio_outbox (dest_no, sender_no, message) VALUES "
              "('010-1234-5678', '', 'a'), ('010-1234-5678', '', 'b'), ('010-1234-5678', '', 'c')");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(gateway_->NextRequest()) << "row " << i << " not sent";
  // Only now is the API asked, with all 32 stalled connections still open.
  const httplib::Result posted = Post(kBody, alice_);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201);
  EXPECT_TRUE(gateway_->NextRequest());  // and the new row is sent too
}

TEST_F(AgentApi, ASlowClientIsCutOffAtTheRequestTimeWhileOthersAreServedAndSendingGoesOn) {
  ASSERT_TRUE(agent_->Start(0, {"--http-timeout", "0.3"}));
  // Meanwhile another client is answered and its message sent.
  std::thread other([&] {
    // An ASSERT that fails in here leaves only this lambda, not the test, but the failure is still
    // recorded.
    const httplib::Result posted = Post(kBody, bob_);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    EXPECT_TRUE(gateway_->NextRequest());
  });
  // Headers one byte at a time, each after the last had 25 ms to be cut off: the
  // whole request would take seconds.
  const std::string head =
      "POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + alice_ +
      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  brevio::testing::RawHttp slow(agent_->port());
  ASSERT_TRUE(slow.connected());
  const auto start = std::chrono::steady_clock::now();
  bool cut = false;
  // ClosedWithin both looks for the cut and sets the pace. The head is about 209 bytes, so at 25
  // ms each it would take some five seconds if nobody cut it off.
  for (std::size_t sent = 0; !cut && sent < head.size(); ++sent) {
    cut = !slow.Send(head.substr(sent, 1)) || slow.ClosedWithin(std::chrono::milliseconds(25));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  other.join();
  EXPECT_TRUE(cut) << "the whole request went through";
  // The limit must cover the request as a whole. A timer that started anew with each byte would
  // never reach 300 ms at this pace, and the request would go through.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(700));
  // The rows are read after the agent has ended, because the gateway's console line can appear
  // before the agent has recorded the outcome.
  EXPECT_EQ(agent_->Stop(), 0);
  EXPECT_EQ(Count(), "1\n");
  EXPECT_EQ(Count("state = 'accepted'"), "1\n");
}

TEST_F(AgentApi, RefusesApiSettingsItCannotUse) {
  const fs::path config = env_.log_dir() / "api.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before an
  // agent reads it.
  std::ofstream(config) << "http = 0\nhttp-timeout = never\n";
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--http", "0", "--http-timeout", "0"}, "--http-timeout: '0' is not a number of seconds"},
      {{"--http", "0", "--http-timeout", "soon"}, "--http-timeout: 'soon' is not a number"},
      {{"--http-timeout", "1"}, "--http-timeout need --http"},
      {{"--config", config.string()}, "--http-timeout: 'never' is not a number"},
  };
  // Each case is added to a run command that is otherwise complete, so the only thing to refuse is
  // the option under test. With --drain, an agent that wrongly accepted it would end by itself
  // instead of blocking the test.
  for (const Case& test : cases) {
    std::vector<std::string> args = {"run",       "--store",           agent_->store(),
                                     "--gateway", gateway_->address(), "--drain"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    const brevio::testing::Finished run = brevio::testing::Run(kAgentExe, args, AgentEnvironment());
    EXPECT_EQ(run.exit_code, 2) << test.error;
    EXPECT_NE(run.err.find(test.error), std::string::npos) << run.err;
  }
}

// Over held sessions (--window) a name has 17 bytes in the short form; on a
// connection of its own 32: the API takes what the agent will send, so nothing
// it took is rejected later. Two agents, one of each, on stores of their own.
TEST_F(AgentApi, TakesOnlyNamesThatFitTheFormTheAgentSendsIn) {
  // This name has 18 bytes, one more than the short form holds; the next one has exactly 17.
  const std::string long_name = R"({"to":"010-1234-5678","from":"","text":"a",)"
                                R"("name":"012345678901234567"})";
  const std::string fitting = R"({"to":"010-1234-5678","from":"","text":"b",)"
                              R"("name":"01234567890123456"})";
  // Both agents send to the one gateway, so its console lines are counted together further down.
  fs::create_directories(env_.log_dir() / "held");
  ApiAgent held_agent(env_.log_dir() / "held", *gateway_);
  const std::string carol = held_agent.AddToken("carol");
  ASSERT_TRUE(agent_->Start());
  ASSERT_TRUE(held_agent.Start(0, {"--window", "4"}));

  const httplib::Result unit = Post(long_name, alice_);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->status, 201) << unit->body;
  const auto held_client = held_agent.Client();
  const httplib::Result held =
      held_client->Post("/v1/messages", Bearer(carol), long_name, "application/json");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 400);
  // The start and the end of the body are compared, which leaves the wording between them free to
  // change.
  EXPECT_TRUE(held->body.starts_with(R"({"error":"name dest_name has 18 bytes)")) << held->body;
  EXPECT_TRUE(held->body.ends_with(R"(","field":"name"})")) << held->body;
  const httplib::Result batch =
      held_client->Post("/v1/messages", Bearer(carol),
                        "[" + fitting + "," + fitting + "," + fitting + "]", "application/json");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->status, 201) << batch->body;
  // One message from the first agent and three from the batch make four; the refused one must not
  // be among them.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(gateway_->NextRequest()) << "row " << i << " not sent";
  EXPECT_EQ(agent_->Stop(), 0);
  EXPECT_EQ(held_agent.Stop(), 0);
  const std::string states = "SELECT state, count(*) FROM brevio_outbox GROUP BY state";
  EXPECT_EQ(SqliteQuery(agent_->db(), states), "accepted|1\n");
  EXPECT_EQ(SqliteQuery(held_agent.db(), states), "accepted|3\n");
}

}  // namespace
}  // namespace brevio::agent::testing
