// The web inbox's store and what its API reads and takes, apart from HTTP: the
// requests it holds (newest first, bounded), its filters and pages, what a live
// stream waits for, the field layout of every record kind, the JSON bodies, and
// the rules replaced while the gateway runs.
#include <gtest/gtest.h>

#include <thread>

#include "account/user_login.h"
#include "common/json/reader.h"
#include "emulator_fixture.h"
#include "gateway_options.h"
#include "inbox.h"
#include "inbox_json.h"
#include "inbox_server.h"
#include "record_map.h"
#include "records/record_layout.h"
#include "rules_json.h"
#include "send/unit_send.h"

namespace brevio {
namespace {

using gateway::Inbox;
using gateway::InboxFilter;
using gateway::RequestKind;

// Starts from the fixture's Korean message and overrides only the name and the text; every other
// field keeps the fixture's value. dest_middle goes to the fixture, which is how "9999" below
// yields a destination that the 0109999 rule matches.
records::MessageFields Message(const char* dest_middle, const char* name, const char* text) {
  records::MessageFields fields = testing::KoreanMessage(dest_middle);
  fields.dest_name = name;
  fields.message = text;
  return fields;
}

// Requests as the emulator handled them: a single send, a scrambled one, one the
// rule refuses, and a login.
std::vector<gateway::HandledRequest> SampleRequests() {
  // The tests rely on this order: requests are numbered from 1 as they are sent, so the plain send
  // is 1, the scrambled one 2, the refused one 3 and the login 4. Adding, removing or swapping a
  // call changes the expected numbers in FiltersAndSearch, and EntryJsonIsTheRecordLine needs the
  // plain send first.
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  std::string error;
  // The rule has to be in place before options is moved into the emulator on the next line; after
  // that this object no longer configures anything.
  options.rules.Add(*gateway::ParseRule("0109999=X", error));
  testing::RunningEmulator gateway(std::move(options));
  send::UnitSend(gateway.settings(), testing::KoreanMessage());
  send::UnitSendSecret(gateway.settings(), Message("2345", "Lee", "Secret Hello"));
  send::UnitSend(gateway.settings(), Message("9999", "Park", "refused"));
  std::optional<records::LoginAnswer> login;
  account::UserLogin(gateway.settings(), "kim01", "s3cret", login);
  return gateway.handled();
}

// Keeps the order of the page, so a caller can check sorting as well as membership.
std::vector<std::uint64_t> Numbers(const gateway::InboxPage& page) {
  std::vector<std::uint64_t> numbers;
  for (const auto& entry : page.entries) numbers.push_back(entry->handled.number);
  return numbers;
}

// An empty string leaves that part of the filter open, so Filter("", "QX") restricts the kind
// alone. Parts that are given must all match: Filter("010", "", "O", "lee") finds only request 2,
// although "010" alone finds three.
InboxFilter Filter(std::string dest, std::string kind = "", std::string outcome = "",
                   std::string text = "") {
  InboxFilter filter;
  filter.dest = std::move(dest);
  filter.kind = std::move(kind);
  filter.outcome = std::move(outcome);
  filter.text = std::move(text);
  return filter;
}

// A bare request for tests that look only at number, kind and arrival. No destination, text or
// outcome is set here, so text or outcome filters have nothing of use to match on it.
gateway::HandledRequest Numbered(std::uint64_t number, RequestKind kind = RequestKind::unit) {
  gateway::HandledRequest handled;
  handled.number = number;
  handled.request.kind = kind;
  return handled;
}

TEST(GatewayInbox, FiltersAndSearch) {
  Inbox inbox;
  for (const auto& handled : SampleRequests()) inbox.Handled(handled);
  // Each row pairs a filter with the requests it must find. The order within a row is free, as
  // both sides are sorted before they are compared; the "X" row is written {3, 4} for that reason.
  // KIM01 finds all four because the user is searched too, in any case.
  const struct {
    InboxFilter filter;
    std::vector<std::uint64_t> numbers;
  } cases[] = {
      {{}, {4, 3, 2, 1}},
      {Filter("010-1234"), {1}},
      {Filter("0102"), {2}},
      {Filter("010"), {3, 2, 1}},  // the login has no destination
      {Filter("", "QX"), {2}},
      {Filter("", "aC"), {4}},
      {Filter("", "short"), {}},
      {Filter("", "", "X"), {3, 4}},
      {Filter("", "", "O"), {2, 1}},
      {Filter("", "", "", "안녕"), {1}},          // the message, decoded
      {Filter("", "", "", "김철수"), {1}},        // the name
      {Filter("", "", "", "SECRET hello"), {2}},  // unscrambled, ASCII case ignored
      {Filter("", "", "", "rule 0109999"), {3}},  // the reason
      {Filter("", "", "", "KIM01"), {4, 3, 2, 1}},
      {Filter("010", "", "O", "lee"), {2}},
      {Filter("", "", "", "s3cret"), {}},  // the password is nowhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.dest + "|" + c.filter.kind + "|" + c.filter.outcome + "|" +
                 c.filter.text);
    gateway::InboxPage page = inbox.List(c.filter, std::nullopt, 10);
    std::vector<std::uint64_t> numbers = Numbers(page);
    std::vector<std::uint64_t> expected = c.numbers;
    // Sorting through reverse iterators gives descending order. It removes page order from the
    // comparison, which NewestFirstInPages checks instead.
    std::sort(numbers.rbegin(), numbers.rend());
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(numbers, expected);
    // The limit of 10 is above the four samples, so the count of matches and the entries on the
    // page must agree here.
    EXPECT_EQ(page.matching, expected.size());
  }
}

TEST(GatewayInbox, NewestFirstInPages) {
  Inbox inbox;
  // Connections may report a little out of the order of their numbers.
  for (const std::uint64_t n : {1, 2, 4, 3, 5, 7, 6}) inbox.Handled(Numbered(n));
  // The list is sorted by request number, not by arrival: 7 comes first although 6 was the last
  // one handed in.
  gateway::InboxPage page = inbox.List({}, std::nullopt, 3);
  EXPECT_EQ(Numbers(page), (std::vector<std::uint64_t>{7, 6, 5}));
  // matching counts all that the filter lets through, not just the three on this page.
  EXPECT_EQ(page.matching, 7u);
  // The cursor is the lowest number on the page. The next call passes it back as an exclusive
  // upper bound, so 5 leads to 4, 3, 2 with nothing repeated or skipped.
  EXPECT_EQ(page.next_before, 5u);
  EXPECT_EQ(page.arrival, 7u);
  page = inbox.List({}, 5, 3);
  EXPECT_EQ(Numbers(page), (std::vector<std::uint64_t>{4, 3, 2}));
  EXPECT_EQ(page.next_before, 2u);
  page = inbox.List({}, 2, 3);
  EXPECT_EQ(Numbers(page), (std::vector<std::uint64_t>{1}));
  // An unset cursor is what tells a caller that no older entries are left.
  EXPECT_FALSE(page.next_before);
  ASSERT_TRUE(inbox.Get(4));
  EXPECT_EQ(inbox.Get(4)->handled.number, 4u);
  // Number and arrival are separate: request 4 was handed in third, before 3, so its arrival is 3.
  EXPECT_EQ(inbox.Get(4)->arrival, 3u);
  EXPECT_FALSE(inbox.Get(8));
}

TEST(GatewayInbox, KeepsAtMostKeepAndClears) {
  Inbox inbox(3);
  // Five requests go into room for three, so 1 and 2 are let go. Number 2 is the login.
  for (std::uint64_t n = 1; n <= 5; ++n) {
    inbox.Handled(Numbered(n, n == 2 ? RequestKind::login : RequestKind::unit));
  }
  gateway::InboxCounts counts = inbox.counts();
  EXPECT_EQ(counts.held, 3u);
  // Four units were handed in, 1, 3, 4 and 5, but number 1 is gone again. The count of 3 therefore
  // follows what is held, not everything ever received.
  EXPECT_EQ(counts.messages, 3u);
  EXPECT_EQ(counts.keep, 3u);
  EXPECT_EQ(counts.dropped, 2u);
  EXPECT_FALSE(inbox.Get(2));
  EXPECT_EQ(Numbers(inbox.List({}, std::nullopt, 10)), (std::vector<std::uint64_t>{5, 4, 3}));
  // Clear reports how many entries it removed, here the three still held and not the five
  // received.
  EXPECT_EQ(inbox.Clear(), 3u);
  counts = inbox.counts();
  EXPECT_EQ(counts.held, 0u);
  EXPECT_EQ(counts.messages, 0u);
  EXPECT_TRUE(inbox.List({}, std::nullopt, 10).entries.empty());
}

TEST(GatewayInbox, StreamsWaitForWhatComesNext) {
  Inbox inbox;
  inbox.Handled(Numbered(1));
  // A stream's position has two parts: the last arrival it has seen and the count of clears. Both
  // are handed back to WaitAfter, which compares them with the present state.
  const gateway::InboxChange start = inbox.Now();
  EXPECT_EQ(start.arrival, 1u);
  std::thread sender([&] {
    inbox.Handled(Numbered(2, RequestKind::login));
    inbox.Handled(Numbered(3));
  });
  // Each wait returns what arrived after its position, the filter applied.
  std::vector<std::uint64_t> seen;
  std::uint64_t arrival = start.arrival;
  // The number of rounds depends on timing. One wait may return both new requests or only the
  // login; in the second case nothing is added, yet the position moves from 1 to 2 and the loop
  // goes on.
  while (arrival < 3) {
    const gateway::InboxChange change =
        inbox.WaitAfter(arrival, start.clears, Filter("", "bC"), std::chrono::seconds(5));
    // Without progress the loop would ask from the same position again, so a wait that ends with
    // nothing new counts as a failure.
    ASSERT_GT(change.arrival, arrival);
    EXPECT_FALSE(change.cleared);
    for (const auto& entry : change.added) seen.push_back(entry->handled.number);
    arrival = change.arrival;
  }
  sender.join();
  // Request 2 is a login and is kept out by the filter, but its arrival still counts towards the
  // position.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{3}));

  // From an earlier position, what is still held comes again.
  EXPECT_EQ(inbox.WaitAfter(0, start.clears, {}, std::chrono::seconds(5)).added.size(), 3u);
  // start.clears was taken before this call, so the next wait finds a different count of clears
  // and reports cleared, even though no request has arrived since.
  inbox.Clear();
  const gateway::InboxChange cleared =
      inbox.WaitAfter(arrival, start.clears, {}, std::chrono::seconds(5));
  EXPECT_TRUE(cleared.cleared);
  EXPECT_TRUE(cleared.added.empty());
  std::thread closer([&] { inbox.Close(); });
  // Passes the count from after the clear, so the earlier clear is not reported again and only
  // Close can end this wait early. It does not matter whether Close runs before the wait begins or
  // during it.
  EXPECT_TRUE(inbox.WaitAfter(arrival, cleared.clears, {}, std::chrono::seconds(5)).closed);
  closer.join();
}

// A stream reads from its place in parts, each entry once and in the order of
// arrival, however far the request numbers are from that order, and skips what
// was deleted or let go to stay within keep.
TEST(GatewayInbox, StreamsReadOnInPartsFromTheirPlace) {
  constexpr std::size_t kKeep = 300;
  Inbox inbox(kKeep);
  // Reads from a position to the end in parts of at most seven and returns the numbers in the
  // order they came. The end is reached when a call leaves the position where it was. The clears
  // argument stays 0 because this inbox is never cleared.
  const auto read_from = [&inbox](std::uint64_t arrival) {
    std::vector<std::uint64_t> numbers;
    for (;;) {
      const gateway::InboxChange change = inbox.ChangeAfter(arrival, 0, {}, 7);
      EXPECT_LE(change.added.size(), 7u);
      for (const auto& entry : change.added) {
        // Every entry must lie beyond the position the part was asked from; otherwise a stream
        // would get it twice.
        EXPECT_GT(entry->arrival, arrival);
        numbers.push_back(entry->handled.number);
      }
      if (change.arrival == arrival) return numbers;
      arrival = change.arrival;
    }
  };
  // Numbers 2 to 200 arrive first; a stream reads to the end of them.
  std::vector<std::uint64_t> handed;
  for (std::uint64_t n = 2; n <= 200; ++n) {
    inbox.Handled(Numbered(n));
    handed.push_back(n);
  }
  // 199 entries in parts of at most 7 need at least 29 calls, so this covers many joins between
  // parts.
  EXPECT_EQ(read_from(0), handed);
  // Taken before number 1 is handed in, so that the read below must return that request and
  // nothing else.
  const std::uint64_t place = inbox.Now().arrival;
  // Number 1 comes last, listed before all the others: the stream still sees it.
  inbox.Handled(Numbered(1));
  handed.push_back(1);
  EXPECT_EQ(read_from(place), (std::vector<std::uint64_t>{1}));
  // In the list, number 1 is the oldest although it arrived last, so the first page still starts
  // at 200.
  EXPECT_EQ(Numbers(inbox.List({}, std::nullopt, 2)), (std::vector<std::uint64_t>{200, 199}));

  // Deleted entries are not read again.
  std::vector<std::uint64_t> deleted;
  std::vector<std::uint64_t> left;
  // Takes out every multiple of 3, scattered through the sequence, so reading has to step over
  // many gaps. left keeps the order of arrival, with number 1 at its end.
  for (const std::uint64_t n : handed) (n % 3 == 0 ? deleted : left).push_back(n);
  EXPECT_EQ(inbox.Delete(deleted), deleted.size());
  EXPECT_EQ(read_from(0), left);

  // Past keep the oldest numbers go; what a stream reads is what the list holds.
  for (std::uint64_t n = 201; n <= 600; ++n) inbox.Handled(Numbered(n));
  // 134 entries were left and 400 more came, 534 in all, so the 234 lowest numbers go: the 134 old
  // ones and 201 to 300.
  const std::vector<std::uint64_t> read = read_from(0);
  std::vector<std::uint64_t> listed = Numbers(inbox.List({}, std::nullopt, kKeep));
  // The list runs from newest to oldest and the stream the other way. Reversing is enough because
  // the entries still held, 301 to 600, arrived in the order of their numbers.
  std::reverse(listed.begin(), listed.end());
  EXPECT_EQ(read, listed);
  EXPECT_EQ(read.size(), kKeep);
  EXPECT_EQ(read.front(), 301u);
}

// Senders on several threads and a stream reading at once: the stream sees each
// place once and in order, and whatever the inbox let go to stay within keep is
// counted, whether the gateway's queue or the entries let it go.
TEST(GatewayInbox, SendersAndAStreamAtOnce) {
  constexpr std::size_t kKeep = 50;
  constexpr std::uint64_t kEach = 2000;
  constexpr int kSenders = 4;
  Inbox inbox(kKeep);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&inbox, s] {
      // Gives each sender its own numbers: sender 0 hands in 1, 5, 9 and so on, sender 3 hands in
      // 4, 8 up to 8000. Together they cover 1 to 8000 once each, while the order of arrival
      // across threads is left to chance.
      for (std::uint64_t i = 0; i < kEach; ++i) inbox.Handled(Numbered(i * kSenders + s + 1));
    });
  }
  std::uint64_t arrival = 0;
  bool in_order = true;
  while (arrival < kEach * kSenders) {
    // The short timeout is no failure here: a wait that ends without news just goes round the loop
    // again.
    const gateway::InboxChange change =
        inbox.WaitAfter(arrival, 0, {}, std::chrono::milliseconds(100));
    for (const auto& entry : change.added) {
      // arrival moves with each entry, so this compares neighbours within a part as well as the
      // first entry with the previous part.
      in_order = in_order && entry->arrival > arrival;
      arrival = entry->arrival;
    }
    // Requests already let go are not in added, so the last entry seen may lie behind the position
    // the inbox reports. Without this step the loop might never reach 8000, for instance when the
    // last request to arrive has a low number and is dropped.
    arrival = std::max(arrival, change.arrival);
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_TRUE(in_order);
  const gateway::InboxCounts counts = inbox.counts();
  EXPECT_EQ(counts.held, kKeep);
  // Nothing is deleted or cleared in this test, so each request is either held or counted as
  // dropped: 50 + 7950 = 8000.
  EXPECT_EQ(counts.held + counts.dropped, kEach * kSenders);
  EXPECT_EQ(inbox.Now().arrival, kEach * kSenders);

  // With nobody reading, the same holds.
  Inbox unread(kKeep);
  // No stream or list call runs in between, so staying within keep must not depend on a reader:
  // 950 of the 1000 have to go and be counted.
  for (std::uint64_t n = 1; n <= 1000; ++n) unread.Handled(Numbered(n));
  EXPECT_EQ(Numbers(unread.List({}, std::nullopt, 3)),
            (std::vector<std::uint64_t>{1000, 999, 998}));
  EXPECT_EQ(unread.counts().held + unread.counts().dropped, 1000u);
  EXPECT_EQ(unread.counts().held, kKeep);
}

// Every kind's fields lie inside its record, in order, without overlapping, and
// where the layouts put them.
TEST(GatewayInbox, RecordFieldsOfEveryKind) {
  // some names only a few fields per kind, as name, offset and width; the general checks below
  // cover all the fields. short_form is listed twice because scrambling changes its layout: the
  // message grows from 120 to 129 bytes and a mark follows at 56 + 129 = 185.
  const struct {
    RequestKind kind;
    bool scrambled;
    std::size_t size;
    std::vector<std::tuple<std::string_view, std::size_t, std::size_t>> some;
  } cases[] = {
      {RequestKind::held,
       false,
       328,
       {{"kind", 0, 2}, {"status", 94, 1}, {"message", 107, 120}, {"aux_text", 312, 16}}},
      {RequestKind::unit, false, 328, {{"dest_name", 264, 32}, {"member_no", 296, 4}}},
      {RequestKind::batch, false, 328, {{"member_no", 248, 4}}},
      {RequestKind::secret,
       false,
       328,
       {{"secret_flag", 300, 4}, {"secret_mark", 321, 1}, {"aux_text", 322, 6}}},
      {RequestKind::url_unit, false, 328, {{"message", 107, 80}, {"url", 187, 62}}},
      {RequestKind::url_batch, false, 328, {{"dest_name", 279, 32}, {"member_no", 312, 4}}},
      {RequestKind::cash, false, 328, {{"user_code", 66, 12}, {"reply_value2", 308, 4}}},
      {RequestKind::login, false, 328, {{"password", 50, 16}, {"reply_value1", 304, 4}}},
      {RequestKind::short_form, false, 200, {{"status", 15, 1}, {"message", 56, 120}}},
      {RequestKind::short_form,
       true,
       200,
       {{"secret_flag", 52, 4}, {"message", 56, 129}, {"secret_mark", 185, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(gateway::KindName(c.kind)) + (c.scrambled ? " scrambled" : ""));
    const std::vector<gateway::NamedField> fields = gateway::RecordFields(c.kind, c.scrambled);
    std::size_t end = 0;
    for (const gateway::NamedField& field : fields) {
      // end is where the previous field stopped. Gaps are allowed, overlaps and fields out of
      // order are not.
      EXPECT_GE(field.offset, end) << field.name;
      end = field.offset + field.width;
    }
    // A last field may fill the record exactly: in the secret layout aux_text starts at 322 and is
    // 6 wide, which ends at 328.
    EXPECT_LE(end, c.size);
    for (const auto& [name, offset, width] : c.some) {
      const auto found =
          std::find_if(fields.begin(), fields.end(),
                       [name = name](const auto& field) { return field.name == name; });
      // Has to stop the test, since found is dereferenced right after.
      ASSERT_NE(found, fields.end()) << name;
      EXPECT_EQ(found->offset, offset) << name;
      EXPECT_EQ(found->width, width) << name;
    }
  }
}

TEST(GatewayInbox, JsonBodiesRead) {
  std::string error;
  // The raw literal passes the backslashes on untouched, so the parser itself must resolve the
  // escapes. The spaces around the object must be accepted as well.
  const std::optional<json::JsonValue> value = json::ParseJson(
      R"( {"a":[1,-2.5e1,true,false,null],"s":"\"\\\/\n\u00e9\ud55c\ud83d\ude00","e":{}} )", error);
  ASSERT_TRUE(value) << error;
  ASSERT_EQ(value->members.size(), 3u);
  const json::JsonValue& list = *value->Find("a");
  ASSERT_EQ(list.items.size(), 5u);
  EXPECT_EQ(list.items[1].number, -25);
  EXPECT_TRUE(list.items[2].boolean);
  EXPECT_EQ(list.items[4].type, json::JsonValue::Type::null);
  EXPECT_EQ(value->Find("s")->string, "\"\\/\n\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80");
  EXPECT_EQ(value->Find("e")->type, json::JsonValue::Type::object);
  EXPECT_EQ(value->Find("missing"), nullptr);

  // Positions are byte offsets from 0 and point to where reading stopped: in {"a":1,} the closing
  // brace is byte 7. The 40 open brackets are given up at byte 17, so the limit on depth acts long
  // before the text runs out.
  const struct {
    std::string text, error;
  } bad[] = {
      {"", "a value is missing at byte 0"},
      {"{\"a\":1,}", "a member name is missing at byte 7"},
      {"[1 2]", "']' is missing at byte 3"},
      {"{\"a\" 1}", "':' is missing at byte 5"},
      {"\"abc", "the string does not end at byte 4"},
      {"\"\\ud800\"", "a lone surrogate at byte 7"},
      {"\"a\tb\"", "a control character in a string at byte 3"},
      {"tru", "unknown word at byte 0"},
      {"1 2", "unexpected text after the value at byte 2"},
      {"-", "not a value at byte 1"},
      {std::string(40, '['), "nested too deeply at byte 17"},
  };
  for (const auto& c : bad) {
    // Emptied each time so that a message left by the previous row cannot pass for this one.
    error.clear();
    EXPECT_FALSE(json::ParseJson(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(GatewayInbox, RulesReplacedWhileRunning) {
  gateway::OutcomeRules rules;
  EXPECT_EQ(gateway::RulesJson(rules), R"({"rules":[],"fail_rate":0,"fail_with":"X","seed":0})");
  std::string error;
  ASSERT_TRUE(gateway::ReplaceRules(
      R"({"rules":["0109999=X",{"rule":"kind:QX=0x85","times":2}],"fail_rate":0.5,)"
      R"("fail_with":"close","seed":7})",
      rules, error))
      << error;
  // Both ways of writing a rule come back in the object form. A rule given as a plain string has
  // no limit, shown as times null.
  EXPECT_EQ(gateway::RulesJson(rules),
            R"({"rules":[{"rule":"0109999=X","times":null},{"rule":"kind:QX=0x85","times":2}],)"
            R"("fail_rate":0.5,"fail_with":"close","seed":7})");

  // A rule with times decides that many requests, then goes.
  gateway::Request secret;
  secret.kind = RequestKind::secret;
  ASSERT_TRUE(gateway::ReplaceRules(R"({"rules":[{"rule":"kind:QX=X","times":2}]})", rules, error));
  // Two matching requests use up times 2. The reason repeats the rule's own text, which is what
  // the inbox's text search finds.
  for (int i = 0; i < 2; ++i) {
    const std::optional<gateway::Outcome> outcome = rules.Decide(secret, "kim01");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 'X');
    EXPECT_EQ(outcome->reason, "rule kind:QX=X");
  }
  EXPECT_FALSE(rules.Decide(secret, "kim01"));
  // The rule is removed once used up, not kept with a count of zero. Eleven characters are just
  // {"rules":[] so the other settings are not compared here.
  EXPECT_EQ(gateway::RulesJson(rules).substr(0, 11), R"({"rules":[])");

  // Some of these bodies are wrong only in part: beside the unknown key count stands a valid rule
  // any=X, and it must not be taken on its own.
  const struct {
    const char* body;
    const char* error;
  } bad[] = {
      {"[]", "the body is a JSON object"},
      {"{\"rules\":\"any=X\"}", "rules is a list"},
      {"{\"rules\":[\"any=maybe\"]}",
       "unknown outcome 'maybe' (a status letter, 0xNN, close or silence)"},
      {"{\"rules\":[{\"rule\":\"any=X\",\"times\":0}]}",
       "times takes a whole number from 1 (or null for no end)"},
      {"{\"rules\":[{\"rule\":\"any=X\",\"count\":1}]}", "unknown key in a rule: count"},
      {"{\"rules\":[5]}",
       "a rule is \"SELECTOR=OUTCOME\" or {\"rule\":\"SELECTOR=OUTCOME\",\"times\":N}"},
      {"{\"fail_rate\":1.5}", "fail_rate takes a number from 0 to 1"},
      {"{\"fail_with\":\"never\"}", "fail_with takes a status letter, 0xNN, close or silence"},
      {"{\"seed\":-1}", "seed takes a whole number"},
      {"{\"rate\":1}", "unknown key rate (rules, fail_rate, fail_with, seed)"},
      {"{", "a member name is missing at byte 1"},
  };
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(gateway::ReplaceRules(c.body, rules, error)) << c.body;
    EXPECT_EQ(error, c.error) << c.body;
  }
  EXPECT_EQ(gateway::RulesJson(rules).substr(0, 11), R"({"rules":[])");  // nothing changed
}

TEST(GatewayInbox, EntryJsonIsTheRecordLine) {
  Inbox inbox;
  const std::vector<gateway::HandledRequest> handled = SampleRequests();
  for (const auto& h : handled) inbox.Handled(h);
  const gateway::InboxEntry& entry = *inbox.Get(1);
  // handled[0] is request 1, the same one that Get(1) returned, so the lines can be compared as
  // text.
  const std::string line = gateway::JsonLine(handled[0]);
  const std::string without_raw = gateway::JsonLine(handled[0], false);
  EXPECT_EQ(gateway::EntryJson(entry), without_raw);
  EXPECT_EQ(without_raw.find("\"raw\""), std::string::npos);
  // Dropping the final brace leaves a prefix, which the full line must share. So raw may only be
  // added after all the other members.
  EXPECT_EQ(line.substr(0, without_raw.size() - 1), without_raw.substr(0, without_raw.size() - 1));
  const std::string detail = gateway::EntryDetailJson(entry);
  // The detail extends the full line, raw included, in the same way: the layout and the closing
  // members come after it.
  EXPECT_EQ(detail.substr(0, line.size() - 1), line.substr(0, line.size() - 1));
  EXPECT_NE(detail.find(R"(,"layout":[{"name":"kind","offset":0,"width":2},)"), std::string::npos);
  EXPECT_NE(detail.find(R"({"name":"message","offset":107,"width":120},)"), std::string::npos);
  // A plain send has no closing record, and both members are then written as null instead of being
  // left out.
  EXPECT_TRUE(detail.ends_with(R"(,"closing_raw":null,"closing_layout":null})")) << detail;
}

TEST(GatewayInbox, CommandLine) {
  std::string error;
  // Without arguments the inbox is not served over HTTP, while raw records are kept in the output
  // and keep has its default.
  auto command = gateway::ParseGatewayCommand({}, error);
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->http);
  EXPECT_EQ(command->keep, gateway::kDefaultKeep);
  EXPECT_TRUE(command->raw);
  command = gateway::ParseGatewayCommand({"--http", "0", "--keep", "7", "--no-raw"}, error);
  ASSERT_TRUE(command) << error;
  // A port on its own means the loopback address; listening on other interfaces takes an explicit
  // host, as in the next command.
  EXPECT_EQ(command->http, (gateway::Endpoint{"127.0.0.1", 0}));
  EXPECT_EQ(command->keep, 7u);
  EXPECT_FALSE(command->raw);
  command = gateway::ParseGatewayCommand({"--http", "0.0.0.0:8081"}, error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(command->http, (gateway::Endpoint{"0.0.0.0", 8081}));
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--keep", "0"}, "--keep takes a whole number from 1, not 0"},
           {{"--http", "127.0.0.1:x"}, "not a port: 'x'"},
           {{"--http"}, "--http needs a value"}}) {
    EXPECT_FALSE(gateway::ParseGatewayCommand(args, error));
    EXPECT_EQ(error, message);
  }
  // Appended piece by piece: GCC 12 misreads "text" + std::string (-Wrestrict).
  std::string keep_default = "(default ";
  keep_default += std::to_string(gateway::kDefaultKeep);
  keep_default += ";";
  // Builds the expected text from the constant, so the help fails this test if its stated default
  // no longer agrees with kDefaultKeep.
  EXPECT_NE(std::string(gateway::GatewayHelp()).find(keep_default), std::string::npos);
}

// The Windows build, and any build without libmicrohttpd, refuses --http.
TEST(GatewayInbox, WithoutAnHttpLibraryTheInboxIsNotServed) {
  // Only a build without the HTTP library can show the refusal; elsewhere the test is reported as
  // skipped, not passed.
  if (gateway::InboxServer::Available()) GTEST_SKIP() << "this build serves the inbox";
  // Declared before the emulator and the server that are given it, so it is destroyed after both.
  Inbox inbox;
  gateway::Emulator emulator(testing::LoopbackOptions(), inbox);
  gateway::InboxServer server(inbox, emulator);
  std::string error;
  EXPECT_FALSE(server.Start({"127.0.0.1", 0}, error));
  EXPECT_EQ(error, "--http is not built in: this brevio-gateway was built without an HTTP library");
}

}  // namespace
}  // namespace brevio
