// brevio session: a held connection (SMSConnect), a sequence of messages over it
// with SMSSend or SMSSendSecret, and SMSClose.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "brevio.h"
#include "commands.h"
#include "gateway_settings.h"
#include "line_output.h"
#include "send_input.h"
#include "stop_signals.h"
#include "transport/result_text.h"

namespace brevio::cli {
namespace {

// The largest count whose decimal text has at most digits characters.
constexpr long long LargestDecimal(int digits) {
  // Three digits give 9, 99, then 999; zero digits give 0. A 64-bit long long holds 18 nines, so
  // digits must not go above 18.
  long long largest = 0;
  for (int i = 0; i < digits; ++i) largest = largest * 10 + 9;
  return largest;
}

// What the library refuses in the sequence's texts, found before anything goes: a
// dry run of its first message (the full form) and of a later one (the short form),
// which sends, shows and logs nothing.
template <typename MessageTo>
std::optional<Result> RehearsalRefusal(Settings settings, const Account& account,
                                       std::int32_t count, Content content,
                                       const MessageTo& message_to) {
  // settings was passed by value, so these changes do not reach the settings of the real run. The
  // observer and the log directory are cleared to keep the rehearsal out of the caller's output.
  settings.dry_run = true;
  settings.wire_observer = nullptr;
  settings.log_dir.reset();
  // Two messages are enough to meet both forms. With a count of 1 there is no later message, so
  // the short form and its tighter limits are not applied.
  Session rehearsal = Client(settings).OpenSession(account, std::min(count, 2), content);
  // The opening is given the account, so a refusal can come from there before any message is
  // posted.
  if (RefusedInput(rehearsal.opened())) return rehearsal.opened();
  for (std::int32_t no = 1; no <= rehearsal.count(); ++no) {
    Result why;
    // A zero from Post is not enough by itself: only a refused text ends the rehearsal with a
    // result. Any other failure is left for the real session to meet and report.
    if (rehearsal.Post(message_to(no), &why) == 0 && RefusedInput(why)) return why;
  }
  return std::nullopt;
}

}  // namespace

const char kSessionHelp[] =
    R"(Usage: brevio session --to NUMBER [--to NUMBER...] [options] MESSAGE...

Opens a held connection (SMSConnect: the primary gateway host, else the
secondary one) and sends the message to every --to over it, --repeat times: the
first message in the full form with the account, the others in the short form.
The last one reads the closing record of the sequence, whose two values are
printed. SMSClose ends the connection.

  --to NUMBER       a recipient; may be given more than once
  --name NAME       the recipients' name (at most 17 bytes for a sequence of
                    more than one message)
  --message TEXT    the message (or give it as the remaining words)
  --repeat N        send the whole list N times in one sequence (default 1)
  --window W        send up to W records before reading their replies (1 to
                    256, default 1: each reply before the next record); replies
                    are matched in order, and a gateway that closes or stalls
                    leaves the messages in flight not answered
  --check-echo      with --window: each reply must repeat its request's kind
                    and destination (the emulator does; not every gateway
                    does), else it and the rest in flight count as not answered
  --secret          scramble message and name (SMSSendSecret)
  --quiet           print no line per message, only the summary
  --timing          add the time the sequence took to the summary
  --from NUMBER     the sender's (call-back) number
  --reserve DATE    send at this date (YYYYMMDD) instead of at once
  --at TIME         the time of the reservation (HHMM)
  --member N        the member number of the first message; each further
                    message gets one more (default 0)
  --user ID         the account (default: $BREVIO_USER)
  the password      from $BREVIO_PASSWORD only (never the command line, where
                    other users can see it)
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --extra TEXT      the account's extra text

Ctrl-C (SIGINT) or SIGTERM sends no further message; the replies in flight are
still read and printed. Exit code: 0 when the gateway accepted every message, 1
when it did not or could not be reached, 2 for a command line that cannot be
used, 130 after SIGINT and 143 after SIGTERM.
)";

// Reads and checks every option, rehearses the texts, then opens the session and posts messages 1
// to count. Results come back through on_result and not as what Post returns, so the two counters
// are complete only once the session has been flushed and closed.
int RunSession(const Args& args) {
  std::string error;
  // --to is the one rule here with a third value set; it may be repeated, and its values are read
  // as a list with Values below.
  const std::vector<OptionRule> known_options = Joined(
      Joined(Joined(AccountOptions(), SendOptions()), GatewayOptions()), {{"--to", true, true},
                                                                          {"--name", true},
                                                                          {"--message", true},
                                                                          {"--repeat", true},
                                                                          {"--window", true},
                                                                          {"--check-echo", false},
                                                                          {"--secret", false},
                                                                          {"--quiet", false},
                                                                          {"--timing", false}});
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("session", error);
  if (options->Has("--help")) {
    std::fputs(kSessionHelp, stdout);
    std::fputs(kGatewayHelp, stdout);
    return 0;
  }
  const bool secret = options->Has("--secret");
  const char* export_name = secret ? "SMSSendSecret" : "SMSSend";

  // The order given on the command line is kept, because a message's number is mapped back to its
  // recipient by position. Duplicates are not removed: a number listed twice gets the message
  // twice per round.
  std::vector<PhoneNumber> recipients;
  for (const std::string& text : options->Values("--to")) {
    std::optional<PhoneNumber> number = ParsePhoneNumber(text);
    if (!number) {
      return UsageError(
          "session", "--to: '" + text + "' is not a telephone number (write it as 010-1234-5678)");
    }
    recipients.push_back(*number);
  }
  if (recipients.empty()) return UsageError("session", "--to is required");
  const std::optional<std::int32_t> repeat = ReadInteger(*options, "--repeat", 1, error);
  if (!repeat) return UsageError("session", error);
  // Widened before the multiplication: 3 recipients with --repeat 1000000000 make 3000000000,
  // which does not fit 32 bits and has to reach the range check below unwrapped.
  const long long total = static_cast<long long>(recipients.size()) * *repeat;
  // A secret sequence is limited by the number of decimal digits its count may have. Without
  // --secret the limit is the largest std::int32_t, which keeps the cast to count in range.
  const long long most = secret ? LargestDecimal(BREVIO_SECRET_SEQ_COUNT_DIGITS) : 0x7FFFFFFF;
  // The recipient list is not empty at this point, so a repeat of at least 1 also means at least
  // one message.
  if (*repeat < 1 || total > most) {
    return UsageError("session", "--repeat must make 1 to " + std::to_string(most) + " messages");
  }
  const auto count = static_cast<std::int32_t>(total);

  const std::optional<AccountInput> account = ReadAccount(*options, error);
  if (!account) return UsageError("session", error);
  const std::optional<PhoneNumber> from = ReadNumber(*options, "--from", false, error);
  if (!from) return UsageError("session", error);
  const std::string name = ReadText(*options, "--name");
  const std::optional<std::string> message = MessageText(*options, error);
  if (!message) return UsageError("session", error);
  const std::optional<Reservation> reservation = ReadReservation(*options, error);
  if (!reservation) return UsageError("session", error);
  const std::optional<std::int32_t> member = ReadInteger(*options, "--member", 0, error);
  if (!member) return UsageError("session", error);

  const std::optional<std::int32_t> window = ReadInteger(*options, "--window", 1, error);
  if (!window) return UsageError("session", error);
  // Both ends are allowed: 1 waits for each reply before the next record, and kMaxSessionWindow is
  // the largest accepted.
  if (*window < 1 || *window > kMaxSessionWindow) {
    return UsageError("session",
                      std::string("--window takes 1 to ") + std::to_string(kMaxSessionWindow));
  }

  const std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("session", error);

  const bool quiet = options->Has("--quiet");
  // Both counters change in on_result alone. accepted decides the exit code; answered tells an
  // interrupted run how many messages had no result.
  std::int32_t accepted = 0;
  std::int32_t answered = 0;
  // The handlers go in before the session is opened, so a signal that comes while connecting
  // already becomes a stop request. Declared ahead of session, this object is also destroyed after
  // it, and the previous handlers return last.
  const StopSignals signals;
  SessionOptions session_options;
  session_options.window = *window;
  session_options.check_echo = options->Has("--check-echo");
  // The token stays tied to the stop source in signals, so a later request reaches the session
  // through it. The posting loop does not look at the token itself.
  session_options.stop = signals.token();
  // Holds references to locals of this function. That works because session is declared later and
  // is therefore gone before they are.
  session_options.on_result = [&](const SessionResult& result) {
    ++answered;
    if (result.accepted()) ++accepted;
    // The counters above are updated first, so --quiet drops the lines without changing the
    // summary.
    if (!quiet && !settings->dry_run) {
      // Numbers start at 1: with 3 recipients, message 4 gives (4 - 1) % 3 = 0, the first
      // recipient again. message_to uses the same formula, and the two must stay alike or a line
      // would name the wrong recipient.
      const PhoneNumber& to =
          recipients[static_cast<std::size_t>(result.seq_no - 1) % recipients.size()];
      // For message 4 of 6 the label reads like "SMSSend 4/6 to 010-1234-5678".
      const std::string label = std::string(export_name) + " " + std::to_string(result.seq_no) +
                                "/" + std::to_string(count) + " to " + to.text();
      WriteLine(stdout, ResultLine(label.c_str(), ExportFamily::held, result.code));
    }
  };
  const Account account_texts{account->user_id, account->password, account->user_code,
                              account->user_extra};
  const Content content = secret ? Content::secret : Content::plain;
  // Builds a message from its number alone, so the rehearsal and the real run get the same texts
  // for the same number. no must be at least 1. Only the recipient and the member number differ
  // from one message to the next.
  const auto message_to = [&](std::int32_t no) {
    const PhoneNumber& to = recipients[static_cast<std::size_t>(no - 1) % recipients.size()];
    Message message_texts;
    message_texts.dest = brevio::PhoneNumber(to.part1, to.part2, to.part3);
    message_texts.sender = brevio::PhoneNumber(from->part1, from->part2, from->part3);
    message_texts.dest_name = name;
    message_texts.message = *message;
    message_texts.reserve_date = reservation->date;
    message_texts.reserve_time = reservation->time;
    // With --member 100 the first message carries 100 and the third 100 + 3 - 1 = 102.
    message_texts.member_no = *member + no - 1;
    return message_texts;
  };
  // Runs before the real session is opened, so a refused text is a usage error with exit code 2.
  // Without it, a name that fits the full form but not the short one would be refused after the
  // first message had gone.
  if (const std::optional<Result> refused =
          RehearsalRefusal(*settings, account_texts, count, content, message_to)) {
    return UsageError("session", refused->text());
  }
  const Client client(*settings);
  Session session = client.OpenSession(account_texts, count, content, session_options);
  // Tested ahead of connected(), so that this failure gets its own message and is not put down to
  // the gateway hosts.
  if (session.opened().outcome == Outcome::socket_library) {
    std::printf("SMSConnect: the socket library could not be started\n");
    return 1;
  }
  if (!session.connected()) {
    std::printf("SMSConnect: neither gateway host could be connected\n");
    ReportConnectFailure("session", session.opened(), client.settings(), true);
    return 1;
  }
  // The clock starts once the connection is up, so --timing covers posting and reading replies but
  // neither connecting nor closing.
  const auto started = std::chrono::steady_clock::now();
  for (std::int32_t no = 1; no <= count; ++no) {
    // A message that does not go (the gateway went away mid-window) ends the run.
    if (session.Post(message_to(no)) == 0) break;
  }
  // With a window above 1, replies can still be in flight when the loop ends, also after a break.
  // They have to be read before the time is taken and the counters are used.
  session.Flush();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // Copied out while the session is still open, as it is closed before anything is printed.
  const std::optional<ReplyValues> closing = session.closing_values();
  session.Close();
  // A dry run goes through the same posting as a real one but prints neither closing values nor a
  // summary, and ends with 0.
  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  // Values only from a closing record that came; a sequence that ended early has none.
  WriteLine(stdout, closing ? "closing record: value1 " + std::to_string(closing->value1) +
                                  ", value2 " + std::to_string(closing->value2)
                            : std::string("no closing record"));
  std::string summary =
      std::to_string(accepted) + " of " + std::to_string(count) + " messages accepted";
  if (options->Has("--timing")) {
    char timing[64];
    // 50 messages in 2.5 seconds give " in 2.500 s (20 per second)". The rate is taken from the
    // planned count, and the test keeps a zero duration from being divided by.
    std::snprintf(timing, sizeof timing, " in %.3f s (%.0f per second)", took.count(),
                  took.count() > 0 ? count / took.count() : 0.0);
    summary += timing;
  }
  if (signals.exit_status() != 0) {
    // Counts the messages for which on_result was not called: 10 planned with 7 results give 3.
    summary += "; interrupted, " + std::to_string(count - answered) + " not sent";
  }
  WriteLine(stdout, summary);
  // The signal's status goes before the counts, so a run that was interrupted returns 130 or 143
  // even if every message had been accepted.
  if (signals.exit_status() != 0) return signals.exit_status();
  // Messages that were not posted count against the run too, since accepted is compared with the
  // planned count.
  return accepted == count ? 0 : 1;
}

}  // namespace brevio::cli
