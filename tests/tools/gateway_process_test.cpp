// brevio-gateway as a process: it says where it listens, records what arrives,
// and stops with a summary; a command line it cannot use ends it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "send/unit_send.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::ChildProcess;

// Runs the gateway executable as a child process and judges it from outside, by its output, exit
// code, record file and answers to real requests. A gateway meant to keep running is given port 0,
// so its announcement lines must be read first, in order, to learn the ports. It then gets a
// signal and is waited for, and out() is expected to hold just the text that ReadLine did not
// take. Command lines that should end by themselves go through testing::Run instead.
const std::string kGateway = BREVIO_GATEWAY_EXE;

// The expected console and record lines repeat these values, so a change here means a change
// there. The password is the exception: it must not appear in the record.
records::MessageFields Message() {
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", "1234", "5678"};
  fields.dest_name = "Kim";
  fields.message = "Hello";
  fields.reserve_date = "00000000";
  fields.member_no = 5;
  return fields;
}

// The port of a "listening on HOST:PORT" line.
std::uint16_t ListeningPort(const std::optional<std::string>& line, const std::string& host) {
  const std::string head = "listening on " + host + ":";
  EXPECT_TRUE(line && line->starts_with(head)) << line.value_or("(no line)");
  return line && line->starts_with(head)
             ? static_cast<std::uint16_t>(std::stoi(line->substr(head.size())))
             : 0;
}

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, which
// the caller's line count then catches.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(GatewayProcess, ServesRecordsAndStopsWithASummary) {
  for (const int signal : {SIGTERM, SIGINT}) {
    testing::TestEnvironment env;
    const std::filesystem::path record = env.log_dir() / "requests.jsonl";
    ChildProcess gateway(kGateway, {"--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0",
                                    "--record", record.string(), "--rule", "kind:QX=X"});
    const std::uint16_t first = ListeningPort(gateway.ReadLine(), "127.0.0.1");
    const std::uint16_t second = ListeningPort(gateway.ReadLine(), "127.0.0.2");
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);

    EXPECT_EQ(send::UnitSend(env.SettingsFor(first), Message()), 1);
    EXPECT_EQ(send::UnitSendSecret(env.SettingsFor(second, "127.0.0.2", "127.0.0.2"), Message()),
              88);
    const std::string at_first = "127.0.0.1:" + std::to_string(first);
    const std::string at_second = "127.0.0.2:" + std::to_string(second);
    EXPECT_EQ(gateway.ReadLine(),
              "#1 " + at_first + " bC kim01 -> 010-1234-5678 \"Kim\" \"Hello\": O");
    // Request numbers run across listeners: the first request on the second address is still #2.
    EXPECT_EQ(
        gateway.ReadLine(),
        "#2 " + at_second + " QX kim01 -> 010-1234-5678 \"Kim\" \"Hello\": X (rule kind:QX=X)");

    gateway.Signal(signal);
    EXPECT_EQ(gateway.Wait(), 0);
    EXPECT_EQ(gateway.out(), std::string("stopped by ") +
                                 (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                 ": 2 requests on 2 connections (O 1, X 1)\n");
    EXPECT_EQ(gateway.err(), "");

    // The record is read only after Wait, when the process has ended and can add nothing more.
    const std::string lines = FileText(record);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    const std::string first_line = lines.substr(0, lines.find('\n'));
    EXPECT_TRUE(first_line.starts_with(R"({"time":")")) << first_line;
    // The time differs from run to run, so only its opening is checked and the exact comparison
    // starts at the request member.
    const std::string after_time = first_line.substr(first_line.find(R"(,"request":)"));
    EXPECT_TRUE(after_time.starts_with(
        R"(,"request":1,"connection":1,"listener":")" + at_first +
        R"(","kind":"bC","sequence":null,"account":"kim01","user_code":"C001","user_extra":"",)"
        R"("dest":"010-1234-5678","sender":"","name":"Kim","message":"Hello","url":null,)"
        R"("reservation":null,"member_no":5,"scrambled":false,"outcome":"O","reason":"accepted",)"
        R"("value1":1,"value2":0,"closing":null,"raw":"6243)"))
        << after_time;
    // Written once the reply went out, which it did whole.
    EXPECT_TRUE(first_line.ends_with(R"(","reply":"sent","closing_record":null})")) << first_line;
    // The search covers both lines, in plain text and in hex, because the raw member holds request
    // bytes as hex.
    EXPECT_EQ(lines.find("s3cret"), std::string::npos);
    EXPECT_EQ(lines.find("733363726574"), std::string::npos);  // s3cret in hex
  }
}

TEST(GatewayProcess, RefusingAddressesAreAnnounced) {
  // Even with --quiet, the announcements and the final summary are printed.
  ChildProcess gateway(kGateway, {"--refuse", "127.0.0.1:0", "--listen", "127.0.0.2:0", "--quiet"});
  const std::optional<std::string> refusing = gateway.ReadLine();
  ASSERT_TRUE(refusing);
  EXPECT_TRUE(refusing->starts_with("refusing on 127.0.0.1:")) << *refusing;
  ListeningPort(gateway.ReadLine(), "127.0.0.2");
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(), 0);
  EXPECT_EQ(gateway.out(), "stopped by SIGTERM: 0 requests on 0 connections\n");
}

TEST(GatewayProcess, UnusableCommandLinesEndAtOnce) {
  testing::TestEnvironment env;
  const std::filesystem::path accounts = env.log_dir() / "accounts.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the gateway reads it. Its line has four fields instead of six, and the password among them
  // must not reach the error text.
  std::ofstream(accounts) << "kim01 s3cret text 02-555-0101\n";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--rule", "0109999"}, "a rule is SELECTOR=OUTCOME: 0109999"},
      {{"--listen", "nowhere:80"}, "not an IPv4 address: nowhere"},
      {{"--accounts", accounts.string()},
       accounts.string() +
           ": line 1: expected 6 fields (user_id password login_text number credit cash), found 4"},
      {{"--bogus"}, "unknown option --bogus (see --help)"},
  };
  for (const auto& c : cases) {
    const testing::Finished finished = testing::Run(kGateway, c.args);
    EXPECT_EQ(finished.exit_code, 2) << c.error;
    EXPECT_EQ(finished.err, "brevio-gateway: " + c.error + "\n");
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.err.find("s3cret"), std::string::npos);
  }
}

TEST(GatewayProcess, AnAddressInUseIsReported) {
  ChildProcess first(kGateway, {"--listen", "127.0.0.1:0", "--quiet"});
  const std::uint16_t port = ListeningPort(first.ReadLine(), "127.0.0.1");
  // The first gateway must still be running here, since it is what holds the port. The text after
  // the address is left unchecked and only shown on failure.
  const testing::Finished second =
      testing::Run(kGateway, {"--listen", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_TRUE(second.err.starts_with(
      "brevio-gateway: cannot bind 127.0.0.1:" + std::to_string(port) + ": "))
      << second.err;
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

TEST(GatewayProcess, HelpDescribesTheAccountsFile) {
  const testing::Finished help = testing::Run(kGateway, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: brevio-gateway [options]\n")) << help.out;
  EXPECT_NE(help.out.find("user_id  password  login_text  number  credit  cash"),
            std::string::npos);
}

}  // namespace
}  // namespace brevio
