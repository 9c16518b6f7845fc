// brevio, the command-line sender, as a user runs it: the test build of the
// program, whose library aims at both loopback hosts on the test port, against
// brevio-gateway started there. Each test holds the port's resource lock.
#include <gtest/gtest.h>

#include <signal.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "test_environment.h"
#include "text/code_page.h"

namespace brevio {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Finished;

const std::string kGateway = BREVIO_GATEWAY_EXE;
const std::string kCli = BREVIO_CLI_EXE;
const std::string kPort = std::to_string(BREVIO_TEST_GATEWAY_PORT);
// Built from kPort, which has to be defined above it: constants in one source file are initialized
// in the order they are written.
const std::string kPrimary = "127.0.0.1:" + kPort;
const std::string kSecondary = "127.0.0.2:" + kPort;

// A file that does not exist reads as "", so callers can check a record or log that was never
// written without testing for it first. Binary mode keeps the "\r\n" line ends that the log checks
// compare.
std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Cp949(const std::string& utf8) { return text::Utf8ToCp949(utf8).bytes; }

// The day's transfer log of the test build of the library.
fs::path TodaysLog() {
  const std::time_t now = std::time(nullptr);
  char name[16];
  std::strftime(name, sizeof name, "%Y%m%d.LOG", std::localtime(&now));
  return fs::path(BREVIO_TEST_LOG_DIR) / name;
}

// Gives each test its own account file, gateway record and temporary directory, and at most one
// running gateway. A test calls StartGateway, runs the program through Cli, then compares what
// StopGateway returns; a test about unreachable hosts leaves the gateway out. TearDown adds checks
// that hold for all of them.
class CliProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    accounts_ = env_.log_dir() / "accounts.txt";
    // One account: user, password, name, number and two values. The login and balance tests expect
    // these back, and the session tests count down from the 100. The unnamed stream closes at the
    // end of the statement, so the file is complete before a gateway reads it.
    std::ofstream(accounts_) << "kim01 s3cret \"Kim Trading\" 02-555-0101 100 50000\n";
    record_ = env_.log_dir() / "requests.jsonl";
    temp_ = env_.log_dir() / "tmp";
    // The directory has to exist even if no command uses it, since fs::is_empty in TearDown throws
    // on a missing path.
    fs::create_directories(temp_);
    log_ = TodaysLog();
    // The day's log outlives a single test and is appended to, so its size now marks where this
    // test's own text begins.
    log_start_ = fs::exists(log_) ? fs::file_size(log_) : 0;
  }
  void TearDown() override {
    // A test that failed early or never called StopGateway still has its gateway running. Stopping
    // it first also means that the record is finished when it is searched below.
    if (gateway_) StopGateway();
    // The password shows nowhere, and no temporary list is left behind.
    EXPECT_EQ(FileText(record_).find("s3cret"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(temp_));
  }

  // brevio-gateway on both built-in hosts of the test build, ready once it says so.
  void StartGateway(std::vector<std::string> extra = {},
                    std::vector<std::string> listen = {kPrimary, kSecondary}) {
    std::vector<std::string> args = {"--accounts", accounts_.string(), "--record",
                                     record_.string()};
    for (const std::string& endpoint : listen) args.insert(args.end(), {"--listen", endpoint});
    args.insert(args.end(), extra.begin(), extra.end());
    // gateway_ is set before the wait below, so a gateway that starts but never gets ready is
    // still stopped by TearDown.
    gateway_ = std::make_unique<ChildProcess>(kGateway, args);
    // Waits for one "listening on" line per endpoint; other lines are passed over. Without this a
    // command could run before the port is open and fail to connect. If the output ends early, the
    // assertion leaves this function and shows the gateway's error text.
    for (std::size_t ready = 0; ready < listen.size();) {
      const std::optional<std::string> line = gateway_->ReadLine();
      ASSERT_TRUE(line) << gateway_->err();
      if (line->starts_with("listening on ")) ++ready;
    }
  }
  // The console lines the gateway wrote since it started, its summary left out.
  std::vector<std::string> StopGateway() {
    // The exit is awaited before the output is read, so the lines are complete. The "listening on"
    // lines need no filter here: StartGateway has already taken them with ReadLine. A caller that
    // drops the result still gets the check for exit code 0.
    gateway_->Signal(SIGTERM);
    EXPECT_EQ(gateway_->Wait(), 0);
    std::vector<std::string> lines;
    std::istringstream out(gateway_->out());
    for (std::string line; std::getline(out, line);) {
      if (!line.starts_with("stopped by")) lines.push_back(line);
    }
    // An empty gateway_ tells TearDown that nothing is left to stop, and lets a test start a fresh
    // gateway for its next case.
    gateway_.reset();
    return lines;
  }
  // Runs the program to its end and returns its exit code and both outputs. A test that passes env
  // replaces the default account settings altogether, so it has to name the user and password
  // itself if the command needs them.
  Finished Cli(const std::vector<std::string>& args,
               std::vector<std::string> env = {"BREVIO_USER=kim01", "BREVIO_PASSWORD=s3cret"}) {
    // Sends the program's temporary files to temp_, where TearDown can see whether one was left
    // behind.
    env.push_back("TMPDIR=" + temp_.string());
    return testing::Run(kCli, args, env);
  }
  // What the library appended to the day's transfer log during the test.
  std::string NewLogText() const {
    const std::string text = FileText(log_);
    // The size is compared first because the log may be missing or unchanged, and substr throws
    // when its start lies beyond the end.
    return text.size() > log_start_ ? text.substr(log_start_) : "";
  }

  // Declared first and so destroyed last: the paths and the child process below it depend on its
  // directory.
  testing::TestEnvironment env_;
  fs::path accounts_, record_, temp_, log_;
  std::uintmax_t log_start_ = 0;
  std::unique_ptr<ChildProcess> gateway_;
};

// Sends one message per case and follows it through four places: the program's output, its exit
// code, the gateway's console line and the library's log. The number is typed in three ways, yet
// the console shows it with dashes and the log as bare digits.
TEST_F(CliProcess, SendsEveryKindOfSingleMessage) {
  const struct {
    std::vector<std::string> args;
    std::string out, console, log;
  } cases[] = {
      {{"send", "--to", "010-1234-5678", "--name", "김철수", "--from", "02-555-0101", "안녕하세요"},
       "SMSUnitSend: 1 (the gateway accepted the message)\n",
       "#1 " + kPrimary + " bC kim01 -> 010-1234-5678 \"김철수\" \"안녕하세요\": O",
       "[SMS] nMember=[0] CALL=[01012345678] nRet=[1] \r\n"},
      {{"send", "--secret", "--to", "01012345678", "--name", "김철수", "--member", "7", "--message",
        "비밀 message"},
       "SMSUnitSendSecret: 1 (the gateway accepted the message)\n",
       "#1 " + kPrimary + " QX kim01 -> 010-1234-5678 \"김철수\" \"비밀 message\": O",
       ""},
      {{"send", "--url", "http://example.com/x", "--to", "02 555 0101", "--member", "3", "Look"},
       "URLUnitSend: 1 (the gateway accepted the message)\n",
       "#1 " + kPrimary + " IC kim01 -> 02-555-0101 \"Look\" http://example.com/x: O",
       "[URL] nMember=[3] CALL=[025550101] nRet=[1] \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // log_start_ covers the whole test, but each case has to see just its own log text, so the
    // size is taken again here.
    const std::uintmax_t log_before = fs::exists(log_) ? fs::file_size(log_) : 0;
    // A new gateway for each case starts its count again, which is why each expected console line
    // begins with #1.
    StartGateway();
    const Finished sent = Cli(c.args);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(sent.out, c.out);
    EXPECT_EQ(sent.err, "");
    EXPECT_EQ(StopGateway(), std::vector<std::string>{c.console});
    const std::string log = FileText(log_).substr(log_before);
    // The secret message expects no log text, so an empty log is handled before the cut:
    // substr(21) on an empty string would throw.
    EXPECT_EQ(log.empty() ? "" : log.substr(21), c.log);  // behind the time stamp
  }
}

TEST_F(CliProcess, SendsUtf8ListFiles) {
  const fs::path list = env_.log_dir() / "list.txt";
  // Each line holds a name, the three parts of the number and then the message, which may itself
  // contain blanks. The second line has Korean text to show that --utf8 input is converted on the
  // way and comes out intact on the gateway's console.
  std::ofstream(list, std::ios::binary) << "Kim 010 1234 5678 Hi there\n"
                                           "이영희 010 2222 3333 안녕하세요\n";
  const struct {
    const char* option;
    const char* export_name;
    const char* kind;
  } cases[] = {{nullptr, "SMSBatchSend", "BC"},
               {"--ex", "SMSBatchSendEx", "BC"},
               {"--secret", "SMSBatchSendSecret", "QX"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.export_name);
    StartGateway();
    std::vector<std::string> args = {"batch", list.string(), "--utf8", "--member", "100"};
    // The first case has a null option and stands for the plain batch, so nothing is added to the
    // arguments.
    if (c.option) args.push_back(c.option);
    const Finished sent = Cli(args);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(sent.out, std::string(c.export_name) +
                            ": 2 accepted, 0 refused, 0 failed, 0 not sent, of 2 recipients\n");
    // The gateway is restarted for each case, so the two recipients are #1 and #2 every time, in
    // the order of the list. The plain and --ex sends arrive as the same kind, BC; the secret one
    // as QX.
    EXPECT_EQ(StopGateway(), (std::vector<std::string>{
                                 "#1 " + kPrimary + " " + c.kind +
                                     " kim01 -> 010-1234-5678 \"Kim\" \"Hi there\": O",
                                 "#2 " + kPrimary + " " + c.kind +
                                     " kim01 -> 010-2222-3333 \"이영희\" \"안녕하세요\": O"}));
  }
  // The plain list sends log the names in clear, in code page 949.
  EXPECT_NE(NewLogText().find(Cp949(" 이영희 010-2222-3333 \r\n")), std::string::npos);
}

TEST_F(CliProcess, RefusesTextThatCodePage949CannotHold) {
  StartGateway();
  const fs::path list = env_.log_dir() / "list.txt";
  // The first line is fine and the second is not. Since nothing may reach the gateway, this shows
  // that a list is checked as a whole before its first message goes out.
  std::ofstream(list, std::ios::binary) << "Kim 010 1234 5678 Hi\nLee 010 2222 3333 Hi 😀\n";
  // Byte positions in the messages count from 1: "smile " fills bytes 1 to 6, so the emoji is at
  // byte 7, and behind "kim" it is at byte 4. The length cases go past their limits of 119 and 17,
  // so the first byte that does not fit is 120 and 18.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"send", "--to", "010-1234-5678", "smile 😀"},
       "brevio send: a text cannot be written in code page 949: message holds \"😀\" at byte 7, "
       "which code page 949 cannot hold (at most 119 bytes)\nTry 'brevio send --help'.\n"},
      {{"batch", list.string(), "--utf8"},
       "brevio batch: " + list.string() +
           " line 2: \"😀\" cannot be written in code page 949\n"
           "Try 'brevio batch --help'.\n"},
      {{"send", "--to", "010-1234-5678", std::string(120, 'a')},
       "brevio send: a text is longer than its field: message has 120 bytes in code page 949, "
       "more than its limit of 119; \"a\" at byte 120 is the first that does not fit\n"
       "Try 'brevio send --help'.\n"},
      // The later messages of a sequence carry a shorter name: refused before the first goes.
      {{"session", "--to", "010-1234-5678", "--repeat", "2", "--name", std::string(20, 'n'), "Hi"},
       "brevio session: a text is longer than its field: dest_name has 20 bytes in code page "
       "949, more than its limit of 17; \"n\" at byte 18 is the first that does not fit\n"
       "Try 'brevio session --help'.\n"},
      // The call's own texts are refused before the list is read.
      {{"batch", list.string(), "--utf8", "--user", "kim😀"},
       "brevio batch: a text cannot be written in code page 949: user_id holds \"😀\" at byte 4, "
       "which code page 949 cannot hold (at most 30 bytes)\nTry 'brevio batch --help'.\n"},
      {{"send", "--to", "010-12345-678", "Hi"},
       "brevio send: --to: '010-12345-678' is not a telephone number (write it as "
       "010-1234-5678)\nTry 'brevio send --help'.\n"},
  };
  for (const auto& c : cases) {
    const Finished refused = Cli(c.args);
    // Exit code 2 stands for a command refused before anything is sent. A send that was tried and
    // failed exits with 1, as the tests further down show.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
  }
  // The password's characters are never shown.
  const Finished password = Cli({"login"}, {"BREVIO_USER=kim01", "BREVIO_PASSWORD=pw😀"});
  EXPECT_EQ(password.err,
            "brevio login: a text cannot be written in code page 949: password holds a character "
            "that code page 949 cannot hold (at most 16 bytes)\nTry 'brevio login --help'.\n");
  // One byte more than the limit of 16. The message says "more than 16" and does not give the
  // actual length.
  const Finished long_password =
      Cli({"login"}, {"BREVIO_USER=kim01", "BREVIO_PASSWORD=" + std::string(17, 'p')});
  EXPECT_EQ(long_password.err,
            "brevio login: a text is longer than its field: password has more than 16 bytes in "
            "code page 949\nTry 'brevio login --help'.\n");
  EXPECT_EQ(StopGateway(), std::vector<std::string>{});  // nothing reached the gateway
}

// What session prints for four messages to two numbers, all accepted.
constexpr char kFourMessages[] =
    "SMSSend 1/4 to 010-1111-2222: 1 (the gateway accepted the message)\n"
    "SMSSend 2/4 to 010-3333-4444: 1 (the gateway accepted the message)\n"
    "SMSSend 3/4 to 010-1111-2222: 1 (the gateway accepted the message)\n"
    "SMSSend 4/4 to 010-3333-4444: 1 (the gateway accepted the message)\n"
    "closing record: value1 4, value2 96\n"
    "4 of 4 messages accepted\n";

TEST_F(CliProcess, SessionSendsASequenceAndReadsItsClosingRecord) {
  StartGateway();
  // Two numbers repeated twice make four messages, and the numbers take turns instead of being
  // sent in pairs: 1111, 3333, 1111, 3333. The first record names the user, the short ones behind
  // it do not. The closing record gives 4 accepted and 96, which is the account's 100 less 4.
  const Finished session = Cli({"session", "--to", "010-1111-2222", "--to", "010-3333-4444",
                                "--repeat", "2", "--member", "10", "Hello all"});
  EXPECT_EQ(session.exit_code, 0) << session.err;
  EXPECT_EQ(session.out, kFourMessages);
  EXPECT_EQ(
      StopGateway(),
      (std::vector<std::string>{
          "#1 " + kPrimary + " UC 1/4 kim01 -> 010-1111-2222 \"Hello all\": O",
          "#2 " + kPrimary + " short 2/4 -> 010-3333-4444 \"Hello all\": O",
          "#3 " + kPrimary + " short 3/4 -> 010-1111-2222 \"Hello all\": O",
          "#4 " + kPrimary + " short 4/4 -> 010-3333-4444 \"Hello all\": O, closing record 4 96"}));
  EXPECT_NE(NewLogText().find("nRet=[1] CALL=[01033334444] \r\n"), std::string::npos);
}

// With a window the records go out ahead of their replies; the lines, the gateway's
// record and the closing values are those of one record at a time.
TEST_F(CliProcess, SessionWithAWindowPrintsWhatOneAtATimePrints) {
  StartGateway();
  // With a window of 3, up to three records can be waiting for replies, so the four messages do
  // not fit into one window. The output is compared with the same text as in the test above.
  const Finished session = Cli({"session", "--to", "010-1111-2222", "--to", "010-3333-4444",
                                "--repeat", "2", "--member", "10", "--window", "3", "Hello all"});
  EXPECT_EQ(session.exit_code, 0) << session.err;
  EXPECT_EQ(session.out, kFourMessages);
  EXPECT_EQ(StopGateway().size(), 4u);
  // 257 is the first value above the range. It is refused as a usage error, so it does not matter
  // that the gateway has already been stopped.
  const Finished wide = Cli({"session", "--to", "010-1111-2222", "--window", "257", "Hi"});
  EXPECT_EQ(wide.exit_code, 2);
  EXPECT_EQ(wide.err, "brevio session: --window takes 1 to 256\nTry 'brevio session --help'.\n");
}

TEST_F(CliProcess, SecretSessionFallsBackToTheSecondaryHost) {
  // The gateway listens on the secondary host alone and is told to refuse the primary one. Only
  // one endpoint is passed in listen, so the wait for readiness expects a single "listening on"
  // line.
  StartGateway({"--refuse", kPrimary}, {kSecondary});
  // --quiet drops the line for each message and keeps the closing record and the total. One
  // message from the account's 100 leaves 99.
  const Finished session = Cli({"session", "--secret", "--to", "010-1111-2222", "--quiet", "비밀"});
  EXPECT_EQ(session.exit_code, 0) << session.err;
  EXPECT_EQ(session.out, "closing record: value1 1, value2 99\n1 of 1 messages accepted\n");
  EXPECT_EQ(StopGateway(),
            (std::vector<std::string>{"#1 " + kSecondary +
                                      " QX 1/1 kim01 -> 010-1111-2222 \"비밀\": O, closing "
                                      "record 1 99"}));
}

TEST_F(CliProcess, LoginAndBalance) {
  StartGateway();
  // The three commands of this test share one gateway, so its console numbers them #1 to #3.
  const Finished login = Cli({"login"});
  EXPECT_EQ(login.exit_code, 0) << login.err;
  EXPECT_EQ(login.out,
            "UserLogin: 1 (the gateway answered)\ntext: Kim Trading\nnumber: 02-555-0101\n"
            "values: 100 50000\n");
  // The query letter travels as its character code: A appears as 65 on the gateway's console.
  const Finished balance = Cli({"balance", "--query", "A"});
  EXPECT_EQ(balance.exit_code, 0) << balance.err;
  EXPECT_EQ(balance.out, "UserCashCheck: 1 (the gateway answered)\nvalues: 100 50000\n");
  // A wrong password is not echoed on refusal.
  const Finished wrong = Cli({"login"}, {"BREVIO_USER=kim01", "BREVIO_PASSWORD=guess"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, "UserLogin: 88 (the gateway refused it (status 'X'))\n");
  EXPECT_EQ(StopGateway(),
            (std::vector<std::string>{"#1 " + kPrimary + " aC kim01: O",
                                      "#2 " + kPrimary + " JC kim01 query 65: O 100 50000",
                                      "#3 " + kPrimary + " aC kim01: X (wrong password)"}));
  // TearDown looks for the account's real password; the wrong one used here needs its own check.
  // The gateway has stopped by now, so the record is complete.
  EXPECT_EQ(FileText(record_).find("guess"), std::string::npos);
}

TEST_F(CliProcess, ScriptedFailuresExitNonZero) {
  // The first rule refuses numbers that begin with 0109999, so 010-9999-1234 gets an X while
  // 010-1234-1234 is accepted. The second closes the connection on a request of kind JC, the one
  // that balance sends, which therefore sees no reply.
  StartGateway({"--rule", "0109999=X", "--rule", "kind:JC=close"});
  const Finished refused = Cli({"send", "--to", "010-9999-1234", "Hi"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "SMSUnitSend: 99 (the gateway refused it (status 'X'))\n");
  const Finished accepted = Cli({"send", "--to", "010-1234-1234", "Hi"});
  EXPECT_EQ(accepted.exit_code, 0);
  const Finished closed = Cli({"balance"});
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_EQ(closed.out, "UserCashCheck: -5 (no reply arrived)\n");
  // Just the fixed beginning is compared, because the text behind the colon is not settled by this
  // test.
  EXPECT_TRUE(closed.err.starts_with("Error receving data from server: ")) << closed.err;
  // The lines are not compared here, but the call still checks that the gateway ends with exit
  // code 0 after closing a connection on purpose.
  StopGateway();
}

// A password on the command line would show in the process list: every command
// that takes the account refuses it before anything is sent, and never shows it.
TEST_F(CliProcess, RefusesAPasswordOnTheCommandLine) {
  // A gateway that could answer is running, so the empty list from StopGateway at the end shows
  // that the commands sent nothing, not that they failed to connect.
  StartGateway();
  const fs::path list = env_.log_dir() / "one.txt";
  std::ofstream(list) << "Kim 010 1234 5678 hi\n";
  // Named for --resume but never created here; the check after the loop makes sure that the
  // refused command did not create it either.
  const fs::path journal = env_.log_dir() / "journal.txt";
  const struct {
    std::string command;
    std::vector<std::string> args;
  } cases[] = {
      {"send", {"send", "--to", "010-1234-5678", "--password", "pw1", "Hi"}},
      {"send", {"send", "--to", "010-1234-5678", "--password=pw1", "Hi"}},
      {"batch", {"batch", list.string(), "--password", "pw1"}},
      {"batch", {"batch", "--resume", journal.string(), "--password", "pw1"}},
      {"session", {"session", "--to", "010-1234-5678", "--password", "pw1", "Hi"}},
      {"login", {"login", "--password", "pw1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Cli also sets BREVIO_PASSWORD, so the option is refused even when a valid password is
    // available. The whole error text is compared, which shows that pw1 is not repeated in it.
    const Finished refused = Cli(c.args);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "brevio " + c.command +
                               ": the password is not taken from the command line, where other "
                               "users can see it: set BREVIO_PASSWORD\nTry 'brevio " +
                               c.command + " --help'.\n");
  }
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(StopGateway(), std::vector<std::string>{});
  EXPECT_EQ(NewLogText(), "");
}

// No gateway answers: the output says which hosts were tried, and a primary host
// named without a secondary one (--gateway, or BREVIO_GATEWAY) is the only one.
TEST_F(CliProcess, NoGatewayAtAll) {
  // A third loopback address, different from both built-in hosts, so that the error text shows
  // which setting was used. This test never calls StartGateway.
  const std::string named = "127.0.0.3:" + kPort;
  const std::vector<std::string> user = {"BREVIO_USER=kim01", "BREVIO_PASSWORD=s3cret"};
  std::vector<std::string> from_environment = user;
  from_environment.push_back("BREVIO_GATEWAY=" + named);
  // The login case names the primary host alone, as it does not go on to a secondary one. In the
  // last case --secondary is given without a port and is reported with the test port.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out, err;
  } cases[] = {
      {{"send", "--to", "010-1234-5678", "Hi"},
       user,
       "SMSUnitSend: 21 (neither gateway host could be connected)\n",
       "brevio send: could not reach the gateway at " + kPrimary + ", then " + kSecondary + "\n"},
      {{"session", "--to", "010-1234-5678", "Hi"},
       user,
       "SMSConnect: neither gateway host could be connected\n",
       "brevio session: could not reach the gateway at " + kPrimary + ", then " + kSecondary +
           "\n"},
      {{"login"},
       user,
       "UserLogin: -3 (the connection to the gateway failed)\n",
       "connect failed\nbrevio login: could not reach the gateway at " + kPrimary + "\n"},
      {{"send", "--to", "010-1234-5678", "Hi"},
       from_environment,
       "SMSUnitSend: 21 (neither gateway host could be connected)\n",
       "brevio send: could not reach the gateway at " + named + "\n"},
      {{"session", "--to", "010-1234-5678", "Hi"},
       from_environment,
       "SMSConnect: neither gateway host could be connected\n",
       "brevio session: could not reach the gateway at " + named + "\n"},
      {{"session", "--to", "010-1234-5678", "--gateway", named, "Hi"},
       user,
       "SMSConnect: neither gateway host could be connected\n",
       "brevio session: could not reach the gateway at " + named + "\n"},
      {{"session", "--to", "010-1234-5678", "--gateway", named, "--secondary", "127.0.0.2", "Hi"},
       user,
       "SMSConnect: neither gateway host could be connected\n",
       "brevio session: could not reach the gateway at " + named + ", then " + kSecondary + "\n"},
  };
  for (const auto& c : cases) {
    const Finished failed = Cli(c.args, c.env);
    // An unreachable gateway counts as a failed send, exit code 1, and the result line is still
    // printed to standard output.
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, c.out);
    EXPECT_EQ(failed.err, c.err);
  }
}

TEST_F(CliProcess, EveryCommandHasHelp) {
  for (const char* command : {"send", "batch", "session", "login", "balance"}) {
    const Finished help = Cli({command, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with(std::string("Usage: brevio ") + command)) << help.out;
    // "help send" and "send --help" must print the same text, for each command in the list.
    EXPECT_EQ(Cli({"help", command}).out, help.out);
  }
  const Finished help = Cli({"--help"});
  EXPECT_TRUE(help.out.starts_with("Usage: brevio COMMAND [options]\n"));
  const Finished unknown = Cli({"fly"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err, "brevio: no command 'fly'; see 'brevio --help'\n");
}

// Both programs read their options with one parser, and both say their version.
TEST_F(CliProcess, BothProgramsShowTheirVersion) {
  // The first element spells out std::pair so that the list's type can be deduced; the second is
  // then converted to it.
  for (const auto& [program, name] : {std::pair{kCli, "brevio"}, {kGateway, "brevio-gateway"}}) {
    const Finished version = testing::Run(program, {"--version"});
    EXPECT_EQ(version.exit_code, 0) << name;
    EXPECT_TRUE(version.out.starts_with(std::string(name) + " ")) << version.out;
    // The first line break must be the last character, so the version is exactly one line.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
    EXPECT_EQ(version.err, "");
  }
}

}  // namespace
}  // namespace brevio
