// brevio-agent: sends the rows of an outbox table through the gateway, each at
// most once.
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/options.h"

namespace {

using namespace brevio::agent;

// The command list here is written by hand, apart from kCommands; a new command needs an entry in
// both.
constexpr char kHelp[] = R"(Usage: brevio-agent COMMAND [options]

Sends the messages that applications insert into the brevio_outbox table, each
at most once, and writes every result back to its row.

Commands:
  init      create the outbox schema, or upgrade it (running it again changes
            nothing)
  run       claim due rows and send them (--drain: until none is left)
  status    rows per state, the oldest queued row, the agents alive (--json)
  requeue   put in_doubt rows back in the queue, after checking the gateway
  enqueue   add rows from the command line or from a list file
  token     add, list or revoke the bearer tokens of the HTTP submit API

The store comes from --store sqlite:PATH or --store postgresql://..., else
$BREVIO_STORE, else the --config file. 'brevio-agent COMMAND --help' shows a
command's options; 'brevio-agent --version' the version.
)";

// Pairs a command's name with its handler, whose return value becomes the exit code of the
// process.
struct Command {
  const char* name;
  int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"init", &RunInit},       {"run", &RunAgent},       {"status", &RunStatus},
    {"requeue", &RunRequeue}, {"enqueue", &RunEnqueue}, {"token", &RunToken},
};

// Picks the handler by the first argument. Only that argument is examined for help, so "enqueue
// --help" reaches the enqueue command and prints its own text.
int Run(const Args& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Help that was asked for goes to stdout with code 0; a call without arguments is a usage
    // error, so the same text goes to stderr with code 2.
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  // With anything after it, --version falls through to the unknown-command message.
  if (args[0] == "--version" && args.size() == 1) {
    std::printf("%s\n", brevio::cli::VersionLine("brevio-agent").c_str());
    return 0;
  }
  for (const Command& command : kCommands) {
    // The handler receives the arguments without the command's own name.
    if (args[0] == command.name) return command.run(Args(args.begin() + 1, args.end()));
  }
  std::fprintf(stderr, "brevio-agent: no command '%s'; see 'brevio-agent --help'\n",
               args[0].c_str());
  return 2;
}

}  // namespace

// Drops the program name, so args[0] in Run is the command.
int main(int argc, char** argv) {
  const int code = Run(Args(argv + 1, argv + argc));
  std::fflush(stdout);
  return code;
}
