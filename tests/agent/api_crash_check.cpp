/*
 * Runs the agent through repeated SIGKILLs while four client threads submit numbered messages,
 * then checks answers, store and gateway against each other. The clients count their 201 answers
 * under a mutex, and the main thread waits on that count to time each kill and restart. Once the
 * clients are joined, the agent is stopped and a draining run sends what is left, so rows are
 * compared only when nothing moves any more. The key number ties a message's header, text, answer
 * slot and row together.
 */
#include "api_crash_check.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace brevio::agent::testing {
namespace {

// Zero, negative and non-numeric values count as unset, since atoi gives 0 for text without a
// leading number.
int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

}  // namespace

void CheckRetriedKeysAcrossKills(ApiAgent& agent, Gateway& gateway,
                                 const std::function<std::string(const std::string&)>& query,
                                 std::size_t in_flight) {
  const int keys = FromEnvironment("BREVIO_AGENT_API_CRASH_KEYS", 200);
  const int kills = FromEnvironment("BREVIO_AGENT_CRASH_KILLS", 6);
  constexpr int kClients = 4;
  const std::string token = agent.AddToken("crash");
  const std::uint16_t port = FreePort();
  // The 8 must agree with the connection count from which the callers work out in_flight.
  const std::vector<std::string> options = {"--http-rate", "0", "--connections", "8"};
  ASSERT_TRUE(agent.Start(port, options));

  std::mutex mutex;
  std::condition_variable answered_changed;
  int answered = 0;
  std::vector<std::string> answers(static_cast<std::size_t>(keys));
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(std::chrono::seconds(2));
      client.set_read_timeout(std::chrono::seconds(5));
      client.set_tcp_nodelay(true);
      // Client 1 takes keys 1, 5, 9 and so on, so each key belongs to one thread and its retries
      // follow one another.
      for (int key = c; key < keys; key += kClients) {
        const std::string body =
            R"({"to":"010-1234-5678","from":"","text":"key )" + std::to_string(key) + "\"}";
        httplib::Headers headers = Bearer(token);
        headers.emplace("Idempotency-Key", "key-" + std::to_string(key));
        for (;;) {
          const httplib::Result result =
              client.Post("/v1/messages", headers, body, "application/json");
          if (result && result->status == 201) {
            const std::lock_guard lock(mutex);
            answers[static_cast<std::size_t>(key)] = result->body;
            ++answered;
            answered_changed.notify_all();
            break;
          }
          // A lost connection or a 5xx leaves open whether the row was stored, so the same key and
          // body go again; another status, such as a 4xx, fails the test.
          ASSERT_TRUE(!result || result->status >= 500) << result->status << " " << result->body;
          // The client's own back-off while the agent is down.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  // Each kill comes after a random share of the answers: a moment the clients
  // are in the middle of their requests.
  std::mt19937 random(std::random_device{}());
  for (int kill = 0; kill < kills; ++kill) {
    // With 200 keys and 6 kills the first threshold is 28 to 37 answers and the last 171 to 180.
    const int at = (keys * (kill + 1)) / (kills + 1) + static_cast<int>(random() % 10);
    {
      std::unique_lock lock(mutex);
      // With few keys the random part can pass the total: 5 keys and 6 kills can give 13, a count
      // that would never be reached without the min.
      answered_changed.wait(lock, [&] { return answered >= std::min(at, keys); });
    }
    agent.Kill();
    ASSERT_TRUE(agent.Start(port, options));
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(agent.Stop(), 0);

  // What is still queued is sent by a last run.
  const brevio::testing::Finished drain = brevio::testing::Run(
      kAgentExe, {"run", "--store", agent.store(), "--gateway", gateway.address(), "--drain"},
      AgentEnvironment());
  ASSERT_EQ(drain.exit_code, 0) << drain.err;

  EXPECT_EQ(query("SELECT count(*), count(DISTINCT message) FROM brevio_outbox"),
            std::to_string(keys) + "|" + std::to_string(keys) + "\n");
  // Each key's first answer names its row: the message "key N" -> its id.
  std::map<std::string, std::string> row_of;
  // A line such as key 7|8 maps "key 7" to "8"; the texts sent hold no bar, so the first one is
  // the separator.
  std::istringstream rows(query("SELECT message, id FROM brevio_outbox"));
  for (std::string row; std::getline(rows, row);) {
    const std::size_t bar = row.find('|');
    row_of[row.substr(0, bar)] = row.substr(bar + 1);
  }
  for (int key = 0; key < keys; ++key) {
    ASSERT_EQ(answers[static_cast<std::size_t>(key)],
              R"({"id":)" + row_of["key " + std::to_string(key)] + R"(,"state":"queued"})")
        << "key " << key;
  }
  const std::multiset<std::int64_t> received = gateway.Stop();
  const auto states = IdsByState(query("SELECT id, state FROM brevio_outbox"));
  // In-doubt rows are covered too: they may have arrived once or not at all, but not twice.
  for (const std::int64_t id : received) {
    ASSERT_EQ(received.count(id), 1u) << "row " << id << " reached the gateway twice";
  }
  std::size_t in_doubt = 0;
  for (const auto& [state, ids] : states) {
    if (state == "in_doubt") {
      in_doubt = ids.size();
      continue;
    }
    ASSERT_EQ(state, "accepted") << ids.size() << " rows";
    for (const std::int64_t id : ids) ASSERT_EQ(received.count(id), 1u) << "row " << id;
  }
  // Only a row in flight at a kill can be in doubt.
  EXPECT_LE(in_doubt, static_cast<std::size_t>(kills) * in_flight);
  std::printf("%d keys, %d kills: %zu rows received, %zu in doubt\n", keys, kills, received.size(),
              in_doubt);
}

}  // namespace brevio::agent::testing
