/*
 * Puts one API store under load from many threads, then compares what each submitter was told with
 * what the outbox holds. Every message text is made from the thread and round that sent it, so a
 * stored row can be traced to its submission without trusting the answer under test. The threads
 * only submit and collect results under a mutex; the comparing starts once they are joined. The
 * expected row and key totals are worked out from the same formulas that made the submissions.
 */
#include "api_store_check.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace brevio::agent::testing {
namespace {

using api::InsertedRow;
using api::StoredAnswer;
using api::SubmitResult;

// The answer a submission keeps: its row ids, in order.
StoredAnswer IdsAnswer(const std::vector<InsertedRow>& rows) {
  // Rows with ids 7 and 8 give status 201 and the body "7,8"; no rows give an empty body. The body
  // is what later shows which rows a submission got.
  std::string ids;
  for (const InsertedRow& row : rows) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(row.id);
  }
  return {201, ids};
}

std::vector<api::Submission> Messages(const std::string& name, int count) {
  std::vector<api::Submission> messages;
  for (int i = 0; i < count; ++i) {
    api::Submission message;
    message.to = "010-1234-5678";
    message.text = name + "." + std::to_string(i);
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace

// The ASSERT macros return from this function only, so a caller that goes on afterwards must look
// for the failure itself.
void CheckConcurrentSubmissions(api::ApiStore& store,
                                const std::function<std::string(const std::string&)>& query) {
  std::string error;
  ASSERT_TRUE(store.AddToken("many", "tok1", "hash1", error)) << error;
  constexpr int kThreads = 16;
  constexpr int kEach = 8;
  const std::function<StoredAnswer(const std::vector<InsertedRow>&)> answer = IdsAnswer;
  std::mutex mutex;
  std::map<std::string, SubmitResult> own;      // "t.i" -> its result
  std::vector<SubmitResult> shared, strangers;  // one key from every thread; an unknown token
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds each thread until all 16 have arrived, so that their submissions overlap instead of
      // running one thread after another.
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        const std::string name = std::to_string(t) + "." + std::to_string(i);
        // Odd rounds carry a key of their own and even rounds none, so half of the 128 submissions
        // leave a key.
        const std::optional<std::string> key =
            i % 2 ? std::optional<std::string>("key " + name) : std::nullopt;
        SubmitResult mine =
            store.Submit("tok1", key, "body " + name, Messages(name, 1 + (t + i) % 3), answer);
        const std::optional<std::string> one_key("one key");
        SubmitResult same = store.Submit("tok1", one_key, "same body", Messages("same", 2), answer);
        // A token the store does not hold: its key cannot be kept.
        const std::optional<std::string> stranger_key("stranger " + name);
        SubmitResult stranger =
            i == 0 ? store.Submit("nobody", stranger_key, "x", Messages("stranger", 2), answer)
                   : SubmitResult{};
        // Taken only after the submissions have returned: holding it around them would let one
        // thread at a time into the store.
        const std::lock_guard lock(mutex);
        own[name] = std::move(mine);
        shared.push_back(std::move(same));
        if (i == 0) strangers.push_back(std::move(stranger));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Every row, by its text: "t.i.j" -> id.
  std::map<std::string, std::string> id_of;
  std::istringstream rows(query("SELECT message, id FROM brevio_outbox"));
  for (std::string row; std::getline(rows, row);) {
    const std::size_t bar = row.find('|');
    id_of[row.substr(0, bar)] = row.substr(bar + 1);
  }
  std::size_t expected_rows = 0;
  for (const auto& [name, result] : own) {
    SCOPED_TRACE(name);
    ASSERT_EQ(result.kind, SubmitResult::Kind::added) << result.error;
    // stoi stops at the dot, so "12.3" gives t = 12, and the text after the dot gives i = 3: 1 +
    // 15 % 3 = 1 row.
    const int t = std::stoi(name);
    const int i = std::stoi(name.substr(name.find('.') + 1));
    std::string ids;
    for (int j = 0; j < 1 + (t + i) % 3; ++j) {
      if (!ids.empty()) ids += ',';
      // A text that is not in the outbox reads as an empty id here, so the comparison below fails
      // for it.
      ids += id_of[name + "." + std::to_string(j)];
      ++expected_rows;
    }
    EXPECT_EQ(result.answer.body, ids);
  }
  ASSERT_EQ(shared.size(), static_cast<std::size_t>(kThreads * kEach));
  int added = 0;
  for (const SubmitResult& result : shared) {
    ASSERT_NE(result.kind, SubmitResult::Kind::failed) << result.error;
    added += result.kind == SubmitResult::Kind::added;
    // Holds for the repeats too: a submission that added nothing must still answer with the ids of
    // the two rows first added.
    EXPECT_EQ(result.answer.body, id_of["same.0"] + "," + id_of["same.1"]);
  }
  EXPECT_EQ(added, 1);
  for (const SubmitResult& result : strangers) {
    EXPECT_EQ(result.kind, SubmitResult::Kind::failed);
    EXPECT_FALSE(result.error.empty());
  }
  EXPECT_EQ(id_of.count("stranger.0"), 0u);
  EXPECT_EQ(query("SELECT count(*) FROM brevio_outbox"), std::to_string(expected_rows + 2) + "\n");
  // 64 keys of the odd rounds and the one shared key make 65; a key kept for the unknown token
  // would raise the count.
  EXPECT_EQ(query("SELECT count(*) FROM brevio_api_keys"),
            std::to_string(kThreads * kEach / 2 + 1) + "\n");
}

}  // namespace brevio::agent::testing
