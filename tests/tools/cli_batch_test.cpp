// brevio pointed at brevio-gateway on an ephemeral port with --gateway: the batch's
// per-recipient report, summary, exit status and resume line checked against what
// the gateway recorded; its progress on a terminal and not when redirected; the
// checks made before anything is sent; --dry-run, --verbose and --version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "child_process.h"
#include "common/json/reader.h"
#include "test_environment.h"

namespace brevio {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Finished;

const std::string kGateway = BREVIO_GATEWAY_EXE;
const std::string kCli = BREVIO_CLI_EXE;
const std::vector<std::string> kAccount = {"BREVIO_USER=kim01", "BREVIO_PASSWORD=s3cret",
                                           "BREVIO_GATEWAY=", "BREVIO_LOG_DIR="};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A JSON line's value of a key, as written (strings without their quotes).
std::string Value(const std::string& json, const std::string& key) {
  const std::string find = "\"" + key + "\":";
  std::size_t at = json.find(find);
  if (at == std::string::npos) return "";
  at += find.size();
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}", at) - at);
}

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = env_.log_dir() / "record.jsonl";
    list_ = env_.log_dir() / "list.txt";
  }
  void TearDown() override {
    if (gateway_) StopGateway();
  }
  // again: on the address of the gateway before, which a printed resume line names.
  // With console, the gateway prints a line for each request it handles, which
  // AwaitGatewayLine reads.
  void StartGateway(std::vector<std::string> extra = {}, bool again = false, bool console = false) {
    fs::remove(record_);  // the record of this run only
    std::vector<std::string> args = {"--listen", again ? address_ : "127.0.0.1:0", "--record",
                                     record_.string()};
    if (!console) args.push_back("--quiet");
    args.insert(args.end(), extra.begin(), extra.end());
    gateway_ = std::make_unique<ChildProcess>(kGateway, args);
    const std::optional<std::string> line = gateway_->ReadLine();
    ASSERT_TRUE(line && line->starts_with("listening on 127.0.0.1:")) << gateway_->err();
    address_ = line->substr(std::string("listening on ").size());
  }
  // Reads the gateway's console until a line holding text; false when none
  // came in time.
  bool AwaitGatewayLine(std::string_view text) {
    while (const std::optional<std::string> line = gateway_->ReadLine()) {
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The gateway's record: one JSON line per request it handled.
  std::vector<std::string> StopGateway() {
    gateway_->Signal(SIGTERM);
    EXPECT_EQ(gateway_->Wait(), 0);
    gateway_.reset();
    std::ifstream file(record_);
    std::ostringstream text;
    text << file.rdbuf();
    return Lines(text.str());
  }
  std::vector<std::string> To(std::vector<std::string> args) const {
    args.insert(args.end(), {"--gateway", address_, "--log-dir", env_.log_dir().string()});
    return args;
  }
  Finished Cli(const std::vector<std::string>& args) const {
    return testing::Run(kCli, To(args), kAccount);
  }
  void WriteList(const std::string& text) const { std::ofstream(list_, std::ios::binary) << text; }
  // The "resume with:" command a run printed, gateway and log directory included.
  static std::string ResumeLine(const std::string& err) {
    const std::string prefix = "resume with: ";
    const std::size_t at = err.find(prefix);
    EXPECT_NE(at, std::string::npos) << err;
    if (at == std::string::npos) return "false";
    return err.substr(at + prefix.size(), err.find('\n', at) - at - prefix.size());
  }
  // Runs a command line through a real shell, with brevio on its PATH.
  Finished InShell(const std::string& line) const {
    std::vector<std::string> env = kAccount;
    env.push_back("PATH=" + fs::path(kCli).parent_path().string() + ":/usr/bin:/bin");
    return testing::Run("/bin/sh", {"-c", line}, env);
  }

  testing::TestEnvironment env_;
  fs::path record_, list_;
  std::string address_ = "127.0.0.1:9";
  std::unique_ptr<ChildProcess> gateway_;
};

constexpr char kFive[] =
    "Kim 010 1111 2222 one\n"
    "Lee 010 9999 0001 two\n"
    "\n"
    "Park 010 3333 4444 three\n"
    "Choi 010 9999 0002 four\n"
    "Jung 010 5555 6666 five\n";

TEST_F(CliBatch, JsonAndExitStatusMatchWhatTheGatewayRecorded) {
  WriteList(kFive);
  StartGateway({"--rule", "0109999=X"});
  const Finished sent = Cli({"batch", list_.string(), "--json", "--member", "10"});
  const std::vector<std::string> recorded = StopGateway();
  EXPECT_EQ(sent.exit_code, 1);  // two were refused
  std::vector<std::string> json = Lines(sent.out);
  ASSERT_EQ(json.size(), 6u) << sent.out;
  EXPECT_EQ(json.back(),
            "{\"summary\":{\"accepted\":3,\"refused\":2,\"failed\":0,\"not_sent\":0,"
            "\"recipients\":5,\"outcome\":\"accepted\",\"resume_from\":null}}");
  json.pop_back();
  ASSERT_EQ(recorded.size(), 5u);
  const std::vector<std::string> lines = {"1", "2", "4", "5", "6"};
  for (std::size_t i = 0; i < json.size(); ++i) {
    SCOPED_TRACE(json[i]);
    EXPECT_EQ(Value(json[i], "line"), lines[i]);
    EXPECT_EQ(Value(json[i], "index"), std::to_string(i));
    EXPECT_EQ(Value(json[i], "dest"), Value(recorded[i], "dest"));
    EXPECT_EQ(Value(json[i], "name"), Value(recorded[i], "name"));
    EXPECT_EQ(Value(json[i], "status"), Value(recorded[i], "outcome"));
    EXPECT_EQ(Value(json[i], "outcome"),
              Value(recorded[i], "outcome") == "O" ? "accepted" : "refused");
    EXPECT_EQ(Value(recorded[i], "member_no"), std::to_string(10 + i));
  }
  EXPECT_EQ(sent.err,
            "SMSBatchSend: 3 accepted, 2 refused, 0 failed, 0 not sent, of 5 recipients\n");
}

TEST_F(CliBatch, AStoppedListSaysTheLineToResumeFromAndResumingSendsTheRest) {
  WriteList(kFive);
  StartGateway({"--rule", "0103333=close"});
  const Finished stopped = Cli({"batch", list_.string()});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_EQ(stopped.out,
            "SMSBatchSend: 2 accepted, 0 refused, 1 failed, 2 not sent, of 5 recipients\n"
            "the list stopped at line 4: the reply did not arrive whole, or not in time\n"
            "resume with: brevio batch " +
                list_.string() + " --gateway " + address_ + " --log-dir " +
                env_.log_dir().string() + " --resume-from 4\n");
  // With --json every recipient has its line, those after the stop as not sent.
  const Finished json = Cli({"batch", list_.string(), "--json"});
  std::vector<std::string> outcomes;
  for (const std::string& line : Lines(json.out)) {
    if (!line.starts_with("{\"summary\"")) outcomes.push_back(Value(line, "outcome"));
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"accepted", "accepted", "receive_failed",
                                                "not_attempted", "not_attempted"}));
  EXPECT_EQ(StopGateway().size(), 6u);  // each run reached the third recipient

  StartGateway();
  const Finished resumed = Cli({"batch", list_.string(), "--resume-from", "4"});
  EXPECT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.out,
            "SMSBatchSend: 3 accepted, 0 refused, 0 failed, 0 not sent, of 3 recipients\n");
  const std::vector<std::string> recorded = StopGateway();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(Value(recorded[0], "dest"), "010-3333-4444");
  EXPECT_EQ(Value(recorded[0], "member_no"), "2");  // its place in the whole list
  EXPECT_EQ(Value(recorded[2], "dest"), "010-5555-6666");
}

// Twenty recipients four at a time, the gateway closing on one: the JSON lines in
// list order, and the printed resume command sends exactly the ones not sent.
TEST_F(CliBatch, ConnectionsReportInListOrderAndTheResumeCommandSendsTheRest) {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += std::string("r") + std::to_string(i) + std::string(" 010 ") + std::to_string(1000 + i) +
            " 5678 hello\n";
  }
  WriteList(text);
  StartGateway({"--rule", "0101012=close"});
  const Finished stopped = Cli({"batch", list_.string(), "--json", "--connections", "4"});
  StopGateway();
  EXPECT_EQ(stopped.exit_code, 1);
  std::set<std::string> sent;
  std::size_t index = 0;
  for (const std::string& json : Lines(stopped.out)) {
    if (json.starts_with("{\"summary\"")) continue;
    EXPECT_EQ(Value(json, "index"), std::to_string(index++));
    if (Value(json, "outcome") == "accepted") sent.insert(Value(json, "dest"));
  }
  EXPECT_GE(index, 13u);

  StartGateway({}, true);
  const Finished resumed = InShell(ResumeLine(stopped.err));
  EXPECT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
  for (const std::string& request : StopGateway()) {
    EXPECT_TRUE(sent.insert(Value(request, "dest")).second) << request;
  }
  EXPECT_EQ(sent.size(), 20u);
  EXPECT_EQ(Cli({"batch", list_.string(), "--connections", "0"}).exit_code, 2);
  EXPECT_EQ(Cli({"batch", list_.string(), "--skip", "3,x"}).err,
            "brevio batch: --skip takes line numbers of list entries, not 'x'\n"
            "Try 'brevio batch --help'.\n");
}

// What a gateway record says of the request itself: its fields and its bytes,
// without the time, the connection and the answer.
std::string Request(const std::string& record) {
  const std::size_t kind = record.find("\"kind\"");
  const std::size_t outcome = record.find(",\"outcome\"");
  return record.substr(kind, outcome - kind) + " " + Value(record, "raw");
}

std::string NumberedList(std::size_t count, const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += name + std::to_string(i) + " 010 " + std::to_string(1000 + i) + " 5678 안녕 " +
            std::to_string(i) + "\n";
  }
  return text;
}

// The line the run printed for a resume, run through a real shell, sends exactly
// what an uninterrupted run sends: same kinds, member numbers, scrambling and
// text, each recipient once, from a file whose name needs quoting.
TEST_F(CliBatch, TheResumeLineRunInAShellSendsWhatAnUninterruptedRunSends) {
  list_ = env_.log_dir() / "Kim's list (May).txt";
  WriteList(NumberedList(24, "김"));
  const std::vector<std::string> shaping = {"--utf8",        "--member", "100",    "--secret",
                                            "--connections", "4",        "--from", "02-555-0101"};
  std::vector<std::string> args = {"batch", list_.string()};
  args.insert(args.end(), shaping.begin(), shaping.end());
  StartGateway();
  EXPECT_EQ(Cli(args).exit_code, 0);
  std::multiset<std::string> whole;
  for (const std::string& record : StopGateway()) whole.insert(Request(record));
  ASSERT_EQ(whole.size(), 24u);

  StartGateway({"--rule", "0101013=close"});
  const Finished stopped = Cli(args);
  EXPECT_EQ(stopped.exit_code, 1);
  std::multiset<std::string> sent;
  for (const std::string& record : StopGateway()) {
    if (Value(record, "outcome") == "O") sent.insert(Request(record));
  }
  const std::string line = ResumeLine(stopped.out);
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
  EXPECT_NE(line.find("'" + list_.string().substr(0, list_.string().find('\'')) + "'\\''s list"),
            std::string::npos)
      << line;
  StartGateway({}, true);
  const Finished resumed = InShell(line);
  EXPECT_EQ(resumed.exit_code, 0) << line << "\n" << resumed.out << resumed.err;
  for (const std::string& record : StopGateway()) sent.insert(Request(record));
  EXPECT_TRUE(sent == whole) << "the two runs sent " << sent.size() << " requests, not as one run";
}

// Every line of a --json output is a whole JSON object.
void ExpectWholeLines(const std::string& out) {
  for (const std::string& line : Lines(out)) {
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
  }
  EXPECT_TRUE(out.empty() || out.back() == '\n');
}

// Ctrl-C part-way: those in flight finish, every line is whole, the summary and
// the resume line come, the exit status is 130, and the resume sends the rest.
TEST_F(CliBatch, SigintStopsCleanlyAndTheResumeSendsTheRestOnce) {
  constexpr std::size_t kCount = 200;
  WriteList(NumberedList(kCount, "r"));
  StartGateway({"--delay", "2"});
  ChildProcess run(kCli, To({"batch", list_.string(), "--utf8", "--json", "--connections", "4"}),
                   kAccount);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(run.ReadLine()) << run.err();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 130) << run.err();
  ExpectWholeLines(run.out());
  const std::vector<std::string> json = Lines(run.out());
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(Value(json.back(), "outcome"), "not_attempted") << json.back();
  EXPECT_NE(run.err().find("the list stopped at line "), std::string::npos) << run.err();
  EXPECT_NE(run.err().find(": interrupted\n"), std::string::npos) << run.err();
  std::set<std::string> sent;
  for (const std::string& record : StopGateway()) {
    EXPECT_TRUE(sent.insert(Value(record, "dest")).second) << record;
  }
  EXPECT_LT(sent.size(), kCount);

  StartGateway({}, true);
  const Finished resumed = InShell(ResumeLine(run.err()));
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  for (const std::string& record : StopGateway()) {
    EXPECT_TRUE(sent.insert(Value(record, "dest")).second) << record;
  }
  EXPECT_EQ(sent.size(), kCount);
}

// Ctrl-C during a session: no further message goes, the replies in flight are
// read, and the summary says so, with the exit status of an interrupted program.
TEST_F(CliBatch, SigintEndsASessionCleanly) {
  StartGateway({"--delay", "1"});
  ChildProcess run(
      kCli, To({"session", "--to", "010-1111-2222", "--repeat", "5000", "--window", "4", "Hi"}),
      kAccount);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(run.ReadLine()) << run.err();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 130) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "no closing record");
  EXPECT_NE(lines.back().find(" of 5000 messages accepted; interrupted, "), std::string::npos)
      << lines.back();
  const std::size_t sent = StopGateway().size();
  EXPECT_LT(sent, 5000u);
}

// Every line of every transfer log file in dir, each checked to end whole.
std::vector<std::string> LogLines(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".LOG") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.ends_with("\r\n")) << text;
    for (std::string& line : Lines(text)) {
      EXPECT_TRUE(line.ends_with("\r")) << line;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// A second signal while the first one's messages are still in flight (the
// gateway never answers one of them) ends the program at once, with the status
// of its signal and no summary; every line written until then, on standard
// output, in the journal and in the transfer log, is whole.
TEST_F(CliBatch, ASecondSignalEndsAtOnceLeavingOnlyWholeLines) {
  WriteList(NumberedList(6, "r") + "Stuck 010 9999 0001 never answered\n" + NumberedList(6, "s"));
  StartGateway({"--rule", "0109999=silence"}, false, true);
  const fs::path journal = env_.log_dir() / "journal";
  const struct {
    std::vector<std::string> args;
    std::size_t answered;  // the lines printed before the silent message
    int signal;
    std::string summary;  // what a program that drained would have printed
  } cases[] = {
      {{"batch", list_.string(), "--utf8", "--json", "--connections", "4", "--journal",
        journal.string()},
       6,
       SIGINT,
       "SMSBatchSend: "},
      {{"session", "--to", "010-1111-2222", "--to", "010-1111-2223", "--to", "010-9999-0001",
        "--to", "010-1111-2224", "--window", "4", "Hi"},
       2,
       SIGTERM,
       " messages accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    for (const auto& entry : fs::directory_iterator(env_.log_dir())) {
      if (entry.path().extension() == ".LOG") fs::remove(entry.path());
    }
    ChildProcess run(kCli, To(c.args), kAccount);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.answered; ++i) {
      const std::optional<std::string> line = run.ReadLine();
      ASSERT_TRUE(line) << run.err();
      out.push_back(*line);
    }
    // The silent message is in flight.
    ASSERT_TRUE(AwaitGatewayLine("010-9999-0001 \"")) << run.err();
    run.Signal(c.signal);
    ASSERT_TRUE(run.AwaitErr(
        "stopping: no new message starts, those in flight finish (a second signal ends at "
        "once)\n"))
        << run.err();
    run.Signal(c.signal);
    EXPECT_EQ(run.Wait(), 128 + c.signal) << run.err();
    EXPECT_EQ(run.err().find(c.summary), std::string::npos) << run.err();
    EXPECT_TRUE(run.out().empty() || run.out().back() == '\n') << run.out();
    for (const std::string& line : Lines(run.out())) out.push_back(line);
    EXPECT_EQ(out.size(), c.answered);
    for (const std::string& line : out) {
      if (c.args[0] == "batch") {
        std::string error;
        const std::optional<json::JsonValue> value = json::ParseJson(line, error);
        ASSERT_TRUE(value && value->Find("outcome") != nullptr) << line << ": " << error;
        EXPECT_EQ(value->Find("outcome")->string, "accepted") << line;
      } else {
        EXPECT_TRUE(line.starts_with("SMSSend ") &&
                    line.ends_with(": 1 (the gateway accepted the message)"))
            << line;
      }
    }
    EXPECT_EQ(LogLines(env_.log_dir()).size(), c.answered);
  }
  // The journal: its three heading lines, then only whole S, R and D lines; the
  // silent recipient started and has no outcome.
  std::ifstream file(journal, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(text.ends_with("\n"));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 3u);
  std::size_t outcomes = 0;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool whole = line.size() > 2 &&
                       std::string_view("SRD").find(line[0]) != std::string::npos &&
                       line[1] == ' ' && std::isdigit(static_cast<unsigned char>(line[2]));
    EXPECT_TRUE(whole) << line;
    if (line[0] == 'D') {
      EXPECT_TRUE(line.ends_with(" accepted")) << line;
      ++outcomes;
    }
  }
  EXPECT_EQ(outcomes, 6u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "S 6"), lines.end());
  StopGateway();
}

// SIGKILL at random moments with a journal: the journal's resume sends nothing
// twice, leaves nothing out but the recipients it names in doubt, and those are
// at most the connections in flight.
TEST_F(CliBatch, AfterSigkillTheJournalResumesWithoutSendingTwice) {
  constexpr std::size_t kCount = 80;
  constexpr std::size_t kConnections = 4;
  WriteList(NumberedList(kCount, "r"));
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    const std::size_t kill_after = random() % 60;
    SCOPED_TRACE("killed after " + std::to_string(kill_after) + " reports");
    const fs::path journal = env_.log_dir() / ("journal" + std::to_string(round));
    StartGateway({"--delay", "1"});
    {
      ChildProcess run(kCli,
                       To({"batch", list_.string(), "--utf8", "--json", "--connections",
                           std::to_string(kConnections), "--journal", journal.string()}),
                       kAccount);
      for (std::size_t i = 0; i < kill_after; ++i) ASSERT_TRUE(run.ReadLine()) << run.err();
      run.Signal(SIGKILL);
      EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    }
    std::map<std::string, int> times;
    const std::vector<std::string> first = StopGateway();
    for (const std::string& record : first) ++times[Value(record, "member_no")];
    // Killed before its journal was made durable: then nothing was sent.
    if (!fs::exists(journal)) {
      EXPECT_TRUE(first.empty());
      continue;
    }

    StartGateway({}, true);
    const Finished resumed = InShell("brevio batch --resume '" + journal.string() + "'");
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    for (const std::string& record : StopGateway()) ++times[Value(record, "member_no")];
    // "in doubt (sent, no reply): lines 5, 7; left out ..."
    std::set<std::string> in_doubt;
    const std::size_t doubt = resumed.err.find("in doubt (sent, no reply): line");
    if (doubt != std::string::npos) {
      std::istringstream words(resumed.err.substr(doubt, resumed.err.find(';', doubt) - doubt));
      for (std::string word; words >> word;) {
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
          in_doubt.insert(std::to_string(std::stoi(word) - 1));  // line n is member n - 1
        }
      }
    }
    EXPECT_LE(in_doubt.size(), kConnections) << resumed.err;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::string member = std::to_string(i);
      EXPECT_LE(times[member], 1) << "member " << member;
      if (!in_doubt.count(member)) {
        EXPECT_EQ(times[member], 1) << "member " << member;
      }
    }
  }
}

// A journal is of one list file: a list changed since (other bytes of the same
// size, a line more, a line less) is refused before anything is sent, and the
// list as it was resumes.
TEST_F(CliBatch, AJournalResumesOnlyTheListItWasWrittenFor) {
  const std::string kept = NumberedList(3, "r");
  WriteList(kept);
  StartGateway();
  StopGateway();  // nothing answers: the run stops at its first recipient
  const fs::path journal = env_.log_dir() / "journal";
  const Finished first = Cli({"batch", list_.string(), "--utf8", "--journal", journal.string()});
  ASSERT_EQ(first.exit_code, 1) << first.err;
  // The third line: the list's size and the FNV-1a hash of its bytes.
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char byte : kept) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::ifstream written(journal);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(written, line);
  EXPECT_EQ(line, "list " + std::to_string(kept.size()) + " " + hex);
  StartGateway({}, true);
  std::string other = kept;
  other[other.size() - 2] ^= 1;  // the last message's last letter
  const std::string size = std::to_string(kept.size());
  const struct {
    std::string list;
    std::string sizes;
  } cases[] = {
      {other, size + " bytes then and now, other bytes"},
      {kept + "Kim 010 1111 2222 more\n",
       size + " bytes then, " + std::to_string(kept.size() + 23) + " now"},
      {kept.substr(0, kept.rfind('\n', kept.size() - 2) + 1),
       size + " bytes then, " + std::to_string(kept.rfind('\n', kept.size() - 2) + 1) + " now"},
  };
  for (const auto& c : cases) {
    WriteList(c.list);
    const Finished refused = InShell("brevio batch --resume '" + journal.string() + "'");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "brevio batch: --resume: the list file " + list_.string() +
                               " has changed since the journal " + journal.string() +
                               " was written (" + c.sizes +
                               "); resuming it would send to other recipients, so nothing is "
                               "sent\nTry 'brevio batch --help'.\n");
  }
  WriteList(kept);
  const Finished resumed = InShell("brevio batch --resume '" + journal.string() + "'");
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(StopGateway().size(), 3u);
}

// Inputs refused before anything is sent: a list with a bare carriage return, a
// directory as the list, a log directory that is not there, a gateway that is no host.
TEST_F(CliBatch, ListsAndSettingsThatWouldSendWrongAreRefused) {
  WriteList("Kim 010 1234 5678 hi\rLee 010 2222 3333 yo\r");
  StartGateway();
  const std::string missing = (env_.log_dir() / "no-such-dir").string();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"batch", list_.string()},
       "brevio batch: " + list_.string() +
           " line 1: a carriage return inside the line, which would join entries (--bare-cr "
           "reads it as a blank)\nTry 'brevio batch --help'.\n"},
      {{"batch", env_.log_dir().string()},
       "brevio batch: cannot read the list file " + env_.log_dir().string() +
           "\nTry 'brevio batch --help'.\n"},
      {{"batch", list_.string() + ".none"},
       "brevio batch: cannot read the list file " + list_.string() +
           ".none\nTry 'brevio batch --help'.\n"},
  };
  for (const auto& c : cases) {
    const Finished refused = Cli(c.args);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, c.err);
  }
  const Finished no_log_dir = testing::Run(
      kCli, {"send", "--to", "010-1234-5678", "--gateway", address_, "--log-dir", missing, "Hi"},
      kAccount);
  EXPECT_EQ(no_log_dir.exit_code, 2);
  EXPECT_EQ(no_log_dir.err, "brevio send: --log-dir: " + missing +
                                " is not a directory this user can write to\n"
                                "Try 'brevio send --help'.\n");
  for (const char* gateway : {"0", "70000", "1.2", "127.0.0.1:0", "127.0.0.1:65536"}) {
    const Finished refused = testing::Run(
        kCli, {"send", "--to", "010-1234-5678", "--gateway", gateway, "--no-log", "Hi"}, kAccount);
    EXPECT_EQ(refused.exit_code, 2) << gateway;
    EXPECT_EQ(refused.err, std::string("brevio send: --gateway: '") + gateway +
                               "' is not HOST or HOST:PORT (port 1 to 65535)\n"
                               "Try 'brevio send --help'.\n");
  }
  // --bare-cr reads the list as the library's reader does: one entry.
  const Finished bare = Cli({"batch", list_.string(), "--bare-cr", "--lenient"});
  EXPECT_EQ(bare.exit_code, 0) << bare.out << bare.err;
  EXPECT_EQ(StopGateway().size(), 1u);
}

// A sequence whose gateway closes before the closing record prints no closing
// values; one that ends normally prints them.
TEST_F(CliBatch, SessionPrintsClosingValuesOnlyFromAClosingRecord) {
  StartGateway({"--rule", "0103333=close"});
  const Finished cut = Cli({"session", "--to", "010-1111-2222", "--to", "010-3333-4444", "--window",
                            "4", "--quiet", "Hi"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.out, "no closing record\n1 of 2 messages accepted\n");
  const Finished whole =
      Cli({"session", "--to", "010-1111-2222", "--window", "4", "--quiet", "--repeat", "2", "Hi"});
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_TRUE(whole.out.starts_with("closing record: value1 ")) << whole.out;
  StopGateway();
}

// A mistyped host is an error that names it, never a send to the built-in
// secondary host.
TEST_F(CliBatch, AHostThatCannotBeLookedUpIsAnError) {
  const Finished direct =
      testing::Run(kCli, {"login", "--gateway", "nosuchhost.invalid", "--no-log"}, kAccount);
  EXPECT_EQ(direct.exit_code, 1);
  EXPECT_NE(direct.err.find("cannot look up the gateway host nosuchhost.invalid"),
            std::string::npos)
      << direct.out << direct.err;
  const Finished held = testing::Run(
      kCli,
      {"session", "--to", "010-1234-5678", "--gateway", "nosuchhost.invalid", "--no-log", "Hi"},
      kAccount);
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_EQ(held.err, "brevio session: cannot look up the gateway host nosuchhost.invalid\n")
      << held.out;
}

// Runs brevio with its standard error on a pseudo-terminal: what the terminal showed.
std::string OnTerminal(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int& exit_code) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The child: the terminal on standard error only; standard output goes nowhere.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone and the terminal closed
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

TEST_F(CliBatch, ProgressShowsOnATerminalAndNotWhenRedirected) {
  WriteList(kFive);
  StartGateway();
  std::vector<std::string> env = kAccount;
  env[2] = "BREVIO_GATEWAY=" + address_;  // putenv keeps "NAME=" as an empty value
  env[3] = "BREVIO_LOG_DIR=" + env_.log_dir().string() + "/";
  int exit_code = -1;
  const std::string shown = OnTerminal(kCli, {"batch", list_.string()}, env, exit_code);
  EXPECT_EQ(exit_code, 0);
  EXPECT_NE(shown.find("\r5/5 sent"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" per second, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left"), std::string::npos) << shown;

  const Finished redirected = Cli({"batch", list_.string()});
  EXPECT_EQ(redirected.exit_code, 0);
  EXPECT_EQ(redirected.err, "");
  EXPECT_EQ(StopGateway().size(), 10u);
}

TEST_F(CliBatch, NothingIsSentForAListOrACommandLineThatCannotGo) {
  WriteList("Kim 010 1111 2222 fine\nLee 010 12x4 5678 bad number\n");
  StartGateway();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"batch", list_.string()},
       "brevio batch: " + list_.string() +
           " line 2: number part '12x4' is not 1 to 4 digits (--lenient sends such lines as the "
           "list reader takes them)\nTry 'brevio batch --help'.\n"},
      {{"send", "--to", "010-1234-5678"},
       "brevio send: no message text: give --message TEXT or the message as words\n"
       "Try 'brevio send --help'.\n"},
      {{"send", "--to", "010-1234-5678", "--reserve", "20270230", "Hi"},
       "brevio send: --reserve: '20270230' is not a date (YYYYMMDD)\nTry 'brevio send --help'.\n"},
      {{"send", "--to", "010-1234-5678", "--reserve", "20270105", "--at", "2460", "Hi"},
       "brevio send: --at: '2460' is not a time of day (HHMM or HHMMSS)\n"
       "Try 'brevio send --help'.\n"},
  };
  for (const auto& c : cases) {
    const Finished refused = Cli(c.args);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, c.err);
  }
  const Finished no_password =
      testing::Run(kCli, To({"send", "--to", "010-1234-5678", "Hi"}),
                   {"BREVIO_USER=kim01", "BREVIO_PASSWORD=", "BREVIO_GATEWAY="});
  EXPECT_EQ(no_password.exit_code, 2);
  EXPECT_EQ(no_password.err,
            "brevio send: no password: set BREVIO_PASSWORD\n"
            "Try 'brevio send --help'.\n");
  const Finished lenient = Cli({"batch", list_.string(), "--lenient"});
  EXPECT_EQ(lenient.exit_code, 0) << lenient.out;
  EXPECT_EQ(StopGateway().size(), 2u);  // only the lenient run sent anything
}

TEST_F(CliBatch, DryRunShowsTheRecordsAndVerboseTheWire) {
  WriteList("Kim 010 1111 2222 one\n");
  StartGateway();
  const Finished dry = Cli({"batch", list_.string(), "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out,
            "would send 328 bytes: kind=BC user_id=kim01 password=(hidden) user_code= "
            "user_extra= status=0 dest=010-1111-2222 message=\"one\" reserve_date=00000000 "
            "reserve_time= sender=-- dest_name=\"Kim\" member_no=0\n"
            "dry run: nothing was sent\n");
  const Finished verbose = Cli({"send", "--to", "010-1234-5678", "--verbose", "Hi"});
  EXPECT_EQ(verbose.exit_code, 0);
  const std::vector<std::string> shown = Lines(verbose.err);
  // Each record's fields, then its 328 bytes in 21 lines of hex.
  ASSERT_EQ(shown.size(), 1u + 2 * 22) << verbose.err;
  EXPECT_EQ(shown[0], "connecting to " + address_);
  EXPECT_TRUE(shown[1].starts_with("sent 328 bytes: kind=bC user_id=kim01 password=(hidden) "))
      << shown[1];
  EXPECT_EQ(shown[2], "  0000 62 43 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(shown[5], "  0030 00 00 ** ** ** ** ** ** ** ** ** ** ** ** ** **");
  EXPECT_TRUE(shown[23].starts_with("received 328 bytes: kind=bC")) << shown[23];
  EXPECT_EQ(verbose.err.find("s3cret"), std::string::npos);
  EXPECT_EQ(StopGateway().size(), 1u);  // the verbose send only
}

TEST(CliVersion, ShowsTheVersionAndTheBuiltInSettings) {
  const Finished version = testing::Run(kCli, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  for (const char* part : {" (built in: hosts ", ", port ", ", log directory ", ", time limits ",
                           " ms held, ", " ms direct)\n"}) {
    EXPECT_NE(version.out.find(part), std::string::npos) << part << version.out;
  }
}

}  // namespace
}  // namespace brevio
