// brevio: a command-line sender over the library's C++ interface.
#include <cstdio>
#include <cstring>

#include "brevio/brevio.hpp"
#include "commands.h"
#include "common/options.h"
#include "gateway_settings.h"
#include "terminal.h"

namespace {

using namespace brevio::cli;

constexpr char kHelp[] = R"(Usage: brevio COMMAND [options]

Sends messages and asks account questions through the Brevio library.
'brevio --version' shows the version and the built-in settings.

Commands:
  send      one message over a connection of its own (SMSUnitSend,
            SMSUnitSendSecret with --secret, URLUnitSend with --url)
  batch     every entry of a list file (SMSBatchSend, SMSBatchSendEx,
            SMSBatchSendSecret, URLBatchSend)
  session   several messages over one held connection (SMSConnect, SMSSend or
            SMSSendSecret, SMSClose)
  login     the account's login answer (UserLogin)
  balance   the account's two balance values (UserCashCheck)

'brevio COMMAND --help' shows a command's options (--opt VALUE or
--opt=VALUE); 'brevio --version' the version. The account comes from
--user and $BREVIO_USER, the password best from $BREVIO_PASSWORD (a password on
the command line is visible to other users). Texts are read as UTF-8 and sent
in code page 949.
)";

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* help;
};

constexpr Command kCommands[] = {
    {"send", &RunSend, kSendHelp},          {"batch", &RunBatch, kBatchHelp},
    {"session", &RunSession, kSessionHelp}, {"login", &RunLogin, kLoginHelp},
    {"balance", &RunBalance, kBalanceHelp},
};

// The version and the settings built in: what the tool uses when neither the
// environment nor the command line says otherwise.
void PrintVersion() {
  const brevio::Settings builtin;
  const std::string secondary = brevio::Client(builtin).settings().secondary_host.value_or("");
  std::printf(
      "%s (built in: hosts %s and %s, port %u, log directory %s, time limits %lld ms "
      "held, %lld ms direct)\n",
      VersionLine("brevio").c_str(), builtin.primary_host.c_str(), secondary.c_str(),
      static_cast<unsigned>(builtin.port), builtin.log_dir ? builtin.log_dir->c_str() : "(none)",
      static_cast<long long>(builtin.held_timeout.count()),
      static_cast<long long>(builtin.direct_timeout.count()));
}

const Command* Find(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int Run(const Args& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" ||
      (args[0] == "help" && args.size() == 1)) {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version" && args.size() == 1) {
    PrintVersion();
    return 0;
  }
  if (args[0] == "help") {
    const Command* command = Find(args[1]);
    if (command == nullptr) {
      std::fprintf(stderr, "brevio: no command '%s'; see 'brevio --help'\n", args[1].c_str());
      return 2;
    }
    std::fputs(command->help, stdout);
    std::fputs(kGatewayHelp, stdout);
    return 0;
  }
  const Command* command = Find(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "brevio: no command '%s'; see 'brevio --help'\n", args[0].c_str());
    return 2;
  }
  return command->run(Args(args.begin() + 1, args.end()));
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  const int code = Run(Utf8Arguments(argc, argv));
  std::fflush(stdout);
  return code;
}
