// brevio-agent run: claims due rows and sends them until SIGTERM or SIGINT, or
// with --drain until no due row is left.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "api_server.h"
#include "commands.h"
#include "config.h"
#include "metrics.h"
#include "metrics_server.h"
#include "runner.h"
#include "store.h"

namespace brevio::agent {

const char kRunHelp[] = R"(Usage: brevio-agent run [options]

Claims due rows of the outbox (state queued, send_after passed) and sends them,
each at most once, writing every result back to its row. SIGTERM or SIGINT:
stop claiming, finish what is in flight, write every result, exit 0.

  --store URI           sqlite:PATH or postgresql://... (default: $BREVIO_STORE)
  --config FILE         settings as "key = value" lines: store, gateway,
                        secondary, log-dir, user, code, extra, password,
                        connections, window, rate, max-attempts, retry-delay,
                        metrics, http, tls-cert, tls-key, http-rate,
                        http-timeout (a file holding the password must be
                        mode 0600)
  --drain               exit once no due row is left
  --connections K       send K rows at once, each on a connection of its own
                        (1 to 256, default 8)
  --window W            send over held sessions instead, W records ahead of
                        their replies on each of the K connections (1 to 256)
  --rate N              at most N messages per second, all connections together
  --max-attempts N      tries that cannot have reached the gateway (the host
                        could not be looked up or connected) before a row is
                        failed (default 5)
  --retry-delay MS      the wait after the first such try, doubled after each
                        (default 1000)
  --metrics [HOST:]PORT serve the Prometheus text exposition at /metrics (HOST
                        127.0.0.1 unless given)
  --gateway HOST[:PORT] the primary gateway host (default: $BREVIO_GATEWAY, else
                        the library's built-in one)
  --secondary HOST      the host held connections try when the primary fails
  --log-dir DIR         append the transfer log to DIR/YYYYMMDD.LOG
  --no-log              write no transfer log
  --user ID             the account (default: $BREVIO_USER)
  --code CODE           the account code (default: $BREVIO_USER_CODE)
  --extra TEXT          the account's extra text
  --http [HOST:]PORT    serve the HTTP submit API (docs/api.md) on PORT of
                        127.0.0.1, or of HOST when given
  --tls-cert FILE, --tls-key FILE
                        serve it over HTTPS with this certificate and key (PEM)
  --http-rate N         requests a second allowed to each token (default 1000;
                        0: no limit)
  --http-timeout SECONDS
                        the time a client has for each whole request, from
                        its connection or its last answer on, before it is
                        cut off (default 10; fractions are taken)
The password comes from $BREVIO_PASSWORD or the --config file, never from the
command line.
)";

namespace {

// host/pid/random: unique among the agents that ever shared a store.
std::string AgentName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return std::string(host) + "/" + std::to_string(getpid()) + "/" + suffix;
}

// The runners of one agent on a store that takes many writers at once.
constexpr std::size_t kMostLanes = 8;

// The name each runner claims rows by: the agent's, then NAME/2, NAME/3, ...
std::string LaneName(const std::string& name, std::size_t lane) {
  return lane == 0 ? name : name + "/" + std::to_string(lane + 1);
}

}  // namespace

int RunAgent(const Args& args) {
  std::string error;
  std::vector<cli::OptionRule> known = StoreOptions();
  for (const cli::OptionRule& rule : RunOptions()) known.push_back(rule);
  const std::optional<cli::Options> options = cli::ParseOptions(args, known, error);
  if (!options) return UsageError("run", error);
  if (options->Has("--help")) {
    std::fputs(kRunHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty()) {
    return UsageError("run", "unexpected argument " + options->positionals()[0]);
  }
  const std::optional<AgentConfig> config = ReadAgentConfig(*options, error);
  if (!config) return UsageError("run", error);
  api::ApiServerOptions api_options;
  if (config->http && !api::ReadApiServerOptions({*config->http, config->tls_cert, config->tls_key,
                                                  config->http_rate, config->http_timeout},
                                                 api_options, error)) {
    return UsageError("run", error);
  }
  if (!config->http &&
      (config->tls_cert || config->tls_key || config->http_rate || config->http_timeout)) {
    return UsageError("run", "--tls-cert, --tls-key, --http-rate and --http-timeout need --http");
  }
  // What the API accepts is checked in the form the senders will use.
  api_options.held_sessions = config->window > 0;

  // The signals are taken by a thread of their own, so that the senders are never
  // interrupted mid-record.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGUSR1);  // ends the signal thread when the run ends
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // A store that takes writes from many sessions at once (PostgreSQL) gets a
  // runner, with a session of its own, for every two connections, eight at most:
  // each row then costs one session's time, not the whole agent's.
  std::unique_ptr<Store> store = OpenStore(config->store, error);
  if (!store) return Failure("run", error);
  if (!CheckSchema(*store, error)) return Failure("run", error);
  const std::string name = AgentName();
  const std::size_t lanes = store->WritesSideBySide()
                                ? std::clamp<std::size_t>(config->connections / 2, 1, kMostLanes)
                                : 1;
  std::vector<std::unique_ptr<Store>> stores;
  stores.push_back(std::move(store));
  for (std::size_t lane = 1; lane < lanes; ++lane) {
    stores.push_back(OpenStore(config->store, error));
    if (!stores.back()) return Failure("run", error);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    if (!stores[lane]->Attach(LaneName(name, lane), error)) return Failure("run", error);
  }

  Metrics metrics;
  std::unique_ptr<MetricsServer> metrics_server;
  if (config->metrics) {
    metrics_server = MetricsServer::Start(*config->metrics, metrics, error);
    if (!metrics_server) return Failure("run", error);
    std::printf("brevio-agent %s: metrics on http://%s:%u/metrics\n", name.c_str(),
                metrics_server->host().c_str(), static_cast<unsigned>(metrics_server->port()));
  }
  RunnerOptions runner_options;
  runner_options.drain = options->Has("--drain");
  runner_options.track_queue_depth = metrics_server != nullptr;
  runner_options.lanes = lanes;
  RateLimit rate(config->rate);
  std::vector<AgentConfig> lane_configs(lanes, *config);
  std::vector<std::unique_ptr<Runner>> runners;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    // The connections shared out, the first lanes taking what does not divide.
    lane_configs[lane].connections =
        config->connections / lanes + (lane < config->connections % lanes ? 1 : 0);
    // One runner of the agent looks for agents that are gone, and counts the queue.
    RunnerOptions lane_options = runner_options;
    lane_options.look_for_dead_agents = lane == 0;
    lane_options.track_queue_depth = runner_options.track_queue_depth && lane == 0;
    runners.push_back(
        std::make_unique<Runner>(*stores[lane], lane_configs[lane], lane_options, metrics, rate));
  }
  const auto stop_all = [&] {
    for (const std::unique_ptr<Runner>& runner : runners) runner->Stop();
  };
  int stopped_by = 0;
  std::thread signals([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    if (signal_number != SIGUSR1) {
      stopped_by = signal_number;
      stop_all();
    }
  });
  // The API only writes rows: it serves while this agent holds the store; what it
  // takes after a stop began stays queued for the next run.
  std::unique_ptr<api::ApiServer> api_server;
  if (config->http) {
    api_server = api::ApiServer::Start(config->store, api_options, error);
    if (!api_server) {
      stop_all();
      pthread_kill(signals.native_handle(), SIGUSR1);
      signals.join();
      return Failure("run", error);
    }
  }
  std::printf(
      "brevio-agent %s: sending from %s over %zu connections%s\n", name.c_str(),
      DisplayUri(config->store).c_str(), config->connections,
      config->window > 0 ? (" with a window of " + std::to_string(config->window)).c_str() : "");
  if (api_server)
    std::printf("brevio-agent %s: api on %s\n", name.c_str(), api_server->url().c_str());
  std::fflush(stdout);
  RunSummary summary;
  {
    std::vector<RunSummary> summaries(lanes);
    std::vector<std::thread> threads;
    for (std::size_t lane = 1; lane < lanes; ++lane) {
      threads.emplace_back([&, lane] { summaries[lane] = runners[lane]->Run(); });
    }
    summaries[0] = runners[0]->Run();
    for (std::thread& thread : threads) thread.join();
    for (const RunSummary& part : summaries) {
      for (const auto& [state, count] : part.finished) summary.finished[state] += count;
      summary.results_written = summary.results_written && part.results_written;
    }
  }
  if (api_server) api_server->Stop();
  pthread_kill(signals.native_handle(), SIGUSR1);
  signals.join();

  std::string counts;
  for (const auto& [state, count] : summary.finished) {
    counts +=
        std::string(counts.empty() ? "" : ", ") + StateName(state) + " " + std::to_string(count);
  }
  std::printf("brevio-agent %s: %s%s\n", name.c_str(),
              stopped_by == SIGTERM  ? "stopped by SIGTERM"
              : stopped_by == SIGINT ? "stopped by SIGINT"
                                     : "no due row left",
              counts.empty() ? "; no row finished" : ("; rows finished: " + counts).c_str());
  if (!summary.results_written) {
    return Failure("run",
                   "the store did not come back: the rows whose results could not be written "
                   "stay sending, and become in_doubt when an agent next starts");
  }
  return 0;
}

}  // namespace brevio::agent
