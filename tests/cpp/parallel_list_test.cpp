// Lists over several connections at once: reports and transfer-log lines in list
// order whatever order the replies come in, the same records and lines as the C
// export, and a stop in the middle that a resumed run completes with each
// recipient sent exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include "cpp_test_settings.h"
#include "records/byte_order.h"
#include "records/record_layout.h"
#include "send/batch_send.h"

namespace brevio {
namespace {

using testing::AwaitFinished;
using testing::Bytes;
using testing::Close;
using testing::MemberOf;
using testing::Read;
using testing::Reply;
using testing::Script;
using testing::ScriptedGateway;

const Account& kAccount = testing::kTestAccount;

// Refuses every recipient whose member number is a multiple of five, and notes
// the order in which it answered.
class AnsweringGateway {
 public:
  testing::Responder Responder() {
    return [this](const Bytes& request) {
      Bytes reply = request;
      const std::int32_t member = MemberOf(request);
      reply[records::common::status] = member % 5 == 0 ? 'X' : 'O';
      std::lock_guard lock(mutex_);
      answered_.push_back(member);
      return reply;
    };
  }
  std::vector<std::int32_t> answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int32_t> answered_;
};

std::string ListText(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += std::string("r") + std::to_string(i) + std::string(" 010 ") + std::to_string(1000 + i) +
            " 5678 hello " + std::to_string(i) + "\n";
  }
  return text;
}

TEST(CppParallelList, RepliesOutOfOrderAreReportedAndLoggedInListOrder) {
  testing::TestEnvironment c_env, cpp_env;
  constexpr std::size_t kCount = 40;
  const auto c_path = c_env.log_dir() / "list.txt";
  const auto cpp_path = cpp_env.log_dir() / "list.txt";
  std::ofstream(c_path) << ListText(kCount);
  std::ofstream(cpp_path) << ListText(kCount);

  AnsweringGateway sequential;
  ScriptedGateway c_gateway({{Read(328), Reply(sequential.Responder())}});
  records::MessageFields call;
  call.account = {"kim01", "s3cret", "C01", ""};
  call.reserve_date = "00000000";
  call.member_no = 100;
  ASSERT_EQ(send::BatchSend(c_env.SettingsFor(c_gateway), c_path.string().c_str(), call), 1);

  // Connection 0 answers only after seven others, connection 16 after all but
  // the last few: their recipients' replies come late.
  AnsweringGateway parallel;
  std::vector<Script> scripts(24, {Read(328), Reply(parallel.Responder())});
  scripts[0] = {Read(328), AwaitFinished(7), Reply(parallel.Responder())};
  scripts[16] = {Read(328), AwaitFinished(23), Reply(parallel.Responder())};
  ScriptedGateway gateway(scripts);
  ListCall list_call;
  list_call.member_no = 100;
  ListOptions options;
  options.connections = 8;
  std::vector<std::size_t> indices;
  std::vector<Outcome> outcomes;
  options.on_recipient = [&](const RecipientReport& report) {
    indices.push_back(report.index);
    outcomes.push_back(report.outcome);
    EXPECT_EQ(report.dest_name, std::string("r") + std::to_string(report.index));
    EXPECT_EQ(report.dest[1], std::to_string(1000 + report.index));
  };
  std::size_t last_done = 0;
  options.on_progress = [&](std::size_t done, std::optional<std::size_t>) {
    EXPECT_EQ(done, ++last_done);
  };
  const ListSummary summary = Client(testing::CppSettings(cpp_env, gateway.port()))
                                  .SendListFile(kAccount, list_call, cpp_path.string(), options);

  std::vector<std::size_t> in_order(kCount);
  std::vector<Outcome> expected(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    in_order[i] = i;
    expected[i] = (100 + i) % 5 == 0 ? Outcome::refused : Outcome::accepted;
  }
  EXPECT_EQ(indices, in_order);
  EXPECT_EQ(outcomes, expected);
  EXPECT_EQ(summary.outcome, Outcome::accepted);
  EXPECT_EQ(summary.accepted, 32u);
  EXPECT_EQ(summary.refused, 8u);
  EXPECT_EQ(summary.resume_at, kCount);
  EXPECT_TRUE(summary.done_past_resume.empty());

  // The gateway answered out of order, and the log still reads as the C export's.
  const std::vector<std::int32_t> answered = parallel.answered();
  ASSERT_EQ(answered.size(), kCount);
  EXPECT_FALSE(std::is_sorted(answered.begin(), answered.end()));
  EXPECT_EQ(testing::LogLines(testing::AllLogs(cpp_env)), testing::LogLines(c_env.LogText()));
  EXPECT_EQ(testing::LogLines(c_env.LogText()).size(), kCount);

  // The same records, member numbers included, whatever order they went in.
  c_gateway.WaitForFinished(kCount);
  gateway.WaitForFinished(kCount);
  std::multiset<std::string> c_records, cpp_records;
  for (const Bytes& request : c_gateway.requests()) c_records.insert(testing::Hex(request));
  for (const Bytes& request : gateway.requests()) cpp_records.insert(testing::Hex(request));
  EXPECT_EQ(cpp_records, c_records);
}

struct StopCase {
  const char* name;
  bool later_connections_fail;  // else only connection 20 fails
};
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class CppParallelListStop : public ::testing::TestWithParam<StopCase> {};

// A failure in the middle of a K = 8 list: no recipient starts after it, those in
// flight finish and are reported, and the resume index with the recipients done
// past it sends exactly the missing ones.
TEST_P(CppParallelListStop, AResumedRunSendsExactlyTheMissingRecipients) {
  testing::TestEnvironment env;
  constexpr std::size_t kCount = 100;
  const auto path = env.log_dir() / "list.txt";
  std::ofstream(path) << ListText(kCount);
  ListOptions options;
  options.connections = 8;

  AnsweringGateway first;
  std::vector<Script> scripts(20, {Read(328), Reply(first.Responder())});
  // Connection 20 fails only once seven later ones have been answered.
  scripts.push_back({Read(328), AwaitFinished(27), Close()});
  if (!GetParam().later_connections_fail) scripts.push_back({Read(328), Reply(first.Responder())});
  ListSummary summary;
  std::set<std::size_t> sent;
  std::size_t reports = 0;
  {
    ScriptedGateway gateway(scripts);
    Settings settings = testing::CppSettings(env, gateway.port());
    settings.log_dir.reset();
    options.on_recipient = [&](const RecipientReport& report) {
      EXPECT_EQ(report.index, reports++);  // in list order, also past the stop
      if (report.outcome == Outcome::accepted || report.outcome == Outcome::refused) {
        sent.insert(report.index);
      }
    };
    summary = Client(settings).SendListFile(kAccount, {}, path.string(), options);
  }
  EXPECT_EQ(summary.outcome, Outcome::receive_failed);
  EXPECT_EQ(summary.total, kCount);
  EXPECT_EQ(summary.accepted + summary.refused + summary.failed + summary.not_attempted, kCount);
  EXPECT_EQ(reports, kCount);  // those not attempted too
  EXPECT_EQ(summary.accepted + summary.refused, sent.size());
  EXPECT_GE(summary.resume_at, 13u);  // at least the 20 answered less 7 in flight
  EXPECT_LE(summary.resume_at, 27u);  // at most connection 20 and seven in flight
  EXPECT_GT(summary.not_attempted, 0u);
  // Every recipient before the resume index was sent, and those sent past it are
  // the ones the summary names.
  for (std::size_t i = 0; i < summary.resume_at; ++i) EXPECT_TRUE(sent.count(i)) << i;
  std::vector<std::size_t> past;
  for (const std::size_t i : sent) {
    if (i > summary.resume_at) past.push_back(i);
  }
  EXPECT_EQ(summary.done_past_resume, past);
  if (!GetParam().later_connections_fail) {
    EXPECT_FALSE(past.empty());
  }

  AnsweringGateway second;
  ScriptedGateway gateway({{Read(328), Reply(second.Responder())}});
  Settings settings = testing::CppSettings(env, gateway.port());
  settings.log_dir.reset();
  options.on_recipient = nullptr;
  options.start_at = summary.resume_at;
  options.skip = summary.done_past_resume;
  const ListSummary rest = Client(settings).SendListFile(kAccount, {}, path.string(), options);
  EXPECT_EQ(rest.outcome, Outcome::accepted);
  EXPECT_EQ(rest.accepted + rest.refused, kCount - sent.size());
  EXPECT_EQ(rest.resume_at, kCount);
  gateway.WaitForFinished(kCount - sent.size());
  std::set<std::size_t> resent;
  for (const Bytes& request : gateway.requests()) {
    EXPECT_TRUE(resent.insert(static_cast<std::size_t>(MemberOf(request))).second);
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_NE(sent.count(i), resent.count(i)) << "recipient " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, CppParallelListStop,
                         ::testing::Values(StopCase{"OneConnectionFails", false},
                                           StopCase{"TheGatewayGoesAway", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CppParallelList, ConnectionsOutsideOneTo256SendNothing) {
  testing::TestEnvironment env;
  ScriptedGateway gateway({{Read(328), Reply(testing::StatusReply('O'))}});
  const std::vector<Recipient> recipients = {{"Kim", "010-1234-5678", "hi"}};
  for (const std::size_t connections : {std::size_t{0}, std::size_t{257}}) {
    ListOptions options;
    options.connections = connections;
    const ListSummary summary = Client(testing::CppSettings(env, gateway.port()))
                                    .SendList(kAccount, {}, recipients, options);
    EXPECT_EQ(summary.outcome, Outcome::bad_setting);
    EXPECT_EQ(summary.detail,
              std::string("connections ") + std::to_string(connections) + " is not 1 to 256");
    EXPECT_EQ(summary.not_attempted, 1u);
    EXPECT_EQ(summary.resume_at, 0u);
  }
  EXPECT_EQ(gateway.connections(), 0u);
}

}  // namespace
}  // namespace brevio
