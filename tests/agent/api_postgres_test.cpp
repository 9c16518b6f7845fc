// The submit API on a PostgreSQL store, against a server this program starts for
// itself: one Idempotency-Key sent to two agents sharing the database at once
// adds one row, a batch goes in whole, in order, and retried keys get one row each
// while the agent is killed at random moments.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "api_crash_check.h"
#include "api_harness.h"
#include "api_store_check.h"
#include "api_store_uri.h"
#include "crash_check.h"
#include "postgres_server.h"

namespace brevio::agent::testing {
namespace {

// Gives each test a database of its own, so ids start at 1 and the tests can expect fixed ones.
// Without an installed server the tests are skipped; one that is installed but not running is a
// failure. gateway_ is declared after env_ so that it is destroyed first, while the owner of its
// log directory still exists.
class ApiOnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServer().installed()) GTEST_SKIP() << TestServer().why_missing();
    ASSERT_TRUE(TestServer().running()) << TestServer().error();
    // Static, because GoogleTest builds a new fixture object for each test: the names run api1,
    // api2 and so on.
    static int next = 0;
    db_ = "api" + std::to_string(++next);
    ASSERT_TRUE(TestServer().CreateDatabase(db_));
    gateway_ = std::make_unique<Gateway>(env_.log_dir() / "record.jsonl",
                                         std::vector<std::string>{"--quiet"});
  }
  std::string Query(const std::string& sql) const { return TestServer().Query(db_, sql); }

  std::string db_;
  brevio::testing::TestEnvironment env_;
  std::unique_ptr<Gateway> gateway_;
};

// Eight threads, four on each agent, race with the same key; one request makes the row, and the
// other answers must repeat it. The token added through the first agent must work on the second,
// as both use one database.
TEST_F(ApiOnPostgres, OneKeySentToTwoAgentsAtOnceAddsOneRow) {
  ApiAgent first(TestServer().Uri(db_), *gateway_);
  ApiAgent second(TestServer().Uri(db_), *gateway_);
  const std::string token = first.AddToken("shared");
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  std::atomic<int> next{0};
  std::mutex mutex;
  std::multiset<std::string> answers;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const auto client = (t % 2 ? second : first).Client();
      // fetch_add returns the value before the increment, so 0 to 49 are handed out once each: 50
      // requests in all, however the threads share them.
      while (next.fetch_add(1) < 50) {
        httplib::Headers headers = Bearer(token);
        headers.emplace("Idempotency-Key", "shared-key");
        const httplib::Result result =
            client->Post("/v1/messages", headers,
                         R"({"to":"010-1234-5678","from":"","text":"once"})", "application/json");
        const std::lock_guard lock(mutex);
        // A request without a response is stored as none, so the total stays 50 and the failure
        // shows in the count of equal answers.
        answers.insert(result ? std::to_string(result->status) + " " + result->body : "none");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(answers.size(), 50u);
  EXPECT_EQ(answers.count(R"(201 {"id":1,"state":"queued"})"), 50u) << *answers.begin();
  EXPECT_EQ(Query("SELECT count(*), min(message) FROM brevio_outbox"), "1|once\n");
}

TEST_F(ApiOnPostgres, ABatchGoesInWholeAndInOrderAndIsReadBackByItsToken) {
  ApiAgent agent(TestServer().Uri(db_), *gateway_);
  const std::string token = agent.AddToken("batch");
  ASSERT_TRUE(agent.Start());
  std::string batch = "[";
  // The far send_after keeps the rows queued for the page read below. Text m0 should get id 1 and
  // m99 id 100.
  for (int i = 0; i < 100; ++i) {
    batch += std::string(i ? "," : "") + R"({"to":"010-1234-5678","from":"","text":"m)" +
             std::to_string(i) + R"(","send_after":"2099-01-01T00:00:00+09:00"})";
  }
  const httplib::Result posted =
      agent.Client()->Post("/v1/messages", Bearer(token), batch + "]", "application/json");
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 201) << posted->body;
  EXPECT_TRUE(posted->body.starts_with(R"({"messages":[{"id":1,"state":"queued"},{"id":2,)"))
      << posted->body;
  EXPECT_EQ(Query("SELECT message FROM brevio_outbox WHERE id IN (1, 100) ORDER BY id"),
            "m0\nm99\n");
  const httplib::Result page =
      agent.Client()->Get("/v1/messages?state=queued&after=98&limit=1", Bearer(token));
  ASSERT_TRUE(page);
  // Midnight at +09:00 is 15:00 UTC the day before, hence 2098-12-31. The creation time comes from
  // the database, cut to its 20 characters to drop the newline after it.
  EXPECT_EQ(page->body,
            R"({"messages":[{"id":99,"state":"queued","outcome":null,"code":null,"detail":null,)"
            R"("attempts":0,"created_at":")" +
                Query("SELECT to_char(created_at AT TIME ZONE 'UTC', "
                      "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM brevio_outbox WHERE id = 99")
                    .substr(0, 20) +
                R"(","send_after":"2098-12-31T15:00:00Z","claimed_at":null,"finished_at":null}],)"
                R"("next_after":99})");
}

TEST_F(ApiOnPostgres, RetriedKeysGetOneRowEachAndNoMessageReachesTheGatewayTwice) {
  // Separate from the fixture's gateway, with a delay so that kills can find messages under way;
  // the check stops this one itself.
  Gateway gateway(env_.log_dir() / "crash.jsonl", {"--quiet", "--delay", "0:2"});
  ApiAgent agent(TestServer().Uri(db_), gateway);
  CheckRetriedKeysAcrossKills(
      agent, gateway, [&](const std::string& sql) { return Query(sql); },
      InFlightBoundOnPostgres(8));
}

TEST_F(ApiOnPostgres, ManySubmittersAtOnceEachGetTheirOwnRowsAndAFailureFailsAlone) {
  // Not started here: constructing it runs init on the database, before the store is opened
  // directly in this process.
  ApiAgent agent(TestServer().Uri(db_), *gateway_);  // the schema
  std::string error;
  const std::unique_ptr<api::ApiStore> store = api::OpenApiStore(TestServer().Uri(db_), error);
  ASSERT_TRUE(store) << error;
  CheckConcurrentSubmissions(*store, [&](const std::string& sql) { return Query(sql); });
}

}  // namespace
}  // namespace brevio::agent::testing
