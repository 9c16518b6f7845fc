// brevio batch: every entry of a list file, as SMSBatchSend, SMSBatchSendEx,
// SMSBatchSendSecret or URLBatchSend send it, with each recipient's outcome.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "brevio.h"
#include "commands.h"
#include "common/outcome_name.h"
#include "gateway_settings.h"
#include "list_check.h"
#include "progress.h"
#include "send_input.h"
#include "terminal.h"
#include "text/code_page.h"
#include "transport/result_text.h"

namespace brevio::cli {

const char kBatchHelp[] = R"(Usage: brevio batch LIST [options]

Sends one message to every entry of the list file LIST, one connection per
entry, as SMSBatchSend does, or SMSBatchSendEx (--ex), SMSBatchSendSecret
(--secret) or URLBatchSend (--url URL). A line of the list holds the
recipient's name, the three parts of the number, one separator and the message:
  Kim 010 1234 5678 Meeting at ten
Every line's shape is checked before anything is sent. Entry n (from 0) gets the
member number --member + n. Each entry's outcome goes to the transfer log, to
--json, and into the closing summary; a list that stops (the gateway went away)
says the line to resume from.

  --utf8            the list is written in UTF-8 (else code page 949)
  --ex              send every tab of a message as a line feed
  --secret          scramble messages and names
  --url URL         every message carries URL
  --resume-from N   start at line N of the list (what a stopped list says)
  --skip LINES      leave out these lines too (comma-separated): those a list
                    stopped with --connections sent past its resume line
  --connections K   send to K recipients at once, each on a connection of its
                    own (1 to 256, default 1: one after another); reports, --json
                    and the transfer log stay in list order
  --lenient         send lines of another shape as the list reader takes them
  --json            one JSON line per recipient on standard output
  --from NUMBER     the sender's (call-back) number
  --reserve DATE    send at this date (YYYYMMDD) instead of at once
  --at TIME         the time of the reservation (HHMM or HHMMSS)
  --member N        the member number of the first entry (default 0)
  --user ID         the account (default: $BREVIO_USER)
  --password PW     the password; prefer $BREVIO_PASSWORD, which other users
                    cannot see in the process list
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --extra TEXT      the account's extra text

Progress (done/total, rate, time left) shows on standard error when it is a
terminal. Exit code: 0 when the gateway accepted every recipient; 1 when any
recipient was refused, failed or was not sent (the list stopped); 2 for a
command line or a list that cannot be used (nothing is sent then).
)";

namespace {

std::string JsonString(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// {"line":2,"index":1,"name":"Lee","dest":"010-2222-3333","outcome":"refused","status":"X"}
std::string JsonLine(const RecipientReport& report, std::size_t line, bool utf8) {
  const auto text = [&](std::string_view value) {
    return JsonString(utf8 ? std::string(value) : text::Cp949ToUtf8(value));
  };
  std::string json =
      std::string("{\"line\":") + std::to_string(line) + std::string(",\"index\":") +
      std::to_string(report.index) + std::string(",\"name\":") + text(report.dest_name) +
      std::string(",\"dest\":") +
      text(std::string(report.dest[0]) + std::string("-") + std::string(report.dest[1]) +
           std::string("-") + std::string(report.dest[2])) +
      ",\"outcome\":\"" + OutcomeName(report.outcome) + "\"";
  if (report.status) {
    const auto status = static_cast<char>(*report.status);
    json += std::string(",\"status\":") + (status > 0x20 && status < 0x7F
                                               ? JsonString(std::string(1, status))
                                               : std::to_string(static_cast<int>(*report.status)));
  }
  if (!report.detail.empty()) json += std::string(",\"detail\":") + text(report.detail);
  return json + "}";
}

// --skip LINE,LINE...: the entries on those lines.
std::optional<std::vector<std::size_t>> SkippedEntries(const Options& options,
                                                       const CheckedList& list,
                                                       std::string& error) {
  std::vector<std::size_t> entries;
  const std::optional<std::string> value = options.Value("--skip");
  if (!value) return entries;
  std::size_t at = 0;
  while (at <= value->size()) {
    const std::size_t comma = std::min(value->find(',', at), value->size());
    const std::string item = value->substr(at, comma - at);
    std::size_t line = 0;
    const auto [end, failure] = std::from_chars(item.data(), item.data() + item.size(), line);
    const std::size_t entry = list.EntryAt(line);
    if (item.empty() || failure != std::errc() || end != item.data() + item.size() ||
        entry >= list.entry_lines.size() || list.LineOf(entry) != line) {
      error = "--skip takes line numbers of list entries, not '" + item + "'";
      return std::nullopt;
    }
    entries.push_back(entry);
    at = comma + 1;
  }
  return entries;
}

}  // namespace

int RunBatch(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options = Joined(
      Joined(Joined(AccountOptions(), SendOptions()), GatewayOptions()), {{"--utf8", false},
                                                                          {"--ex", false},
                                                                          {"--secret", false},
                                                                          {"--url", true},
                                                                          {"--resume-from", true},
                                                                          {"--skip", true},
                                                                          {"--connections", true},
                                                                          {"--lenient", false},
                                                                          {"--json", false}});
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("batch", error);
  if (options->Has("--help")) {
    std::fputs(kBatchHelp, stdout);
    std::fputs(kGatewayHelp, stdout);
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
  const std::optional<std::int32_t> resume_line = ReadInteger(*options, "--resume-from", 1, error);
  if (!resume_line) return UsageError("batch", error);
  if (*resume_line < 1) return UsageError("batch", "--resume-from takes a line number from 1");
  const std::optional<std::int32_t> connections = ReadInteger(*options, "--connections", 1, error);
  if (!connections) return UsageError("batch", error);
  if (*connections < 1 || static_cast<std::size_t>(*connections) > kMaxListConnections) {
    return UsageError(
        "batch", std::string("--connections takes 1 to ") + std::to_string(kMaxListConnections));
  }
  std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("batch", error);

  const bool utf8 = options->Has("--utf8");
  const std::string& list_name = options->positionals()[0];
  const std::string list_path = FilePath(list_name);
  const std::optional<CheckedList> list =
      CheckList(list_path, utf8, options->Has("--lenient"), error);
  if (!list)
    return UsageError("batch", error == "cannot read the list file " + list_path
                                   ? "cannot read the list file " + list_name
                                   : error);

  const bool json = options->Has("--json");
  // With --json standard output is the recipients' only; the summary goes aside.
  std::FILE* summary_out = json ? stderr : stdout;
  const std::size_t total = list->entry_lines.size();
  ListOptions list_options;
  list_options.start_at = list->EntryAt(static_cast<std::size_t>(*resume_line));
  list_options.connections = static_cast<std::size_t>(*connections);
  if (const std::optional<std::vector<std::size_t>> skip = SkippedEntries(*options, *list, error)) {
    list_options.skip = *skip;
  } else {
    return UsageError("batch", error);
  }
  list_options.file_encoding = utf8 ? Encoding::utf8 : Encoding::cp949;
  Progress progress(stderr, total - std::min(list_options.start_at, total));
  if (json) {
    list_options.on_recipient = [&](const RecipientReport& report) {
      std::printf("%s\n", JsonLine(report, list->LineOf(report.index), utf8).c_str());
    };
  }
  if (!settings->dry_run) {
    list_options.on_progress = [&](std::size_t done, std::optional<std::size_t>) {
      progress.Update(done);
    };
  }

  ListCall call;
  call.content = ex       ? ListContent::tabs_as_line_feeds
                 : secret ? ListContent::secret
                 : url    ? ListContent::url
                          : ListContent::plain;
  call.sender = brevio::PhoneNumber(from->part1, from->part2, from->part3);
  call.reserve_date = reservation->date;
  call.reserve_time = reservation->time;
  call.member_no = *member;
  call.url = *link;
  const ListSummary summary = Client(*settings).SendListFile(
      {account->user_id, account->password, account->user_code, account->user_extra}, call,
      list_path, list_options);
  progress.Finish();
  std::fflush(stdout);

  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  if (summary.outcome == Outcome::list_not_opened) {
    std::fprintf(summary_out, "%s: the list file %s cannot be opened\n", export_name,
                 list_name.c_str());
    return 1;
  }
  std::fprintf(
      summary_out, "%s: %zu accepted, %zu refused, %zu failed, %zu not sent, of %zu recipients\n",
      export_name, summary.accepted, summary.refused, summary.failed, summary.not_attempted,
      summary.total - std::min(list_options.start_at, summary.total));
  if (summary.outcome != Outcome::accepted) {
    std::fprintf(summary_out, "the list stopped at line %zu: %s\n", list->LineOf(summary.resume_at),
                 make_error_code(summary.outcome).message().c_str());
    ReportConnectFailure("batch", {summary.outcome, std::nullopt, {}}, *settings, false);
  }
  if (summary.resume_at < summary.total) {
    std::string skip;
    for (const std::size_t entry : summary.done_past_resume) {
      skip += std::string(skip.empty() ? " --skip " : ",") + std::to_string(list->LineOf(entry));
    }
    std::fprintf(summary_out, "resume with: brevio batch %s --resume-from %zu%s\n",
                 list_name.c_str(), list->LineOf(summary.resume_at), skip.c_str());
  }
  const bool all_accepted = summary.outcome == Outcome::accepted && summary.refused == 0 &&
                            summary.failed == 0 && summary.not_attempted == 0;
  return all_accepted ? 0 : 1;
}

}  // namespace brevio::cli
