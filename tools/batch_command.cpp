// brevio batch: every entry of a list file by SMSBatchSend, SMSBatchSendEx,
// SMSBatchSendSecret or URLBatchSend.
#include <cstdio>

#include "brevio.h"
#include "commands.h"
#include "list_conversion.h"
#include "send_input.h"
#include "transport/result_text.h"

namespace brevio::cli {

const char kBatchHelp[] = R"(Usage: brevio batch LIST [options]

Sends one message to every entry of the list file LIST, one connection per
entry: SMSBatchSend, or SMSBatchSendEx (--ex), SMSBatchSendSecret (--secret) or
URLBatchSend (--url URL). A line of the list holds the recipient's name, the
three parts of the number, one separator and the message:
  Kim 010 1234 5678 Meeting at ten
Entry n gets the member number --member + n. The outcome of each entry is in the
transfer log; the result only says whether the list was worked through.

  --utf8            the list is written in UTF-8: send a code page 949 copy
                    (a temporary file, removed afterwards)
  --ex              send every tab of a message as a line feed
  --secret          scramble messages and names
  --url URL         every message carries URL
  --from NUMBER     the sender's (call-back) number
  --reserve DATE    send at this date (YYYYMMDD) instead of at once
  --at TIME         the time of the reservation (HHMM)
  --member N        the member number of the first entry (default 0)
  --user ID         the account (default: $BREVIO_USER)
  --password PW     the password; prefer $BREVIO_PASSWORD, which other users
                    cannot see in the process list
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --extra TEXT      the account's extra text

Exit code: 0 when the list was worked through, 1 when it was not, 2 for a
command line that cannot be used.
)";

int RunBatch(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options =
      Joined(Joined(AccountOptions(), SendOptions()),
             {{"--utf8", false}, {"--ex", false}, {"--secret", false}, {"--url", true}});
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("batch", error);
  if (options->Has("--help")) {
    std::fputs(kBatchHelp, stdout);
    return 0;
  }
  if (options->positionals().size() != 1) return UsageError("batch", "give one list file");
  const bool ex = options->Has("--ex");
  const bool secret = options->Has("--secret");
  const bool url = options->Has("--url");
  if (int{ex} + int{secret} + int{url} > 1) {
    return UsageError("batch", "--ex, --secret and --url exclude each other");
  }
  const char* export_name = ex       ? "SMSBatchSendEx"
                            : secret ? "SMSBatchSendSecret"
                            : url    ? "URLBatchSend"
                                     : "SMSBatchSend";

  const std::optional<AccountInput> account =
      ReadAccount(*options, BREVIO_USER_ID_MAX, export_name, error);
  if (!account) return UsageError("batch", error);
  const std::optional<PhoneNumber> from = ReadNumber(*options, "--from", false, error);
  if (!from) return UsageError("batch", error);
  const std::optional<std::string> link =
      ReadText(*options, {"--url", BREVIO_URL_LIST_URL_MAX}, export_name, error);
  if (!link) return UsageError("batch", error);
  const std::optional<Reservation> reservation = ReadReservation(
      *options, BREVIO_RESERVE_DATE_MAX, BREVIO_RESERVE_TIME_MAX, export_name, error);
  if (!reservation) return UsageError("batch", error);
  const std::optional<std::int32_t> member = ReadInteger(*options, "--member", 0, error);
  if (!member) return UsageError("batch", error);

  const bool utf8 = options->Has("--utf8");
  const std::optional<ConvertedList> converted =
      utf8 ? ConvertedList::Convert(options->positionals()[0], error)
           : std::optional<ConvertedList>();
  if (utf8 && !converted) return UsageError("batch", error);
  const std::string list_path = utf8 ? converted->path() : options->positionals()[0];
  if (list_path.size() > BREVIO_LIST_PATH_MAX) {
    return UsageError("batch", "the list file's path has more than " +
                                   std::to_string(BREVIO_LIST_PATH_MAX) + " bytes");
  }

  const auto send = ex ? &SMSBatchSendEx : secret ? &SMSBatchSendSecret : &SMSBatchSend;
  const std::int32_t result =
      url ? URLBatchSend(account->user_id.c_str(), account->password.c_str(),
                         account->user_code.c_str(), account->user_extra.c_str(),
                         from->part1.c_str(), from->part2.c_str(), from->part3.c_str(),
                         list_path.c_str(), reservation->date.c_str(), reservation->time.c_str(),
                         *member, link->c_str())
          : send(account->user_id.c_str(), account->password.c_str(), account->user_code.c_str(),
                 account->user_extra.c_str(), from->part1.c_str(), from->part2.c_str(),
                 from->part3.c_str(), list_path.c_str(), reservation->date.c_str(),
                 reservation->time.c_str(), *member);
  return ReportResult(ResultLine(export_name, ExportFamily::list, result), result);
}

}  // namespace brevio::cli
