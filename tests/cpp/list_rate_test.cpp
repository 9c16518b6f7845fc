// A list of 1,000 recipients against the gateway emulator with a seeded failure
// rate: every refusal the emulator made reaches the callback and the summary, and
// progress counts every recipient.
#include <gtest/gtest.h>

#include <set>

#include "cpp_test_settings.h"
#include "emulator_fixture.h"

namespace brevio {
namespace {

TEST(CppListRate, EveryRefusalOfAScriptedFailureRateIsReported) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  // Outcome "X" gives each scripted refusal the status that the tally after the send looks for.
  options.rules.SetFailRate(0.3, *gateway::ParseOutcome("X"), 11);
  testing::RunningEmulator emulator(std::move(options));
  Settings settings = testing::CppSettings(emulator.env(), emulator.port());
  settings.log_dir.reset();

  // All names are in place before the second loop reads them, so no later growth of the vector can
  // move a string that a recipient may refer to.
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(std::to_string(i).insert(0, 1, 'r'));
  std::vector<Recipient> recipients;
  for (const std::string& name : names) {
    recipients.push_back({name, PhoneNumber("010", "1234", "5678"), "hello"});
  }
  std::set<std::int32_t> reported;
  std::size_t last_done = 0;
  std::optional<std::size_t> total;
  ListOptions list_options;
  list_options.on_progress = [&](std::size_t done, std::optional<std::size_t> known) {
    // Starting from 0, the first call must say 1; a skipped, repeated or out-of-order count fails
    // here.
    EXPECT_EQ(done, last_done + 1);
    last_done = done;
    total = known;
  };
  list_options.on_recipient = [&](const RecipientReport& report) {
    // The list call is left at its defaults, so the index is expected to equal the member number
    // the emulator sees: index 7 matches member 7.
    if (report.outcome == Outcome::refused)
      reported.insert(static_cast<std::int32_t>(report.index));
  };
  const ListSummary summary =
      Client(settings).SendList({"kim01", "s3cret", "", ""}, {}, recipients, list_options);

  // Wait for all 1,000 to be handled before reading them, or late refusals could be missing from
  // the set.
  emulator.observer().WaitForHandled(1000);
  std::set<std::int32_t> refused;
  for (const gateway::HandledRequest& handled : emulator.handled()) {
    if (handled.outcome.status == 'X') refused.insert(handled.request.member_no);
  }
  // Without this bound, two empty sets would pass the comparison below.
  EXPECT_GT(refused.size(), 200u);  // about 300 of 1,000
  EXPECT_EQ(reported, refused);
  // Refused recipients do not make the list itself fail.
  EXPECT_EQ(summary.outcome, Outcome::accepted);
  EXPECT_EQ(summary.refused, refused.size());
  EXPECT_EQ(summary.accepted, 1000 - refused.size());
  EXPECT_EQ(summary.failed + summary.not_attempted, 0u);
  EXPECT_EQ(summary.resume_at, 1000u);
  EXPECT_EQ(last_done, 1000u);
  EXPECT_EQ(total, std::optional<std::size_t>(1000));
}

}  // namespace
}  // namespace brevio
