// brevio send: one message by SMSUnitSend, SMSUnitSendSecret or URLUnitSend.
#include <cstdio>

#include "commands.h"
#include "gateway_settings.h"
#include "send_input.h"
#include "transport/result_text.h"

namespace brevio::cli {

const char kSendHelp[] = R"(Usage: brevio send --to NUMBER [options] MESSAGE...

Sends one message over a connection of its own: SMSUnitSend, or with --secret
SMSUnitSendSecret (message and name scrambled), or with --url URLUnitSend.

  --to NUMBER       the recipient: 010-1234-5678, 01012345678 or "010 1234 5678"
  --name NAME       the recipient's name
  --message TEXT    the message (or give it as the remaining words)
  --from NUMBER     the sender's (call-back) number
  --secret          scramble message and name (SMSUnitSendSecret)
  --url URL         send a message that carries a URL (URLUnitSend)
  --reserve DATE    send at this date (YYYYMMDD) instead of at once
  --at TIME         the time of the reservation (HHMM)
  --member N        the member number (default 0)
  --user ID         the account (default: $BREVIO_USER)
  the password      from $BREVIO_PASSWORD only (never the command line, where
                    other users can see it)
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --extra TEXT      the account's extra text

Texts are read as UTF-8 and sent in code page 949.
Exit code: 0 when the gateway accepted the message, 1 when it did not, 2 for a
command line that cannot be used.
)";

namespace {

// Puts inputs that were already read and checked into the library's message. The reservation is
// copied even when none was asked for, because its default date already means sending at once.
Message MessageOf(const PhoneNumber& to, const PhoneNumber& from, const std::string& name,
                  const std::string& text, const Reservation& reservation, std::int32_t member,
                  const std::string& url) {
  Message message;
  message.dest = brevio::PhoneNumber(to.part1, to.part2, to.part3);
  message.sender = brevio::PhoneNumber(from.part1, from.part2, from.part3);
  message.dest_name = name;
  message.message = text;
  message.reserve_date = reservation.date;
  message.reserve_time = reservation.time;
  message.member_no = member;
  message.url = url;
  return message;
}

}  // namespace

int RunSend(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options = Joined(
      Joined(Joined(AccountOptions(), SendOptions()), GatewayOptions()), {{"--to", true},
                                                                          {"--name", true},
                                                                          {"--message", true},
                                                                          {"--secret", false},
                                                                          {"--url", true}});
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("send", error);
  // Help is answered before the account and the recipient are asked for, so it works with nothing
  // else given. A command line that ParseOptions rejects has already ended with 2 by then.
  if (options->Has("--help")) {
    std::fputs(kSendHelp, stdout);
    std::fputs(kGatewayHelp, stdout);
    return 0;
  }
  const bool secret = options->Has("--secret");
  const bool url = options->Has("--url");
  if (secret && url) return UsageError("send", "--secret and --url cannot go together");
  // Used in the printed result line alone. The call itself is chosen further down from the same
  // two flags, so both choices have to be changed together.
  const char* export_name = secret ? "SMSUnitSendSecret" : url ? "URLUnitSend" : "SMSUnitSend";

  // From here on each reader returns nullopt on bad input and leaves the reason in error. The
  // first failure ends the command with exit code 2, before a client exists.
  const std::optional<AccountInput> account = ReadAccount(*options, error);
  if (!account) return UsageError("send", error);
  const std::optional<PhoneNumber> to = ReadNumber(*options, "--to", true, error);
  if (!to) return UsageError("send", error);
  // Unlike --to, the sender's number is not required, but a nullopt still ends the command with
  // the reason in error.
  const std::optional<PhoneNumber> from = ReadNumber(*options, "--from", false, error);
  if (!from) return UsageError("send", error);
  const std::string name = ReadText(*options, "--name");
  const std::optional<std::string> message = MessageText(*options, error);
  if (!message) return UsageError("send", error);
  const std::string link = ReadText(*options, "--url");
  const std::optional<Reservation> reservation = ReadReservation(*options, error);
  if (!reservation) return UsageError("send", error);
  const std::optional<std::int32_t> member = ReadInteger(*options, "--member", 0, error);
  if (!member) return UsageError("send", error);

  const std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("send", error);

  const Client client(*settings);
  // The initializers go by position and all four values are strings, so a swapped pair could still
  // compile.
  const Account account_texts{account->user_id, account->password, account->user_code,
                              account->user_extra};
  const Message message_texts = MessageOf(*to, *from, name, *message, *reservation, *member, link);
  // At most one of the two flags is set here, since the pair was refused above, so the order of
  // these tests does not matter.
  const Result result = secret ? client.SendUnitSecret(account_texts, message_texts)
                        : url  ? client.SendUrl(account_texts, message_texts)
                               : client.SendUnit(account_texts, message_texts);
  // Tested ahead of the dry run's exit, so a dry run too reports a text that cannot be encoded or
  // is too long, with exit code 2 instead of the note and 0.
  if (RefusedInput(result)) return UsageError("send", result.text());
  // A dry run ends with 0 whatever the result code is: no result line is printed and the code is
  // not judged.
  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  // URLUnitSend shares the unit family with SMSUnitSend; the secret send alone is in the direct
  // family. ReportResult gives 0 for code 1 and 1 for every other code, zero and negative ones
  // included.
  const int exit_code = ReportResult(
      ResultLine(export_name, secret ? ExportFamily::direct : ExportFamily::unit, result.code),
      result.code);
  // Comes after the result line and cannot change the exit code, which is already held in
  // exit_code.
  ReportConnectFailure("send", result, client.settings(), !secret);
  return exit_code;
}

}  // namespace brevio::cli
