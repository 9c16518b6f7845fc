// brevio-gateway: the gateway emulator on the command line. Everything it does is
// in brevio_gateway_core; this file wires the command line, the journal and the
// stop signals to it.
#include <cstdio>
#include <string>
#include <vector>

#include "common/options.h"
#include "console.h"
#include "emulator.h"
#include "gateway_options.h"
#include "inbox_server.h"
#include "journal.h"
#include "observer_list.h"

namespace {

using namespace brevio::gateway;

std::string SummaryLine(const std::string& signal, const Summary& summary) {
  std::string line = "stopped by " + signal + ": " + std::to_string(summary.requests) +
                     " requests on " + std::to_string(summary.connections) + " connections";
  std::string outcomes;
  for (const auto& [outcome, count] : summary.outcomes) {
    outcomes += (outcomes.empty() ? "" : ", ") + outcome + " " + std::to_string(count);
  }
  return outcomes.empty() ? line : line + " (" + outcomes + ")";
}

int Run(const std::vector<std::string>& args) {
  std::string error;
  std::optional<GatewayCommand> command = ParseGatewayCommand(args, error);
  if (!command) {
    std::fprintf(stderr, "brevio-gateway: %s\n", error.c_str());
    return 2;
  }
  if (command->help) {
    std::fputs(GatewayHelp(), stdout);
    return 0;
  }
  if (command->version) {
    std::printf("%s\n", brevio::cli::VersionLine("brevio-gateway").c_str());
    return 0;
  }
  std::FILE* record = nullptr;
  if (!command->record_path.empty()) {
    record = std::fopen(command->record_path.c_str(), "ab");
    if (record == nullptr) {
      std::fprintf(stderr, "brevio-gateway: cannot append to %s\n", command->record_path.c_str());
      return 2;
    }
  }
  UseUtf8Console();
  PrepareStopSignals();
  Journal journal(record, command->quiet ? nullptr : stdout, command->raw);
  ObserverList observers;
  observers.Add(journal);
  Inbox inbox(command->keep);
  if (command->http) observers.Add(inbox);
  const double fail_rate = command->emulator.rules.fail_rate();
  const std::uint64_t seed = command->emulator.rules.seed();
  Emulator emulator(std::move(command->emulator), observers);
  InboxServer server(inbox, emulator);
  if (!emulator.Start(error) || (command->http && !server.Start(*command->http, error))) {
    std::fprintf(stderr, "brevio-gateway: %s\n", error.c_str());
    emulator.Stop();
    journal.Finish();
    if (record) std::fclose(record);
    return 2;
  }
  for (const Endpoint& endpoint : emulator.refusing())
    journal.Say("refusing on " + endpoint.text());
  if (fail_rate > 0) {
    journal.Say("failing " + std::to_string(fail_rate) + " of the requests, seed " +
                std::to_string(seed));
  }
  if (command->http) {
    if (!IsLoopback(server.address())) {
      std::fprintf(stderr,
                   "brevio-gateway: warning: the inbox on %s is open beyond this machine: "
                   "whoever reaches it can read every request and change the rules\n",
                   server.address().text().c_str());
    }
    journal.Say("inbox on http://" + server.address().text() + "/");
  }
  // Last, so that whoever waits for these lines finds everything set up.
  for (const Endpoint& endpoint : emulator.listening()) {
    journal.Say("listening on " + endpoint.text());
  }

  const std::string signal = WaitForStopSignal();
  server.Stop();
  emulator.Stop();
  journal.Say(SummaryLine(signal, emulator.summary()));
  journal.Finish();
  if (record) std::fclose(record);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
