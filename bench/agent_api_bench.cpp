// The agent's HTTP submit API under load: 16 clients on loopback submitting single
// messages or batches of 100 through brevio-agent run --http, into SQLite and into
// PostgreSQL (a server of the benchmark's own), while the same agent sends its
// queue to the emulator. The baseline is the same agent over the same queue in
// the same round with no API traffic: the send rate's ratio to it says what the
// API costs the sending. Rounds interleave the three modes; each figure is the
// median of its rounds with their range.
//
//   agent_api_bench [--seconds S] [--rounds R] [--clients N] [--sqlite-only | --postgres-only]
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "postgres_server.h"
#include "rounds.h"

namespace {

namespace fs = std::filesystem;
using brevio::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

const std::string kAgent = BREVIO_AGENT_EXE;
const std::string kGateway = BREVIO_GATEWAY_EXE;
const std::vector<std::string> kEnvironment = {
    "BREVIO_USER=kim01",         "BREVIO_PASSWORD=s3cret", "BREVIO_USER_CODE=", "BREVIO_GATEWAY=",
    "BREVIO_SECONDARY_GATEWAY=", "BREVIO_LOG_DIR=",        "BREVIO_STORE="};
constexpr int kQueued =
    60000;  // rows waiting at the start of each window: the agent never runs dry

struct Store {
  std::string name;
  std::string uri;
  std::function<std::string(const std::string&)> query;  // one value
  std::string empty;                                     // the statement that empties the outbox
};

std::string SqliteValue(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  sqlite3_busy_timeout(handle, 30000);
  std::string out;
  sqlite3_exec(
      handle, sql.c_str(),
      [](void* text, int, char** values, char**) {
        *static_cast<std::string*>(text) = values[0] ? values[0] : "";
        return 0;
      },
      &out, nullptr);
  sqlite3_close(handle);
  return out;
}

std::string Fill(int rows) {
  std::string sql = "INSERT INTO brevio_outbox (dest_no, sender_no, message) VALUES ";
  for (int i = 0; i < rows; ++i) sql += std::string(i ? "," : "") + "('010-1234-5678', '', 'q')";
  return sql;
}

enum class Mode { none, single, batch };
const char* ModeName(Mode mode) {
  return mode == Mode::none ? "no API traffic" : mode == Mode::single ? "single" : "batches of 100";
}

struct Figures {
  double api_messages_per_second = 0;
  double sent_per_second = 0;
  double calls_per_second = 0;  // the agent's system calls, when counted
};

// The calls of strace -c's "total" line.
double TotalCalls(const fs::path& report) {
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" total") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string percent, seconds, per_call, calls;
    fields >> percent >> seconds >> per_call >> calls;
    return std::atof(calls.c_str());
  }
  return 0;
}

// With calls, the agent's system calls are counted over the window by strace -c
// attached to it (which slows it: those windows give no rates).
Figures Window(const Store& store, const std::string& gateway, const std::string& token, Mode mode,
               int clients, double seconds, const fs::path* calls = nullptr) {
  store.query(store.empty);
  for (int done = 0; done < kQueued; done += 5000) store.query(Fill(5000));
  ChildProcess agent(kAgent,
                     {"run", "--store", store.uri, "--gateway", gateway, "--http", "127.0.0.1:0",
                      "--http-rate", "0", "--connections", "8"},
                     kEnvironment);
  std::uint16_t port = 0;
  std::string pid;
  for (int i = 0; i < 2 && port == 0; ++i) {
    const std::optional<std::string> line = agent.ReadLine();
    // "brevio-agent HOST/PID/RANDOM: ..."
    if (line && pid.empty() && line->find('/') != std::string::npos) {
      const std::size_t first = line->find('/');
      pid = line->substr(first + 1, line->find('/', first + 1) - first - 1);
    }
    if (line && line->find(": api on http://") != std::string::npos) {
      port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }
  }
  if (port == 0) {
    std::fprintf(stderr, "the agent did not serve: %s\n", agent.err().c_str());
    std::exit(1);
  }
  std::string single = R"({"to":"010-1234-5678","from":"02-555-0101","text":"api"})";
  std::string batch = "[";
  for (int i = 0; i < 100; ++i) batch += (i ? "," : "") + single;
  batch += "]";
  const std::string finished =
      "SELECT count(*) FROM brevio_outbox WHERE state NOT IN ('queued', 'sending')";

  std::atomic<bool> stop{false};
  std::atomic<long> accepted{0};
  std::vector<std::thread> threads;
  std::unique_ptr<ChildProcess> strace;
  if (calls) {
    strace = std::make_unique<ChildProcess>(
        "/usr/bin/strace",
        std::vector<std::string>{"-c", "-f", "-q", "-p", pid, "-o", calls->string()});
    // strace says nothing when it has attached; its first report line is at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const double start_finished = std::stod(store.query(finished));
  const auto start = Clock::now();
  if (mode != Mode::none) {
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(
            true);  // as curl and most clients: no wait for the ACK of the headers
        const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        const std::string& body = mode == Mode::single ? single : batch;
        while (!stop.load()) {
          const httplib::Result result =
              client.Post("/v1/messages", headers, body, "application/json");
          if (result && result->status == 201) accepted += mode == Mode::single ? 1 : 100;
        }
      });
    }
  }
  // The measuring window itself: a span of time, not a wait for an event.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const double end_finished = std::stod(store.query(finished));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (strace) {
    strace->Signal(SIGINT);
    strace->Wait(std::chrono::seconds(30));
  }
  for (std::thread& thread : threads) thread.join();
  const long queued =
      std::stol(store.query("SELECT count(*) FROM brevio_outbox WHERE state = 'queued'"));
  if (queued == 0) std::fprintf(stderr, "warning: the queue ran dry in a window\n");
  agent.Signal(SIGTERM);
  agent.Wait(std::chrono::seconds(60));
  return {static_cast<double>(accepted.load()) / elapsed, (end_finished - start_finished) / elapsed,
          calls ? TotalCalls(*calls) / elapsed : 0};
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  int rounds = 3;
  int clients = 16;
  bool postgres = true;
  bool sqlite = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (arg == "--clients" && i + 1 < argc)
      clients = std::atoi(argv[++i]);
    else if (arg == "--sqlite-only")
      postgres = false;
    else if (arg == "--postgres-only")
      sqlite = false;
    else {
      std::fprintf(
          stderr,
          "usage: agent_api_bench [--seconds S] [--rounds R] [--clients N] [--sqlite-only | "
          "--postgres-only]\n");
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("agent_api_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  ChildProcess gateway(kGateway, {"--listen", "127.0.0.1:0", "--quiet"});
  const std::optional<std::string> listening = gateway.ReadLine();
  if (!listening || !listening->starts_with("listening on ")) {
    std::fprintf(stderr, "the emulator did not start: %s\n", gateway.err().c_str());
    return 1;
  }
  const std::string address = listening->substr(std::string("listening on ").size());

  std::vector<Store> stores;
  const fs::path db = dir / "outbox.db";
  if (sqlite) {
    stores.push_back({"SQLite", "sqlite:" + db.string(),
                      [db](const std::string& sql) { return SqliteValue(db, sql); },
                      "DELETE FROM brevio_outbox"});
  }
  std::unique_ptr<brevio::agent::testing::PostgresServer> server;
  if (postgres) {
    server = std::make_unique<brevio::agent::testing::PostgresServer>();
    if (server->running() && server->CreateDatabase("bench")) {
      brevio::agent::testing::PostgresServer* pg = server.get();
      stores.push_back({"PostgreSQL", pg->Uri("bench"),
                        [pg](const std::string& sql) {
                          std::string value = pg->Query("bench", sql);
                          while (!value.empty() && value.back() == '\n') value.pop_back();
                          return value;
                        },
                        "TRUNCATE brevio_outbox"});
    } else {
      std::fprintf(stderr, "PostgreSQL is not here (%s): SQLite only\n",
                   server->why_missing().c_str());
    }
  }

  std::printf("load average before: %s; %d clients, %d rounds of %.1f s windows\n",
              LoadAverage().c_str(), clients, rounds, seconds);
  for (const Store& store : stores) {
    if (brevio::testing::Run(kAgent, {"init", "--store", store.uri}, kEnvironment).exit_code != 0) {
      std::fprintf(stderr, "init failed on %s\n", store.name.c_str());
      return 1;
    }
    std::string token =
        brevio::testing::Run(kAgent, {"token", "add", "bench", "--store", store.uri}, kEnvironment)
            .out;
    while (!token.empty() && token.back() == '\n') token.pop_back();
    std::map<Mode, std::vector<double>> api, sent, ratio;
    for (int round = 0; round < rounds; ++round) {
      // Each round begins with another mode, so that no mode always comes first.
      std::map<Mode, Figures> figures;
      const Mode order[] = {Mode::none, Mode::single, Mode::batch};
      for (int i = 0; i < 3; ++i) {
        const Mode mode = order[(round + i) % 3];
        figures[mode] = Window(store, address, token, mode, clients, seconds);
      }
      for (const Mode mode : {Mode::none, Mode::single, Mode::batch}) {
        api[mode].push_back(figures[mode].api_messages_per_second);
        sent[mode].push_back(figures[mode].sent_per_second);
        ratio[mode].push_back(figures[mode].sent_per_second / figures[Mode::none].sent_per_second);
      }
    }
    // System calls: one more window of each mode with strace attached to the agent.
    std::map<Mode, Figures> counted;
    if (fs::exists("/usr/bin/strace")) {
      for (const Mode mode : {Mode::none, Mode::single, Mode::batch}) {
        const fs::path report = dir / "strace.txt";
        counted[mode] = Window(store, address, token, mode, clients, seconds, &report);
      }
    }
    std::printf(
        "\n%s\n| API traffic | messages/s through the API | agent's send rate, rows/s | send rate "
        "/ with no API traffic |\n|---|---|---|---|\n",
        store.name.c_str());
    for (const Mode mode : {Mode::none, Mode::single, Mode::batch}) {
      using brevio::bench::SpreadOf;
      using brevio::bench::SpreadText;
      std::printf("| %s | %s | %s | %s |\n", ModeName(mode),
                  mode == Mode::none ? "-" : SpreadText(SpreadOf(api[mode]), 0).c_str(),
                  SpreadText(SpreadOf(sent[mode]), 0).c_str(),
                  SpreadText(SpreadOf(ratio[mode]), 3).c_str());
    }
    for (const Mode mode : {Mode::none, Mode::single, Mode::batch}) {
      if (counted.empty()) continue;
      const Figures& c = counted[mode];
      // Every item the agent handled: a row sent or a message taken in.
      const double items = c.sent_per_second + c.api_messages_per_second;
      std::printf(
          "system calls of the agent, %s: %.0f/s, %.2f per row sent or message taken in "
          "(strace attached)\n",
          ModeName(mode), c.calls_per_second, items > 0 ? c.calls_per_second / items : 0.0);
    }
  }
  std::printf("\nload average after: %s\n", LoadAverage().c_str());
  gateway.Signal(SIGTERM);
  gateway.Wait();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
