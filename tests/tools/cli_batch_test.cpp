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

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "child_process.h"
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
  void StartGateway(std::vector<std::string> extra = {}) {
    fs::remove(record_);  // the record of this run only
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--record", record_.string(),
                                     "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    gateway_ = std::make_unique<ChildProcess>(kGateway, args);
    const std::optional<std::string> line = gateway_->ReadLine();
    ASSERT_TRUE(line && line->starts_with("listening on 127.0.0.1:")) << gateway_->err();
    address_ = line->substr(std::string("listening on ").size());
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
  const std::vector<std::string> json = Lines(sent.out);
  ASSERT_EQ(json.size(), 5u) << sent.out;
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
                list_.string() + " --resume-from 4\n");
  // With --json every recipient has its line, those after the stop as not sent.
  const Finished json = Cli({"batch", list_.string(), "--json"});
  std::vector<std::string> outcomes;
  for (const std::string& line : Lines(json.out)) outcomes.push_back(Value(line, "outcome"));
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
    EXPECT_EQ(Value(json, "index"), std::to_string(index++));
    if (Value(json, "outcome") == "accepted") sent.insert(Value(json, "dest"));
  }
  EXPECT_GE(index, 13u);
  const std::string prefix = "resume with: brevio batch " + list_.string() + " ";
  const std::size_t at = stopped.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << stopped.err;
  std::vector<std::string> resume = {"batch", list_.string()};
  std::istringstream words(
      stopped.err.substr(at + prefix.size(), stopped.err.find('\n', at) - at - prefix.size()));
  for (std::string word; words >> word;) resume.push_back(word);

  StartGateway();
  const Finished resumed = Cli(resume);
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
            "brevio send: no password: set BREVIO_PASSWORD (or give --password)\n"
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
