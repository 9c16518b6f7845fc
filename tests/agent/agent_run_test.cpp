// brevio-agent run against brevio-gateway, both as processes: every row's state,
// outcome and code as the gateway answered, what reached the gateway (by the
// member number, which carries the row id), retries, SIGTERM with rows in
// flight, --rate, and the settings it refuses.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "agent_harness.h"
#include "scripted_gateway.h"

namespace brevio::agent::testing {
namespace {

namespace fs = std::filesystem;
using brevio::testing::Finished;
Finished Exec(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env) {
  return brevio::testing::Run(program, args, env);
}

class AgentRun : public ::testing::Test {
 protected:
  // The table is created by the agent's own init command, so it is in place before a test inserts
  // rows by SQL.
  void SetUp() override {
    db_ = env_.log_dir() / "outbox.db";
    store_ = "sqlite:" + db_.string();
    const Finished init = Exec(kAgentExe, {"init", "--store", store_}, AgentEnvironment());
    ASSERT_EQ(init.exit_code, 0) << init.err;
  }
  // The values go into the statement as they stand, so one call can add several parenthesised
  // rows. Ids follow the order of the rows, and the tests count on that when they name rows by
  // number.
  void Insert(const std::string& values, const std::string& columns =
                                             "dest_no, sender_no, "
                                             "message") {
    SqliteQuery(db_, "INSERT INTO brevio_outbox (" + columns + ") VALUES " + values);
  }
  std::vector<std::string> RunArgs(const Gateway& gateway, std::vector<std::string> extra) const {
    std::vector<std::string> args = {"run", "--store", store_, "--gateway", gateway.address()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Returns once the agent has found no due row left and has exited, so the rows can be read right
  // afterwards without polling.
  Finished Drain(const Gateway& gateway, std::vector<std::string> extra = {}) const {
    extra.push_back("--drain");
    return Exec(kAgentExe, RunArgs(gateway, extra), AgentEnvironment());
  }
  // The order by id lets whole tables be compared as one string.
  std::string Rows(const std::string& columns) const {
    return SqliteQuery(db_, "SELECT " + columns + " FROM brevio_outbox ORDER BY id");
  }

  brevio::testing::TestEnvironment env_;
  fs::path db_;
  std::string store_;
};

TEST_F(AgentRun, EachRowGetsTheStateOfItsAnswerAndOnlySendableRowsReachTheGateway) {
  // Each rule ties the start of a number, written without dashes, to a behaviour: 010-9999-1234
  // falls under 0109999 and is answered 'X'. Numbers without a rule are accepted.
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet", "--rule", "0109999=X", "--rule",
                                                    "0108888=R", "--rule", "0107777=close"});
  Insert(
      "('010-1234-5678', '02-555-0101', 'hello'), ('010-9999-1234', '', 'refused'), "
      "('010-8888-1234', '', 'other status'), ('010-7777-1234', '', 'closed'), "
      "('010-1111-2222', '', 'cannot go 😀'), ('', '', 'no number'), "
      "('010-2222-3333', '', 'later')");
  // Row 7 is not due for an hour. The drain must end without waiting for it and leave it
  // untouched, with no attempt counted.
  SqliteQuery(db_, "UPDATE brevio_outbox SET send_after = datetime('now', '+1 hour') WHERE id = 7");
  const Finished run = Drain(gateway);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Row 3 shows how an unknown status is kept: 'R' is 0x52, which is code 82 here and appears in
  // hex in the detail. Rows 5 and 6 count an attempt although they are rejected before anything is
  // sent.
  EXPECT_EQ(Rows("id, state, outcome, code, attempts, agent IS NOT NULL, finished_at IS NOT NULL"),
            "1|accepted|accepted|1|1|1|1\n"
            "2|refused|refused|99|1|1|1\n"
            "3|failed|other_status|82|1|1|1\n"
            "4|in_doubt|receive_failed|23|1|1|1\n"
            "5|rejected|invalid_text|0|1|1|1\n"
            "6|rejected|bad_destination|80|1|1|1\n"
            "7|queued|NULL|NULL|0|0|0\n");
  EXPECT_EQ(SqliteQuery(db_, "SELECT detail FROM brevio_outbox WHERE id = 3"),
            "the gateway answered status byte 0x52\n");
  // The row ids come back as member numbers: only the four sendable rows that were due arrived,
  // each once.
  EXPECT_EQ(gateway.Stop(), (std::multiset<std::int64_t>{1, 2, 3, 4}));
  EXPECT_NE(run.out.find("no due row left; rows finished: accepted 1, refused 1, failed 1, "
                         "rejected 2, in_doubt 1"),
            std::string::npos)
      << run.out;
}

TEST_F(AgentRun, AGatewayThatCannotBeReachedPutsRowsBackUntilTheirTriesAreUsedUp) {
  // The agent is not pointed at this gateway; it runs so that its record can be shown to stay
  // empty.
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet"});
  Insert("('010-1234-5678', '', 'hello')");
  // A port nothing listens on: the connection is refused, nothing can have left.
  const Finished first = Exec(kAgentExe,
                              {"run", "--store", store_, "--gateway", "127.0.0.1:1", "--drain",
                               "--max-attempts", "2", "--retry-delay", "0"},
                              AgentEnvironment());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // With a retry delay of 0 the row is due again at once, so a single drain makes both tries and
  // the second one reaches the limit.
  EXPECT_EQ(Rows("state, outcome, code, attempts"), "failed|connect_failed|21|2\n");
  EXPECT_NE(Rows("detail").find("(2 tries)"), std::string::npos) << Rows("detail");

  // Puts the row back as if it had never been tried. The next run has a long delay, so after one
  // failure nothing is due and the drain ends with two tries unused.
  SqliteQuery(db_, "UPDATE brevio_outbox SET state = 'queued', attempts = 0");
  const Finished later = Exec(kAgentExe,
                              {"run", "--store", store_, "--gateway", "127.0.0.1:1", "--drain",
                               "--max-attempts", "3", "--retry-delay", "3600000"},
                              AgentEnvironment());
  EXPECT_EQ(later.exit_code, 0) << later.err;
  // The row is queued again with one attempt counted. Its next time is only required to lie more
  // than nine minutes ahead, not to match the delay exactly.
  EXPECT_EQ(SqliteQuery(db_,
                        "SELECT state, attempts, send_after > datetime('now', '+9 minutes') "
                        "FROM brevio_outbox"),
            "queued|1|1\n");
  EXPECT_TRUE(gateway.Stop().empty());
}

TEST_F(AgentRun, SigtermFinishesWhatIsInFlightAndPutsTheRestBack) {
  // 40 rows over 4 connections at 300 ms each would take about three seconds, so the signal is
  // sure to arrive with most rows still waiting.
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--delay", "300"});
  std::string values;
  for (int i = 0; i < 40; ++i) {
    values += std::string(i ? "," : "") + "('010-1234-" + std::to_string(1000 + i) + "', '', 'm')";
  }
  Insert(values);
  ChildProcess agent(kAgentExe, RunArgs(gateway, {"--connections", "4"}), AgentEnvironment());
  ASSERT_TRUE(agent.ReadLine()) << agent.err();
  ASSERT_TRUE(gateway.NextRequest());  // a request is in flight: its reply is 300 ms away
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(10)), 0) << agent.err();
  const auto states = IdsByState(Rows("id, state"));
  // No row may stay marked as sending, because after the exit no process is left to finish it.
  EXPECT_EQ(states.count("sending"), 0u);
  // The lookups with at() below throw for a missing state, so the test stops here if nothing was
  // accepted.
  ASSERT_EQ(states.count("accepted"), 1u);
  EXPECT_GE(states.at("accepted").size(), 1u);
  // Eight is two messages for each of the four connections: the one in flight and at most one
  // more.
  EXPECT_LE(states.at("accepted").size(), 8u);
  EXPECT_EQ(states.at("accepted").size() + states.at("queued").size(), 40u);
  const std::multiset<std::int64_t> received = gateway.Stop();
  // What the gateway received and what the store calls accepted must be the same rows. The set
  // hides repeats, so the size check after it is what shows that none was sent twice.
  EXPECT_EQ(std::set<std::int64_t>(received.begin(), received.end()), states.at("accepted"));
  EXPECT_EQ(received.size(), states.at("accepted").size());
}

TEST_F(AgentRun, RateCapsMessagesPerSecondOverAllConnections) {
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet"});
  std::string values;
  for (int i = 0; i < 11; ++i) {
    values += std::string(i ? "," : "") + "('010-1234-" + std::to_string(1000 + i) + "', '', 'm')";
  }
  Insert(values);
  // The time includes starting and ending the process. That can only make it longer, so a lower
  // bound is the one check that holds on a slow machine.
  const auto start = std::chrono::steady_clock::now();
  const Finished run = Drain(gateway, {"--connections", "8", "--rate", "50"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Eleven sends at 50 a second: ten gaps of 20 ms at least.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_EQ(gateway.Stop().size(), 11u);
}

TEST_F(AgentRun, WindowedSessionsSendEveryRowOnce) {
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet", "--rule", "0109999=X"});
  std::string values;
  // Every tenth row, i = 3, 13, 23, 33 and 43, gets a number the rule refuses. Ids start at 1, so
  // these are rows 4, 14, 24, 34 and 44, and 45 rows are left to be accepted.
  for (int i = 0; i < 50; ++i) {
    values += std::string(i ? "," : "") + "('010-" + (i % 10 == 3 ? "9999" : "1234") + "-" +
              std::to_string(1000 + i) + "', '', 'm" + std::to_string(i) + "')";
  }
  Insert(values);
  const Finished run = Drain(gateway, {"--connections", "2", "--window", "8"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto states = IdsByState(Rows("id, state"));
  EXPECT_EQ(states.at("accepted").size(), 45u);
  EXPECT_EQ(states.at("refused"), (std::set<std::int64_t>{4, 14, 24, 34, 44}));
  const std::multiset<std::int64_t> received = gateway.Stop();
  EXPECT_EQ(received.size(), 50u);
  // 50 requests with 50 different ids: nothing was lost and nothing was repeated.
  EXPECT_EQ(std::set<std::int64_t>(received.begin(), received.end()).size(), 50u);
}

// A gateway that takes part of a request, or none of it, and hangs up: the
// request may have reached it, so the row is in_doubt after its one try.
TEST_F(AgentRun, AGatewayThatHangsUpDuringTheRequestLeavesTheRowInDoubtAfterOneTry) {
  using brevio::testing::Close;
  using brevio::testing::Read;
  // The gateway takes 20 bytes, a single byte or nothing before it hangs up. Even the last counts
  // as doubtful, since the agent cannot tell how much was read.
  const std::vector<brevio::testing::Script> cases = {
      {Read(20), Close()}, {Read(1), Close()}, {Close()}};
  std::int64_t id = 0;
  for (const brevio::testing::Script& script : cases) {
    // Each pass inserts one row, so the counter is also the id of that row.
    SCOPED_TRACE(++id);
    brevio::testing::ScriptedGateway gateway({script});
    Insert("('010-1234-5678', '', 'cut short')");
    const Finished run = Exec(kAgentExe,
                              {"run", "--store", store_, "--gateway",
                               "127.0.0.1:" + std::to_string(gateway.port()), "--drain"},
                              AgentEnvironment());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Whether the hang-up is noticed while sending or while waiting for the reply depends on
    // timing, so either outcome will do. The state, the single attempt and the end of the detail
    // are fixed.
    EXPECT_EQ(SqliteQuery(db_,
                          "SELECT state, attempts, outcome IN ('send_failed', 'receive_failed'), "
                          "detail LIKE '%; the request may have reached the gateway' FROM "
                          "brevio_outbox WHERE id = " +
                              std::to_string(id)),
              "in_doubt|1|1|1\n");
    gateway.WaitForFinished(1);
    // A second connection would mean that the agent had sent the doubtful row again.
    EXPECT_EQ(gateway.connections(), 1u);
  }
}

// Over a held session, the gateway hanging up mid-window: the rows it answered
// are final, those posted after the last answer in_doubt, and none goes again.
TEST_F(AgentRun, AWindowWhoseGatewayHangsUpLeavesTheUnansweredRowsInDoubtAndSendsNoneAgain) {
  constexpr int kWindow = 4;
  // The delay holds each answer back, which gives the agent time to post further rows behind the
  // one that makes the gateway hang up.
  Gateway gateway(env_.log_dir() / "record.jsonl",
                  {"--quiet", "--rule", "0107777=close", "--delay", "20"});
  std::string values;
  for (int i = 1; i <= 12; ++i) {
    // Only row 5 gets the number that closes the connection. With a single connection, rows 1 to 4
    // are ahead of it.
    values += std::string(i > 1 ? "," : "") + "('010-" + (i == 5 ? "7777" : "1234") + "-" +
              std::to_string(1000 + i) + "', '', 'm" + std::to_string(i) + "')";
  }
  Insert(values);
  const Finished run = Drain(gateway, {"--connections", "1", "--window", std::to_string(kWindow)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Not const, because operator[] is used below: it gives an empty set for a state no row is in,
  // where at() would throw.
  auto states = IdsByState(Rows("id, state"));
  EXPECT_EQ(states.count("sending") + states.count("queued"), 0u) << Rows("id, state");
  // Answered before the hang-up: final.
  for (std::int64_t id = 1; id <= 4; ++id) EXPECT_EQ(states["accepted"].count(id), 1u) << id;
  // The row the gateway hung up on, and at most a window of rows posted behind it.
  ASSERT_EQ(states["in_doubt"].count(5), 1u) << Rows("id, state");
  // The window is 4, so at most row 5 and the three behind it can be without an answer.
  EXPECT_LE(states["in_doubt"].size(), static_cast<std::size_t>(kWindow));
  for (const std::int64_t id : states["in_doubt"]) EXPECT_GE(id, 5);
  // Every row is either accepted or in doubt. With at most 4 in doubt at least 8 are accepted, so
  // sending must have gone on after the hang-up.
  EXPECT_EQ(states["accepted"].size() + states["in_doubt"].size(), 12u) << Rows("id, state");
  const std::multiset<std::int64_t> received = gateway.Stop();
  // An accepted row arrived exactly once. A doubtful one may have been lost with the connection,
  // so it arrived once or not at all.
  for (const std::int64_t id : states["accepted"]) EXPECT_EQ(received.count(id), 1u) << id;
  for (const std::int64_t id : states["in_doubt"]) EXPECT_LE(received.count(id), 1u) << id;
  EXPECT_EQ(received.count(5), 1u);
}

TEST_F(AgentRun, ASecondAgentOnTheSameFileIsRefused) {
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet"});
  ChildProcess first(kAgentExe, RunArgs(gateway, {}), AgentEnvironment());
  // Waiting for the first agent's console line makes sure it is running before the second one
  // tries the same file.
  ASSERT_TRUE(first.ReadLine()) << first.err();
  const Finished second = Exec(kAgentExe, RunArgs(gateway, {}), AgentEnvironment());
  // Exit code 1 sets this apart from refused settings, which exit with 2.
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.err.find("another brevio-agent is running on"), std::string::npos) << second.err;
  // SIGINT has to end the agent as orderly as SIGTERM does, with exit code 0.
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 0) << first.err();
}

TEST_F(AgentRun, ThePasswordIsNeverTakenFromTheCommandLineNorFromAFileOthersCanRead) {
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet"});
  const Finished argument =
      Exec(kAgentExe, RunArgs(gateway, {"--password", "s3cret"}), AgentEnvironment());
  EXPECT_EQ(argument.exit_code, 2);
  EXPECT_NE(argument.err.find("not taken from the command line"), std::string::npos);
  // The refusal must not repeat the password it was given, since error output often ends up in
  // logs.
  EXPECT_EQ(argument.err.find("s3cret"), std::string::npos);

  const fs::path config = env_.log_dir() / "agent.conf";
  const fs::path logs = env_.log_dir() / "logs";
  fs::create_directory(logs);
  std::ofstream(config) << "# the agent\nstore = " << store_
                        << "\nuser = kim01\npassword = s3cret\nlog-dir = " << logs.string() << "\n";
  chmod(config.c_str(), 0644);
  // The account, the store and the log directory are blanked here, so they can only come from the
  // config file.
  const std::vector<std::string> no_account = {
      "BREVIO_USER=", "BREVIO_PASSWORD=", "BREVIO_STORE=", "BREVIO_LOG_DIR="};
  const Finished readable = Exec(
      kAgentExe, {"run", "--config", config.string(), "--gateway", gateway.address(), "--drain"},
      no_account);
  EXPECT_EQ(readable.exit_code, 2);
  EXPECT_NE(readable.err.find("holds the password and group or others may read it"),
            std::string::npos)
      << readable.err;
  EXPECT_EQ(readable.err.find("s3cret"), std::string::npos);
  // Only the file's mode changes. The same command then succeeds, which shows that the permission
  // bits were the reason for the refusal.
  chmod(config.c_str(), 0600);
  Insert("('010-1234-5678', '', 'hello')");
  const Finished ok = Exec(
      kAgentExe, {"run", "--config", config.string(), "--gateway", gateway.address(), "--drain"},
      no_account);
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(Rows("state"), "accepted\n");
  // The transfer log, as the library writes it, holds the send and no password.
  std::string log;
  // The log's name depends on the date, so every file in the directory is read instead of one by
  // name.
  for (const auto& entry : fs::directory_iterator(logs)) {
    std::ifstream in(entry.path(), std::ios::binary);
    log += std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Finding part of the number proves that the log was written; without it, the search for the
  // password would also pass on an empty log.
  EXPECT_NE(log.find("010"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_EQ(gateway.Stop().size(), 1u);
}

// GET on the metrics endpoint over a real connection: the status line and body.
std::string HttpGet(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If the connection or the write fails, the answer stays empty, which a polling caller treats as
  // not there yet.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Reads until the server closes the connection. The requests ask for this with "Connection:
    // close"; on a connection kept open the loop would go on waiting.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  }
  close(fd);
  return answer;
}

TEST_F(AgentRun, MetricsServeTheCountersOnLoopback) {
  Gateway gateway(env_.log_dir() / "record.jsonl", {"--quiet", "--rule", "0109999=X"});
  Insert("('010-1234-5678', '', 'a'), ('010-9999-1234', '', 'b'), ('010-1234-5679', '', 'c')");
  // Port 0 leaves the choice to the system, so the real port has to be taken from the agent's
  // console line.
  ChildProcess agent(kAgentExe, RunArgs(gateway, {"--metrics", "0"}), AgentEnvironment());
  const std::optional<std::string> line = agent.ReadLine();
  ASSERT_TRUE(line) << agent.err();
  const std::size_t at = line->find("metrics on http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << *line;
  const auto port = static_cast<std::uint16_t>(
      std::stoi(line->substr(at + std::string("metrics on http://127.0.0.1:").size())));
  ASSERT_TRUE(agent.ReadLine());
  const std::string get = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string metrics;
  // The three rows are sent at once, in any order; the counters are read until all three
  // have been counted, not only the first one to finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // All three counters are required because a scrape can fall between two rows. The text is
  // captured by reference, so each call looks at the latest one.
  const auto all_counted = [&metrics] {
    return metrics.find("brevio_agent_send_seconds_count 3\n") != std::string::npos &&
           metrics.find("state=\"accepted\",outcome=\"accepted\"} 2\n") != std::string::npos &&
           metrics.find("state=\"refused\",outcome=\"refused\"} 1\n") != std::string::npos;
  };
  // The text is empty at first, so there is at least one scrape. After the deadline the loop gives
  // up and the checks below print what was last seen.
  while (!all_counted() && std::chrono::steady_clock::now() < deadline) {
    metrics = HttpGet(port, get);
  }
  EXPECT_TRUE(metrics.starts_with("HTTP/1.1 200 OK\r\n")) << metrics;
  EXPECT_NE(metrics.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
  EXPECT_NE(metrics.find("brevio_agent_rows_total{state=\"accepted\",outcome=\"accepted\"} 2\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("brevio_agent_rows_total{state=\"refused\",outcome=\"refused\"} 1\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("brevio_agent_in_flight 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("brevio_agent_send_seconds_count 3\n"), std::string::npos);
  // Prometheus buckets are cumulative, so the +Inf bucket must equal the count of all sends.
  EXPECT_NE(metrics.find("brevio_agent_send_seconds_bucket{le=\"+Inf\"} 3\n"), std::string::npos);
  EXPECT_NE(metrics.find("# TYPE brevio_agent_queue_depth gauge"), std::string::npos);
  EXPECT_EQ(metrics.find("s3cret"), std::string::npos);
  // The known path with a wrong method gives 405, an unknown path 404.
  EXPECT_TRUE(HttpGet(port, "POST /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 405"));
  EXPECT_TRUE(HttpGet(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 404"));
  // Without --drain the agent keeps running after the rows are sent, so it has to be told to stop.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.err();
}

TEST_F(AgentRun, EnqueueAddsRowsFromTheCommandLineAndFromAList) {
  const Finished one = Exec(kAgentExe,
                            {"enqueue", "--store", store_, "--to", "010-1234-5678", "--text",
                             "회의는 10시입니다", "--name", "김철수", "--from", "02-555-0101"},
                            AgentEnvironment());
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "queued row 1\n");
  const fs::path list = env_.log_dir() / "list.txt";
  // Each line is a name, a number in three parts and the message, which keeps its spaces. The
  // empty line between them adds no row, so two rows are queued.
  std::ofstream(list) << "Kim 010 1111 2222 Meeting at ten\n\nLee 011 222 3333 안녕하세요\n";
  const Finished listed = Exec(kAgentExe,
                               {"enqueue", "--store", store_, "--list", list.string(), "--utf8",
                                "--reserve", "202612311200"},
                               AgentEnvironment());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "queued 2 rows, ids 2 to 3\n");
  // The number parts are joined with dashes. The reserve time given once applies to both listed
  // rows, while row 1, queued without one, holds NULL.
  EXPECT_EQ(Rows("dest_no, sender_no, message, dest_name, reserve_at, state"),
            "010-1234-5678|02-555-0101|회의는 10시입니다|김철수|NULL|queued\n"
            "010-1111-2222||Meeting at ten|Kim|202612311200|queued\n"
            "011-222-3333||안녕하세요|Lee|202612311200|queued\n");
  const Finished bad = Exec(kAgentExe,
                            {"enqueue", "--store", store_, "--to", "010-1234-5678", "--text", "x",
                             "--reserve", "tomorrow"},
                            AgentEnvironment());
  EXPECT_EQ(bad.exit_code, 2);
  // The text that cannot be read as a time is quoted in the error, and the exit code is the one
  // for bad arguments.
  EXPECT_NE(bad.err.find("reserve_at 'tomorrow' is not YYYYMMDD"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace brevio::agent::testing
