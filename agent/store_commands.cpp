// brevio-agent init, status and requeue: what an operator does to the table.
#include <charconv>
#include <cstdio>

#include "commands.h"
#include "config.h"
#include "schema.h"
#include "store.h"

namespace brevio::agent {

// Three commands share one path: OpenFor turns the arguments into parsed options and an open
// store, or into an exit code that the command returns at once. status and requeue then pass
// CheckSchema before they query the table; init skips it, since a missing or older schema is what
// it is run for. Results go to stdout and errors to stderr, with exit code 2 for a wrong command
// line and 1 for a failure after that.
const char kInitHelp[] = R"(Usage: brevio-agent init [--store URI] [--config FILE]

Creates the outbox schema (the brevio_outbox table, its indexes and the schema
version table), or upgrades an older one, in one transaction. Running it again
changes nothing.
)";

const char kStatusHelp[] = R"(Usage: brevio-agent status [--json] [--store URI] [--config FILE]

Prints the rows in each state, the queued rows that are due, the oldest queued
row and how many agents are alive (hold their liveness mark) now. --json prints
the same as one JSON object.
)";

const char kRequeueHelp[] = R"(Usage: brevio-agent requeue --in-doubt [--id N]... [--store URI]

Puts in_doubt rows back in the queue, so that the agent sends them again: every
in_doubt row, or only those given with --id. Run it only after checking on the
gateway's side that these messages did not arrive: an in_doubt row's request may
have reached the gateway.
)";

// Returns the exit code, so that a caller can print and leave in one return statement.
int UsageError(const char* command, const std::string& error) {
  std::fprintf(stderr, "brevio-agent %s: %s\nTry 'brevio-agent %s --help'.\n", command,
               error.c_str(), command);
  return 2;
}

// Leaves out the pointer to --help, since the command line was well formed by the time this is
// called.
int Failure(const char* command, const std::string& error) {
  std::fprintf(stderr, "brevio-agent %s: %s\n", command, error.c_str());
  return 1;
}

namespace {

// The options, the store opened, or the exit code.
struct Opened {
  // Set exactly when the command is to go on, and store is then non-null; a command tests this
  // before it touches store.
  std::optional<cli::Options> options;
  std::unique_ptr<Store> store;
  // Stays 0 after --help, which ends the command with success although options is empty.
  int exit_code = 0;
};

// Checks the options, --help, stray arguments and the URI before it opens the store, so that a
// wrong command line touches no database (opening a SQLite one would create a missing file). Every
// early return leaves options empty.
Opened OpenFor(const char* command, const Args& args, std::vector<cli::OptionRule> extra,
               const char* help) {
  Opened opened;
  std::string error;
  std::vector<cli::OptionRule> known = StoreOptions();
  known.insert(known.end(), extra.begin(), extra.end());
  opened.options = cli::ParseOptions(args, known, error);
  if (!opened.options) {
    opened.exit_code = UsageError(command, error);
    return opened;
  }
  // Comes before the checks below, so that "init --help extra" prints the help and returns 0, with
  // or without a store configured.
  if (opened.options->Has("--help")) {
    std::fputs(help, stdout);
    opened.options.reset();
    return opened;
  }
  if (!opened.options->positionals().empty()) {
    // The message reads the argument out of options, so it is built before the reset.
    opened.exit_code =
        UsageError(command, "unexpected argument " + opened.options->positionals()[0]);
    opened.options.reset();
    return opened;
  }
  const std::optional<std::string> uri = ReadStoreUri(*opened.options, error);
  if (!uri) {
    opened.exit_code = UsageError(command, error);
    opened.options.reset();
    return opened;
  }
  opened.store = OpenStore(*uri, error);
  if (!opened.store) {
    opened.exit_code = Failure(command, error);
    opened.options.reset();
  }
  return opened;
}

}  // namespace

// Tells what Init did from the versions read on either side of it: 0 then 3 is a creation, 2 then
// 3 an upgrade, 3 then 3 nothing. If another process runs Init in between, its change is reported
// here as well.
int RunInit(const Args& args) {
  Opened opened = OpenFor("init", args, {}, kInitHelp);
  if (!opened.options) return opened.exit_code;
  std::string error;
  const std::optional<int> before = opened.store->SchemaVersion(error);
  // A version that could not be read stops the command here, before Init runs.
  if (!before || !opened.store->Init(error)) return Failure("init", error);
  const std::optional<int> after = opened.store->SchemaVersion(error);
  if (!after) return Failure("init", error);
  if (*before == *after) {
    std::printf("the outbox schema is at version %d: nothing to do\n", *after);
  } else if (*before == 0) {
    std::printf("created the outbox schema, version %d\n", *after);
  } else {
    std::printf("upgraded the outbox schema from version %d to %d\n", *before, *after);
  }
  return 0;
}

int RunStatus(const Args& args) {
  Opened opened = OpenFor("status", args, {{"--json", false}}, kStatusHelp);
  if (!opened.options) return opened.exit_code;
  std::string error;
  if (!CheckSchema(*opened.store, error)) return Failure("status", error);
  const std::optional<OutboxStatus> status = opened.store->Status(error);
  if (!status) return Failure("status", error);
  if (opened.options->Has("--json")) {
    std::string json = "{\"states\":{";
    for (const auto& [state, count] : status->counts) {
      // Right after the opening brace no comma is due; later the last character is a digit of the
      // previous count. Two states give {"queued":3,"sending":1.
      if (json.back() != '{') json += ',';
      json += std::string("\"") + StateName(state) + "\":" + std::to_string(count);
    }
    json += "},\"due\":" + std::to_string(status->due);
    // The id stands for both fields: oldest_queued is dereferenced on its word, so a store must
    // set the two together.
    if (status->oldest_queued_id) {
      json += ",\"oldest_queued\":{\"id\":" + std::to_string(*status->oldest_queued_id) +
              ",\"created_at\":\"" + *status->oldest_queued + "\"}";
    } else {
      json += ",\"oldest_queued\":null";
    }
    json += ",\"agents_alive\":" + std::to_string(status->agents_alive) + "}";
    std::printf("%s\n", json.c_str());
    return 0;
  }
  for (const auto& [state, count] : status->counts) {
    std::printf("%-9s %lld\n", StateName(state), static_cast<long long>(count));
  }
  // Padded by hand to the ten columns that "%-9s " fills above, so that the numbers line up.
  std::printf("due       %lld\n", static_cast<long long>(status->due));
  if (status->oldest_queued_id) {
    std::printf("oldest queued row: %lld, created %s UTC\n",
                static_cast<long long>(*status->oldest_queued_id), status->oldest_queued->c_str());
  } else {
    std::printf("oldest queued row: none\n");
  }
  std::printf("agents alive: %lld\n", static_cast<long long>(status->agents_alive));
  return 0;
}

// Parses every --id before the update, so that one bad value leaves all rows as they were.
int RunRequeue(const Args& args) {
  Opened opened =
      OpenFor("requeue", args, {{"--in-doubt", false}, {"--id", true, true}}, kRequeueHelp);
  if (!opened.options) return opened.exit_code;
  if (!opened.options->Has("--in-doubt")) {
    return UsageError("requeue", "give --in-doubt: only in_doubt rows are put back");
  }
  std::vector<std::int64_t> ids;
  for (const std::string& text : opened.options->Values("--id")) {
    std::int64_t id = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character it can't use, so "12x" is caught by end,
    // "99999999999999999999" by failure (out of range) and "-5" by the lower bound. A bad value
    // must be refused, not skipped: an empty ids means every in_doubt row to RequeueInDoubt.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || id < 1) {
      return UsageError("requeue", "--id takes a row id, not '" + text + "'");
    }
    ids.push_back(id);
  }
  std::string error;
  if (!CheckSchema(*opened.store, error)) return Failure("requeue", error);
  const std::optional<std::int64_t> changed = opened.store->RequeueInDoubt(ids, error);
  if (!changed) return Failure("requeue", error);
  std::printf("requeued %lld in_doubt rows\n", static_cast<long long>(*changed));
  // Without --id there is no number asked for to compare with. Given ids 4, 7 and 9 of which two
  // were in_doubt, changed is 2 and the line reports 1.
  if (!ids.empty() && static_cast<std::size_t>(*changed) < ids.size()) {
    std::printf("%zu of the ids given were not in_doubt and were left as they were\n",
                ids.size() - static_cast<std::size_t>(*changed));
  }
  return 0;
}

// Demands an equal version, not just a high enough one. With 3 as the latest, a store at 2 is sent
// to init and one at 4 to a newer agent; neither is changed here.
bool CheckSchema(Store& store, std::string& error) {
  const std::optional<int> version = store.SchemaVersion(error);
  // SchemaVersion has already put the reason in error.
  if (!version) return false;
  if (*version == 0) {
    error = "the store has no outbox schema yet: run 'brevio-agent init'";
    return false;
  }
  if (*version != LatestSchemaVersion()) {
    error = "the outbox schema is version " + std::to_string(*version) + ", this agent's is " +
            std::to_string(LatestSchemaVersion()) +
            (*version < LatestSchemaVersion() ? ": run 'brevio-agent init' to upgrade it"
                                              : ": run a newer brevio-agent");
    return false;
  }
  return true;
}

}  // namespace brevio::agent
