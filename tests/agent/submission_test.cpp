// The submit API's reading of bodies: what it takes, and for what it refuses the
// field and the reason, with no element of a batch taken when one is bad.
#include "submission.h"

#include <gtest/gtest.h>

#include <string>

#include "message_time.h"
#include "query.h"
#include "rate_limit.h"

namespace brevio::agent::api {
namespace {

// Checks three parts of the submit API by direct calls, with no server or gateway. ReadSubmissions
// turns a JSON body, either one object or an array, into messages, or returns nothing and fills a
// FieldError with the index, field and reason. Tables of bodies pin those refusals down, and later
// tests cover the batch limit and the two ways of sending. QueryHoldsCredential and RateLimit are
// tested on their own, the latter on times the test supplies.
struct Refusal {
  const char* body;
  std::optional<std::size_t> index;
  const char* field;
  const char* reason;  // the start of it
};

// Positions in reasons count from one: the emoji that opens the text is at byte 1, and the stray
// 0xC3, with 40 bytes before it, is at byte 41. The index of a batch element counts from zero, so
// the second message is 1. An index stays empty for a lone object and for faults of the whole
// body, such as an empty array.
TEST(Submission, RefusesWithTheFieldAndTheReason) {
  const Refusal cases[] = {
      {R"({"to":"010-1234-5678","from":"02-555-0101","text":"hi")", {}, "", "the body is not JSON"},
      {R"("just a string")", {}, "", "a message must be an object, not a string"},
      {R"({"from":"02-555-0101","text":"hi"})", {}, "to", "is missing"},
      {R"({"to":"010-1234-5678","text":"hi"})", {}, "from", "is missing"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","colour":"red"})",
       {},
       "colour",
       "is not a field of a message"},
      {R"({"to":"010-1234-5678","to":"010-1234-5678","from":"","text":"hi"})",
       {},
       "to",
       "is given twice"},
      {R"({"to":1012345678,"from":"","text":"hi"})", {}, "to", "must be a string, not a number"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","secret":"yes"})",
       {},
       "secret",
       "must be true or false, not a string"},
      {R"({"to":"","from":"","text":"hi"})", {}, "to", "is empty"},
      {R"({"to":"0101-23456-789","from":"","text":"hi"})", {}, "to", "is not a telephone number"},
      {R"({"to":"010-1234-5678","from":"","text":"\ud83d\ude00"})",
       {},
       "text",
       "message holds \"\xF0\x9F\x98\x80\" at byte 1, which code page 949 cannot hold"},
      {"{\"to\":\"010-1234-5678\",\"from\":\"\",\"text\":\"\xC3\x28\"}",
       {},
       "",
       "the body is not JSON: not UTF-8 at byte 41"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","name":"012345678901234567890123456789012"})",
       {},
       "name",
       "dest_name has 33 bytes"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","send_after":"tomorrow"})",
       {},
       "send_after",
       "must be a date and time with a zone"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","reserve_at":"20260230"})",
       {},
       "reserve_at",
       "is not a date and time that exists"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","reserve_at":"2026-12-27T00:00:00Z"})",
       {},
       "reserve_at",
       "must be the gateway's reservation"},
      {R"({"to":"010-1234-5678","from":"","text":"hi","url":"http://x","secret":true})",
       {},
       "secret",
       "a message with a url cannot be scrambled"},
      {R"([])", {}, "", "the array holds no message"},
      {R"([{"to":"010-1234-5678","from":"","text":"a"},{"to":"010-1234-5678","from":"","text":5}])",
       1, "text", "must be a string, not a number"},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.body);
    // Made anew for each body, so that an index or field left by an earlier refusal cannot satisfy
    // this one.
    FieldError error;
    EXPECT_FALSE(ReadSubmissions(refusal.body, error));
    // An empty optional equals only another empty one, so an index reported for a lone object
    // fails here too.
    EXPECT_EQ(error.index, refusal.index);
    EXPECT_EQ(error.field, refusal.field);
    EXPECT_TRUE(error.reason.starts_with(refusal.reason)) << error.reason;
  }
}

TEST(Submission, TakesEveryFieldAndBatchesUpToTheLimit) {
  FieldError error;
  const auto one = ReadSubmissions(
      R"({"to":"01012345678","from":"02-555-0101","text":"안녕하세요","name":"김철수",)"
      R"("send_after":"2026-12-26T18:30:00+09:00","reserve_at":"202612270930"})",
      error);
  // Stops the test here on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(one) << error.reason;
  EXPECT_FALSE(one->batch);
  ASSERT_EQ(one->messages.size(), 1u);
  EXPECT_EQ(one->messages[0].to, "01012345678");
  EXPECT_EQ(one->messages[0].name, "김철수");
  // The time is normalised to UTC: 18:30 at +09:00 is 09:30Z on the same day. The reservation
  // below keeps its twelve digits as given.
  EXPECT_EQ(one->messages[0].send_after, "2026-12-26T09:30:00Z");
  EXPECT_EQ(one->messages[0].reserve_at, "202612270930");

  // Left without its closing bracket, so the same text can end at the limit or take one more
  // message.
  std::string batch = "[";
  for (std::size_t i = 0; i < kMaxBatch; ++i) {
    batch += std::string(i ? "," : "") + R"({"to":"010-1234-5678","from":"","text":"hi"})";
  }
  ASSERT_TRUE(ReadSubmissions(batch + "]", error)) << error.reason;
  EXPECT_FALSE(ReadSubmissions(batch + R"(,{"to":"010-1234-5678","from":"","text":"hi"}])", error));
  // The text spells out 1000, so a change to kMaxBatch must be made here as well.
  EXPECT_EQ(error.reason, "the array holds 1001 messages, more than the limit of 1000");
}

// The held sessions' short form has room for a name of 17 bytes, the form of a
// message on a connection of its own for 32: what the agent will send decides.
TEST(Submission, ChecksTheFormTheAgentSendsIn) {
  struct Case {
    const char* fields;
    const char* unit;  // the start of the reason when sending each on its own; "" taken
    const char* held;  // likewise over held sessions
  };
  // Lengths count in code page 949: the nine Korean syllables take 18 bytes there, though 27 in
  // UTF-8. Being secret does not lift the held limit of 17, but a url does, and 33 bytes is too
  // long either way.
  const Case cases[] = {
      {R"("name":"01234567890123456")", "", ""},
      {R"("name":"012345678901234567")", "", "dest_name has 18 bytes"},
      {R"("name":"012345678901234567","secret":true)", "", "dest_name has 18 bytes"},
      {R"("name":"김철수김철수김철수")", "", "dest_name has 18 bytes"},
      {R"("name":"012345678901234567","url":"http://x")", "", ""},
      {R"("name":"012345678901234567890123456789012")", "dest_name has 33 bytes",
       "dest_name has 33 bytes"},
  };
  for (const Case& test : cases) {
    const std::string body =
        std::string(R"({"to":"010-1234-5678","from":"","text":"hi",)") + test.fields + "}";
    for (const Sending sending : {Sending::unit, Sending::held}) {
      SCOPED_TRACE(body + (sending == Sending::held ? " held" : " unit"));
      // An empty expectation means the body must be taken.
      const std::string expected = sending == Sending::held ? test.held : test.unit;
      FieldError error;
      const bool taken = ReadSubmissions(body, error, sending).has_value();
      EXPECT_EQ(taken, expected.empty()) << error.reason;
      if (taken) continue;
      EXPECT_EQ(error.field, "name");
      EXPECT_TRUE(error.reason.starts_with(expected)) << error.reason;
    }
  }
  // A batch is refused for its element that does not fit, as a whole.
  FieldError error;
  // The 18-byte name would pass with Sending::unit; the held form is what refuses it.
  EXPECT_FALSE(
      ReadSubmissions(R"([{"to":"010-1234-5678","from":"","text":"a"},)"
                      R"({"to":"010-1234-5678","from":"","text":"b","name":"012345678901234567"}])",
                      error, Sending::held));
  EXPECT_EQ(error.index, 1u);
}

TEST(Query, RefusesCredentials) {
  EXPECT_FALSE(QueryHoldsCredential({{"state", "in_doubt"}, {"after", "10"}, {"limit", ""}}));
  // A credential is found by its name in either letter case, in a pair after the first, or by the
  // brv_ prefix, whether that stands in the value or in the name.
  const QueryPairs credentials[] = {
      {{"access_token", "x"}},
      {{"API_KEY", "x"}},
      {{"state", "queued"}, {"token", "abc"}},
      {{"x", "brv_1"}},
      {{"brv_0123456789abcdef_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        ""}},
  };
  for (const QueryPairs& query : credentials) {
    // Prints the first pair's name, which in the third row is state and not the token that gives
    // the query away.
    EXPECT_TRUE(QueryHoldsCredential(query)) << query.at(0).first;
  }
}

TEST(RateLimit, AdmitsTheBurstThenNamesTheWait) {
  // Two tokens a second, with room for three.
  RateLimit rate(2, 3);
  // One fixed instant is passed to the calls, so the test neither sleeps nor depends on how fast
  // it runs.
  const auto start = RateLimit::Clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(rate.Admit("a", start));
  // The next token is half a second away, and the wait is rounded up to a whole second. An empty
  // result means admitted.
  EXPECT_EQ(rate.Admit("a", start), 1);
  EXPECT_FALSE(rate.Admit("b", start));  // each token its own bucket
  // Half a second at two a second refills exactly one token, which this call spends; the refusal
  // above must therefore have cost nothing.
  EXPECT_FALSE(rate.Admit("a", start + std::chrono::milliseconds(500)));
  EXPECT_EQ(rate.Admit("a", start + std::chrono::milliseconds(500)), 1);
  RateLimit slow(0.1, 1);
  EXPECT_FALSE(slow.Admit("a", start));
  // One token at 0.1 a second takes ten seconds.
  EXPECT_EQ(slow.Admit("a", start), 10);
}

}  // namespace
}  // namespace brevio::agent::api
