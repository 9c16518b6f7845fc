/*
 * Turns the gateway's command line into a GatewayCommand and holds the help text.
 * ParseGatewayCommand first has cli::ParseOptions check the arguments against kOptions, then reads
 * the options group by group, using the small parsers above it for numbers, rates and delays. The
 * first value that does not parse ends the work with nullopt and a message in error, so a
 * half-filled command never reaches the caller. The accounts file is loaded last, once the option
 * values have been accepted.
 */
#include "gateway_options.h"

#include <charconv>
#include <cstdlib>
#include <random>

#include "common/options.h"

namespace brevio::gateway {
namespace {

// Every option of the command line; the repeatable ones add up, and of the others
// a second one is refused.
constexpr cli::OptionRule kOptions[] = {
    {"--listen", true, true}, {"--refuse", true, true}, {"--accounts", true},
    {"--rule", true, true},   {"--fail-rate", true},    {"--fail-with", true},
    {"--seed", true},         {"--delay", true},        {"--pieces", true},
    {"--piece-gap", true},    {"--record", true},       {"--quiet", false},
    {"--help", false},        {"--version", false},     {"--no-raw", false},
    {"--http", true},         {"--keep", true},
};

// Accepts the text only when from_chars consumes all of it: "12ms" fails because end stops at the
// m. from_chars skips no blanks and takes no plus sign, and for an unsigned Number no minus
// either. A number too large for the type comes back as an error, not as a wrapped value.
template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool ParseRate(const std::string& text, double& rate) {
  // from_chars for double needs GCC 11; strtod reads the same decimal forms here.
  char* end = nullptr;
  rate = std::strtod(text.c_str(), &end);
  // Without the check for empty text, "" would pass as rate 0, because strtod then returns 0 and
  // leaves end at the start, which is also the end. A NaN fails the range comparisons and is
  // refused.
  return !text.empty() && end == text.c_str() + text.size() && rate >= 0 && rate <= 1;
}

// MS or MS:JITTER.
bool ParseDelay(const std::string& text, WireFaults& faults) {
  const std::size_t colon = text.find(':');
  int delay = 0;
  int jitter = 0;
  // For "200:50" colon is 3, so the parts are "200" and "50". Without a colon, npos makes substr
  // take the whole text.
  if (!ParseNumber(text.substr(0, colon), delay) || delay < 0) return false;
  // "200:" is refused, since the part after the colon is empty and ParseNumber takes no empty
  // text.
  if (colon != std::string::npos && (!ParseNumber(text.substr(colon + 1), jitter) || jitter < 0)) {
    return false;
  }
  // Written only after both parts have parsed, so a refused value leaves faults as it was.
  faults.delay = std::chrono::milliseconds(delay);
  faults.jitter = std::chrono::milliseconds(jitter);
  return true;
}

// The kind codes and "short", separated by blanks.
std::string KindList() {
  std::string list;
  // Each code brings its own blank, so the short form's name can follow directly.
  for (const records::KindCode& entry : records::kKindCodes) list += std::string(entry.code) + " ";
  return list + std::string(KindName(RequestKind::short_form));
}

}  // namespace

const char* GatewayHelp() {
  // Built on the first call and kept for the rest of the run, which keeps the returned pointer
  // valid. The raw text is cut in two places to insert the kind list and kDefaultKeep, so the help
  // follows those definitions when they change.
  static const std::string help = std::string(R"(Usage: brevio-gateway [options]

A gateway emulator for the Brevio library: a TCP server that answers every
record the library sends, records each request, and fails on demand.

Options (--opt VALUE or --opt=VALUE):
  --listen HOST:PORT     serve on this IPv4 address; may be given more than
                         once (default 127.0.0.1:8080; port 0 picks a free one)
  --refuse HOST:PORT     bind this address without listening, so connections
                         to it are refused (a gateway host that is down)
  --accounts FILE        the accounts for login, balance and message checks
  --rule SELECTOR=OUTCOME
                         answer matching requests with OUTCOME; may be given
                         more than once, the first matching rule wins.
                         SELECTOR: digits the destination number begins with
                         (0109999), kind:KIND ()") +
                                  KindList() + R"(),
                         user:ID, or any.
                         OUTCOME: a status letter (X), a status byte (0x85),
                         close (close before replying) or silence (never reply)
  --fail-rate P          answer this fraction (0 to 1) of the requests that no
                         rule decides with the --fail-with outcome
  --fail-with OUTCOME    the outcome of --fail-rate (default X)
  --seed N               seed of the --fail-rate draws (default: random, shown)
  --delay MS[:JITTER]    send each reply MS milliseconds, plus a random share of
                         JITTER, after its own request arrived, as a remote
                         gateway would; replies keep their order
  --pieces N             send every reply in N pieces
  --piece-gap MS         pause between two pieces (default 10)
  --record FILE          append one JSON line per request to FILE
  --no-raw               leave the request's hex out of the --record lines
  --quiet                no line per request on standard output
  --http [HOST:]PORT     serve the web inbox (/) and its JSON API (/api/) on
                         this address; HOST defaults to 127.0.0.1, port 0
                         picks a free one. Off unless given
  --keep N               the requests the inbox holds, newest first; older ones
                         go (default )" +
                                  std::to_string(kDefaultKeep) +
                                  R"(; --record files stay complete)
  --help                 show this text
  --version              show the version

Accounts file: one account per line, six fields separated by blanks:
  user_id  password  login_text  number  credit  cash
  kim01    s3cret    "Kim Trading"  02-555-0101  1000  50000
login_text (at most 16 bytes in code page 949) and number (three parts of at
most 4 characters) are what a login answers; credit is the number of messages
the account may still send (each accepted message takes one off; at 0 its
messages are refused), cash a second value that balance queries report.
Quote a field that holds blanks or is empty; lines beginning with # are skipped.
Without --accounts every message is accepted and login and balance are refused.

Replies: status 'O' unless a rule, the failure rate or the account says
otherwise. reply_value1 is the number of messages accepted on the connection,
reply_value2 the account's credit left (0 without an account); a login or
balance reply carries credit and cash.

Stop with Ctrl-C (SIGINT) or SIGTERM: the gateway prints a summary.
)";
  return help.c_str();
}

// Values are checked in the order of this code, not of the command line: with a bad --seed and a
// bad --keep, the message is about --keep.
std::optional<GatewayCommand> ParseGatewayCommand(const std::vector<std::string>& args,
                                                  std::string& error) {
  GatewayCommand command;
  const std::optional<cli::Options> options = cli::ParseOptions(args, kOptions, error);
  if (!options) {
    // This depends on the wording ParseOptions uses: if its message begins differently, the hint
    // is no longer added.
    if (error.starts_with("unknown option ")) error += " (see --help)";
    return std::nullopt;
  }
  command.help = options->Has("--help");
  command.version = options->Has("--version");
  // Returns before any value is looked at, so --help works next to a bad --keep. An argument that
  // ParseOptions refuses has already failed above.
  if (command.help || command.version) return command;
  if (!options->positionals().empty()) {
    error = "unknown argument " + options->positionals()[0];
    return std::nullopt;
  }
  command.quiet = options->Has("--quiet");
  command.raw = !options->Has("--no-raw");
  if (const std::optional<std::string> value = options->Value("--http")) {
    // A port alone serves on loopback.
    const bool port_only = value->find(':') == std::string::npos;
    std::optional<Endpoint> endpoint =
        ParseEndpoint(port_only ? "127.0.0.1:" + *value : *value, error);
    if (!endpoint) return std::nullopt;
    command.http = *endpoint;
  }
  if (const std::optional<std::string> value = options->Value("--keep")) {
    // keep is unsigned, so "-5" already fails in ParseNumber; the comparison refuses 0.
    if (!ParseNumber(*value, command.keep) || command.keep < 1) {
      error = "--keep takes a whole number from 1, not " + *value;
      return std::nullopt;
    }
  }
  // Both options take the same endpoints and differ only in the list they fill. The name is
  // compared as a string_view because comparing two char pointers would compare addresses, not
  // text.
  for (const char* option : {"--listen", "--refuse"}) {
    for (const std::string& value : options->Values(option)) {
      std::optional<Endpoint> endpoint = ParseEndpoint(value, error);
      if (!endpoint) return std::nullopt;
      (option == std::string_view("--listen") ? command.emulator.listen : command.emulator.refuse)
          .push_back(*endpoint);
    }
  }
  // The help promises that the first matching rule wins, so the rules are added in the order
  // Values returns them.
  for (const std::string& value : options->Values("--rule")) {
    std::optional<Rule> rule = ParseRule(value, error);
    if (!rule) return std::nullopt;
    command.emulator.rules.Add(std::move(*rule));
  }
  // Stays 0 when --fail-rate is absent, which further down means that no failure rate is set.
  double fail_rate = 0;
  if (const std::optional<std::string> value = options->Value("--fail-rate")) {
    if (!ParseRate(*value, fail_rate)) {
      error = "--fail-rate takes a number from 0 to 1, not " + *value;
      return std::nullopt;
    }
  }
  // The default outcome, status X, must agree with the one the help text names. It is replaced as
  // a whole by --fail-with, which is checked even when no --fail-rate is given.
  Outcome fail_with;
  fail_with.status = 'X';
  if (const std::optional<std::string> value = options->Value("--fail-with")) {
    std::optional<Outcome> outcome = ParseOutcome(*value);
    if (!outcome) {
      error = "--fail-with takes a status letter, 0xNN, close or silence, not " + *value;
      return std::nullopt;
    }
    fail_with = *outcome;
  }
  // An optional keeps --seed 0, a valid fixed seed, apart from no seed at all.
  std::optional<std::uint64_t> seed;
  if (const std::optional<std::string> value = options->Value("--seed")) {
    std::uint64_t number = 0;
    if (!ParseNumber(*value, number)) {
      error = "--seed takes a whole number, not " + *value;
      return std::nullopt;
    }
    seed = number;
  }
  // A reference into command, so what ParseDelay and the loop below store needs no copying back.
  WireFaults& faults = command.emulator.faults;
  if (const std::optional<std::string> value = options->Value("--delay")) {
    if (!ParseDelay(*value, faults)) {
      error = "--delay takes MS or MS:JITTER in whole milliseconds, not " + *value;
      return std::nullopt;
    }
  }
  for (const std::string option : {"--piece-gap", "--pieces"}) {
    const std::optional<std::string> value = options->Value(option);
    if (!value) continue;
    int number = 0;
    // A gap of 0 is allowed, but a reply needs at least one piece, so --pieces starts at 1. The
    // message adds " from 1" for that option alone.
    if (!ParseNumber(*value, number) || number < 0 || (option == "--pieces" && number < 1)) {
      error = option + " takes a whole number" + (option == "--pieces" ? " from 1" : "") +
              ", not " + *value;
      return std::nullopt;
    }
    if (option == "--piece-gap") faults.piece_gap = std::chrono::milliseconds(number);
    if (option == "--pieces") faults.pieces = number;
  }
  command.record_path = options->Value("--record").value_or("");
  const std::string accounts_path = options->Value("--accounts").value_or("");
  // Only --listen counts here: with just --refuse or --http given, the default address is still
  // served. The result is dereferenced without a check, so kDefaultListen must remain text that
  // ParseEndpoint accepts.
  if (command.emulator.listen.empty()) {
    command.emulator.listen.push_back(*ParseEndpoint(kDefaultListen, error));
  }
  // A rate of 0 skips this call, and any seed or --fail-with outcome then goes unused. Otherwise a
  // given seed is passed on as it is, and random_device supplies one when there is none.
  if (fail_rate > 0) {
    command.emulator.rules.SetFailRate(fail_rate, fail_with, seed ? *seed : std::random_device{}());
  }
  // Reading the file only now means a mistake in another option is reported without touching it.
  if (!accounts_path.empty()) {
    command.emulator.accounts = AccountBook::Load(accounts_path, error);
    if (!command.emulator.accounts) return std::nullopt;
  }
  return command;
}

}  // namespace brevio::gateway
