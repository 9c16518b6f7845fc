// brevio batch: every entry of a list file, as SMSBatchSend, SMSBatchSendEx,
// SMSBatchSendSecret or URLBatchSend send it, with each recipient's outcome.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevio.h"
#include "commands.h"
#include "common/json/writer.h"
#include "common/outcome_name.h"
#include "gateway_settings.h"
#include "journal.h"
#include "line_output.h"
#include "list_check.h"
#include "progress.h"
#include "send_input.h"
#include "stop_signals.h"
#include "terminal.h"
#include "text/code_page.h"
#include "transport/result_text.h"

namespace brevio::cli {

// Batch prints this followed by kGatewayHelp. An option described here also needs its entry in
// BatchOptions, or the parser will not know it.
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
  --bare-cr         read a carriage return inside a line as a blank, as the
                    library's list reader does (else such a list is refused)
  --json            one JSON line per recipient on standard output, then one
                    with the summary
  --journal FILE    keep a journal of the run in FILE (a new file): before each
                    request goes out and once its reply is in
  --resume FILE     continue the run that FILE is the journal of, after any
                    stop: recipients the gateway answered are not sent again;
                    those whose request may have reached it unanswered are
                    listed as in doubt and left out; a list file changed since
                    the journal was written is refused
  --resend-in-doubt with --resume: send the recipients in doubt again
  --from NUMBER     the sender's (call-back) number
  --reserve DATE    send at this date (YYYYMMDD) instead of at once
  --at TIME         the time of the reservation (HHMM or HHMMSS)
  --member N        the member number of the first entry (default 0)
  --user ID         the account (default: $BREVIO_USER)
  the password      from $BREVIO_PASSWORD only (never the command line, where
                    other users can see it)
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --extra TEXT      the account's extra text

Progress (done/total, rate, time left) shows on standard error when it is a
terminal. Ctrl-C (SIGINT) or SIGTERM stops the list: no new recipient starts,
those in flight finish, and the summary says how to resume; a second one ends
at once. Exit code: 0 when the gateway accepted every recipient; 1 when any
recipient was refused, failed or was not sent (the list stopped); 2 for a
command line or a list that cannot be used (nothing is sent then); 130 after
SIGINT and 143 after SIGTERM.
)";

namespace {

// {"line":2,"index":1,"name":"Lee","dest":"010-2222-3333","outcome":"refused","status":"X"}
std::string JsonLine(const RecipientReport& report, std::size_t line, bool utf8) {
  // JSON output is UTF-8 whichever encoding the list has, so text from a code page 949 list is
  // converted first.
  const auto text = [&](std::string_view value) {
    return json::JsonString(utf8 ? std::string(value) : text::Cp949ToUtf8(value));
  };
  std::string json =
      std::string("{\"line\":") + std::to_string(line) + std::string(",\"index\":") +
      std::to_string(report.index) + std::string(",\"name\":") + text(report.dest_name) +
      std::string(",\"dest\":") +
      text(std::string(report.dest[0]) + std::string("-") + std::string(report.dest[1]) +
           std::string("-") + std::string(report.dest[2])) +
      ",\"outcome\":\"" + OutcomeName(report.outcome) + "\"";
  // Unlike the account commands' JSON, a report without a status leaves the key out instead of
  // writing null.
  if (report.status) {
    // As a char, a byte of 0x80 or more fails one of the two bounds whether char is signed or not,
    // so it is written as a number taken from the original value.
    const auto status = static_cast<char>(*report.status);
    json += std::string(",\"status\":") + (status > 0x20 && status < 0x7F
                                               ? json::JsonString(std::string(1, status))
                                               : std::to_string(static_cast<int>(*report.status)));
  }
  if (!report.detail.empty()) json += std::string(",\"detail\":") + text(report.detail);
  return json + "}";
}

// The parser and KeptArguments both work from these rules; the second uses the flag to tell
// whether the next word is an option's value. A new option that must not be repeated or journaled
// also has to go into kDropped.
std::vector<OptionRule> BatchOptions() {
  return Joined(Joined(Joined(AccountOptions(), SendOptions()), GatewayOptions()),
                {{"--utf8", false},
                 {"--ex", false},
                 {"--secret", false},
                 {"--url", true},
                 {"--resume-from", true},
                 {"--skip", true},
                 {"--connections", true},
                 {"--lenient", false},
                 {"--bare-cr", false},
                 {"--json", false},
                 {"--journal", true},
                 {"--resume", true},
                 {"--resend-in-doubt", false}});
}

// --skip LINE,LINE...: the entries on those lines.
std::optional<std::vector<std::size_t>> SkippedEntries(const Options& options,
                                                       const CheckedList& list,
                                                       std::string& error) {
  // The result holds entry indexes, not line numbers. Without the option it is an empty list;
  // nullopt is returned only for a bad item.
  std::vector<std::size_t> entries;
  const std::optional<std::string> value = options.Value("--skip");
  if (!value) return entries;
  std::size_t at = 0;
  // The <= gives an empty last item its own pass, so "3," is refused at its second item. After the
  // final item at becomes size + 1, which ends the loop.
  while (at <= value->size()) {
    const std::size_t comma = std::min(value->find(',', at), value->size());
    const std::string item = value->substr(at, comma - at);
    std::size_t line = 0;
    const auto [end, failure] = std::from_chars(item.data(), item.data() + item.size(), line);
    const std::size_t entry = list.EntryAt(line);
    // Converting the entry back to its line catches numbers of lines that hold no entry. The
    // bounds test stands first so that LineOf is not asked about an index past the end.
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

// A word as a POSIX shell reads it back: as it is when it holds only characters
// no shell treats specially, else in single quotes.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain, so it comes out as '' instead of vanishing from the command.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=/.,:@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The command line again without what must not be kept (the password), the
// journal options, and (unless for a journal, which keeps where its run began)
// where to start and what to skip, which a resumed run gives anew.
std::vector<std::string> KeptArguments(const Args& args, std::span<const OptionRule> rules,
                                       bool for_journal = false) {
  // The order matters: the first four names are dropped in both cases, the last two only when the
  // arguments are not for a journal. A name to be dropped every time belongs among the first four,
  // with the counts below raised.
  static constexpr std::string_view kDropped[] = {"--password",        "--journal",     "--resume",
                                                  "--resend-in-doubt", "--resume-from", "--skip"};
  const std::size_t dropped = for_journal ? 4 : 6;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // What follows "--" is no longer options, so the rest is copied whole, the marker included,
    // and a file named like an option survives.
    if (arg == "--") {
      kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // Cuts "--url=X" down to "--url" so both spellings match the rules; a word without '=' is
    // taken whole.
    const std::string name = arg.substr(0, arg.find('='));
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const OptionRule& known) { return name == known.name; });
    // The sizes are equal only when the word had no '=', which is when the value is in the next
    // word. The last test keeps ++i within the arguments.
    const bool takes_next = rule != rules.end() && rule->takes_value && name.size() == arg.size() &&
                            i + 1 < args.size();
    // The value has to go along with its option: dropping "--password" alone would leave the
    // password itself in the journal or the printed command.
    if (std::find(kDropped, kDropped + dropped, name) != kDropped + dropped) {
      if (takes_next) ++i;
      continue;
    }
    kept.push_back(arg);
    if (takes_next) kept.push_back(args[++i]);
  }
  return kept;
}

// The recipients count is that of this run, not of the whole list, and resume_from is null when
// there is nothing left to resume.
std::string JsonSummary(const ListSummary& summary, std::size_t recipients,
                        std::optional<std::size_t> resume_line) {
  return std::string("{\"summary\":{\"accepted\":") + std::to_string(summary.accepted) +
         ",\"refused\":" + std::to_string(summary.refused) +
         ",\"failed\":" + std::to_string(summary.failed) +
         ",\"not_sent\":" + std::to_string(summary.not_attempted) +
         ",\"recipients\":" + std::to_string(recipients) + ",\"outcome\":\"" +
         OutcomeName(summary.outcome) + "\",\"resume_from\":" +
         (resume_line ? std::to_string(*resume_line) : std::string("null")) + "}}";
}

// Declared ahead because RunBatch calls it. A null resumed means a fresh run, in which case
// resumed_path is empty and resend_in_doubt false.
int Batch(const Args& args, const JournalState* resumed, const std::string& resumed_path,
          bool resend_in_doubt);

}  // namespace

// Chooses where the run's arguments come from. Without --resume they are the ones typed; with it
// they are those stored in the journal, and the typed line may add little more than
// --resend-in-doubt.
int RunBatch(const Args& args) {
  std::string error;
  const std::optional<Options> options = ParseOptions(args, BatchOptions(), error);
  if (!options) return UsageError("batch", error);
  if (!options->Has("--resume")) {
    if (options->Has("--resend-in-doubt")) {
      return UsageError("batch", "--resend-in-doubt goes with --resume");
    }
    return Batch(args, nullptr, "", false);
  }
  // Needs a test of its own, because KeptArguments drops --password and the check below would not
  // notice it.
  if (options->Has("--password")) {
    return UsageError("batch", std::string(kPasswordNotOnTheCommandLine));
  }
  // Asked for as if for a journal, so that --resume-from and --skip stay in the result and are
  // refused too: the journal already holds where its run began.
  const std::vector<std::string> others = KeptArguments(args, BatchOptions(), true);
  if (!others.empty()) {
    return UsageError("batch",
                      "--resume takes the journal's options; give only --resend-in-doubt "
                      "beside it, not " +
                          others.front());
  }
  const std::string path = FilePath(*options->Value("--resume"));
  const std::optional<JournalState> state = ReadJournal(path, error);
  if (!state) return UsageError("batch", error);
  // The pointer refers to the local state, which outlives the call. The stored arguments went
  // through KeptArguments when the journal was created, so they carry no --resume of their own.
  return Batch(state->args, &*state, path, options->Has("--resend-in-doubt"));
}

namespace {

// What the library refuses in the call's own texts (the account's, the URL, the
// reservation), found before the list is read or a journal made: a dry run of the
// call with no recipients, which sends, shows and logs nothing.
std::optional<Result> RehearsalRefusal(Settings settings, const Account& account,
                                       const ListCall& call) {
  // The settings were passed by value, so turning them into those of a silent dry run leaves the
  // caller's untouched.
  settings.dry_run = true;
  settings.wire_observer = nullptr;
  settings.log_dir.reset();
  const ListSummary summary =
      Client(settings).SendList(account, call, std::span<const Recipient>());
  // Only a refusal of the input counts here; any other outcome of the rehearsal is ignored. The
  // detail is added to the returned result because the caller prints its text.
  if (!RefusedInput({summary.outcome, std::nullopt, {}})) return std::nullopt;
  return Result{summary.outcome, std::nullopt, summary.detail};
}

// Goes from arguments to checked list, journal, sending and summary. Each check that ends in a
// usage error comes before the sending, and the journal is opened last of all, so a rejected
// command line or list creates no journal file.
int Batch(const Args& args, const JournalState* resumed, const std::string& resumed_path,
          bool resend_in_doubt) {
  std::string error;
  const std::vector<OptionRule> known_options = BatchOptions();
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
  // Each flag counts as 0 or 1, so a sum above 1 means that at least two were given. The two
  // conditional chains that choose by these flags therefore do not depend on their order.
  if (int{ex} + int{secret} + int{url} > 1) {
    return UsageError("batch", "--ex, --secret and --url exclude each other");
  }
  const char* export_name = ex       ? "SMSBatchSendEx"
                            : secret ? "SMSBatchSendSecret"
                            : url    ? "URLBatchSend"
                                     : "SMSBatchSend";

  const std::optional<AccountInput> account = ReadAccount(*options, error);
  if (!account) return UsageError("batch", error);
  const std::optional<PhoneNumber> from = ReadNumber(*options, "--from", false, error);
  if (!from) return UsageError("batch", error);
  const std::string link = ReadText(*options, "--url");
  const std::optional<Reservation> reservation = ReadReservation(*options, error);
  if (!reservation) return UsageError("batch", error);
  const std::optional<std::int32_t> member = ReadInteger(*options, "--member", 0, error);
  if (!member) return UsageError("batch", error);
  const std::optional<std::int32_t> resume_line = ReadInteger(*options, "--resume-from", 1, error);
  if (!resume_line) return UsageError("batch", error);
  if (*resume_line < 1) return UsageError("batch", "--resume-from takes a line number from 1");
  const std::optional<std::int32_t> connections = ReadInteger(*options, "--connections", 1, error);
  if (!connections) return UsageError("batch", error);
  // Values below 1 are ruled out first; a negative number cast to std::size_t would become a huge
  // one.
  if (*connections < 1 || static_cast<std::size_t>(*connections) > kMaxListConnections) {
    return UsageError(
        "batch", std::string("--connections takes 1 to ") + std::to_string(kMaxListConnections));
  }
  std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("batch", error);

  ListCall call;
  call.content = ex       ? ListContent::tabs_as_line_feeds
                 : secret ? ListContent::secret
                 : url    ? ListContent::url
                          : ListContent::plain;
  call.sender = brevio::PhoneNumber(from->part1, from->part2, from->part3);
  call.reserve_date = reservation->date;
  call.reserve_time = reservation->time;
  call.member_no = *member;
  call.url = link;
  const Account account_texts{account->user_id, account->password, account->user_code,
                              account->user_extra};
  if (const std::optional<Result> refused = RehearsalRefusal(*settings, account_texts, call)) {
    return UsageError("batch", refused->text());
  }

  const bool utf8 = options->Has("--utf8");
  const std::string& list_name = options->positionals()[0];
  const std::string list_path = FilePath(list_name);
  const std::optional<CheckedList> list =
      CheckList(list_path, utf8, options->Has("--lenient"), options->Has("--bare-cr"), error);
  // CheckList names the converted path in its message, so that one message is rebuilt with the
  // name as typed. The comparison relies on the exact wording; if CheckList changes it, the
  // converted path shows instead.
  if (!list)
    return UsageError("batch", error == "cannot read the list file " + list_path
                                   ? "cannot read the list file " + list_name
                                   : error);
  const ListIdentity list_identity{list->size, list->hash};
  // The journal records entries by index, and an index means the same recipient only in the same
  // list. Size and hash must both match; the message tells a changed size from changed bytes of
  // equal length.
  if (resumed != nullptr && resumed->list != list_identity) {
    const std::string then = std::to_string(resumed->list.size);
    return UsageError(
        "batch", "--resume: the list file " + list_name + " has changed since the journal " +
                     resumed_path + " was written (" +
                     (resumed->list.size == list_identity.size
                          ? then + " bytes then and now, other bytes"
                          : then + " bytes then, " + std::to_string(list_identity.size) + " now") +
                     "); resuming it would send to other recipients, so nothing "
                     "is sent");
  }
  const bool json = options->Has("--json");
  const std::optional<std::string> journal_path = options->Value("--journal");
  if (journal_path && settings->dry_run) {
    return UsageError("batch", "--journal and --dry-run exclude each other");
  }

  // With --json standard output is the recipients' only; the summary goes aside.
  std::FILE* summary_out = json ? stderr : stdout;
  const std::size_t total = list->entry_lines.size();
  ListOptions list_options;
  // The option counts lines from 1 while the list options count entries from 0, hence the
  // conversion.
  list_options.start_at = list->EntryAt(static_cast<std::size_t>(*resume_line));
  list_options.connections = static_cast<std::size_t>(*connections);
  if (const std::optional<std::vector<std::size_t>> skip = SkippedEntries(*options, *list, error)) {
    list_options.skip = *skip;
  } else {
    return UsageError("batch", error);
  }
  if (resumed != nullptr) {
    // The journal's finished entries join those given with --skip. The same entry may now be there
    // twice, which the recipient count below allows for.
    list_options.skip.insert(list_options.skip.end(), resumed->done.begin(), resumed->done.end());
    // A request in doubt may have reached the gateway, so sending it again could deliver the
    // message twice; that takes an explicit --resend-in-doubt.
    if (!resend_in_doubt) {
      list_options.skip.insert(list_options.skip.end(), resumed->in_doubt.begin(),
                               resumed->in_doubt.end());
    }
    std::string lines;
    for (const std::size_t entry : resumed->in_doubt) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(list->LineOf(entry));
    }
    if (!lines.empty()) {
      WriteLine(summary_out, std::string("in doubt (sent, no reply): line") +
                                 (resumed->in_doubt.size() > 1 ? "s " : " ") + lines +
                                 (resend_in_doubt ? "; sending them again"
                                                  : "; left out (--resend-in-doubt sends them)"));
    }
  }
  std::unique_ptr<Journal> journal;
  // A resumed run goes on in the same journal, so a further stop can be resumed from that one
  // file. A new journal stores the arguments with --resume-from and --skip, which later runs need
  // to cover the same entries.
  if (resumed != nullptr) {
    journal = Journal::Continue(resumed_path, error);
  } else if (journal_path) {
    journal = Journal::Create(FilePath(*journal_path), KeptArguments(args, known_options, true),
                              list_identity, error);
  }
  // A null journal is an error only when one was asked for; otherwise error is not looked at.
  if ((resumed != nullptr || journal_path) && !journal) return UsageError("batch", error);
  list_options.file_encoding = utf8 ? Encoding::utf8 : Encoding::cp949;
  // A start past the end is capped at total, since the unsigned subtraction would wrap round.
  Progress progress(stderr, total - std::min(list_options.start_at, total));
  // The outcome is handed to the journal before the JSON line is written, so output does not run
  // ahead of the record. The callbacks capture locals by reference, which all live until Batch
  // returns.
  list_options.on_recipient = [&](const RecipientReport& report) {
    if (journal) journal->Finished(report.index, report.outcome);
    if (json) WriteLine(stdout, JsonLine(report, list->LineOf(report.index), utf8));
  };
  if (journal) {
    list_options.on_start = [&](std::size_t index) { journal->Started(index); };
    list_options.on_reply = [&](std::size_t index) { journal->Replied(index); };
  }
  if (!settings->dry_run) {
    list_options.on_progress = [&](std::size_t done, std::optional<std::size_t>) {
      progress.Update(done);
    };
  }
  // Has to stay in scope past the sending: the list watches its token, and exit_status is asked
  // for at the end.
  const StopSignals signals;
  list_options.stop = signals.token();

  const ListSummary summary =
      Client(*settings).SendListFile(account_texts, call, list_path, list_options);
  progress.Finish();
  if (journal) journal->Sync();
  // Pushes out buffered recipient lines before the summary, which with --json goes to the other
  // stream.
  std::fflush(stdout);

  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  // Possible even though CheckList read the file, because SendListFile gets the path and opens the
  // list again.
  if (summary.outcome == Outcome::list_not_opened) {
    WriteLine(summary_out,
              std::string(export_name) + ": the list file " + list_name + " cannot be opened");
    return 1;
  }
  // This run's recipients: from the start, less those left out.
  std::vector<std::size_t> left_out = list_options.skip;
  // std::unique removes only neighbouring duplicates, so the indexes are sorted first.
  std::sort(left_out.begin(), left_out.end());
  left_out.erase(std::unique(left_out.begin(), left_out.end()), left_out.end());
  // Entries before the start are already subtracted, so only left-out ones from the start on
  // count. With 10 entries, start 2 and left out 1, 4 and 7, that is 10 - 2 - 2 = 6.
  const std::size_t recipients =
      summary.total - std::min(list_options.start_at, summary.total) -
      static_cast<std::size_t>(std::count_if(left_out.begin(), left_out.end(), [&](std::size_t i) {
        return i >= list_options.start_at && i < summary.total;
      }));
  WriteLine(summary_out, std::string(export_name) + ": " + std::to_string(summary.accepted) +
                             " accepted, " + std::to_string(summary.refused) + " refused, " +
                             std::to_string(summary.failed) + " failed, " +
                             std::to_string(summary.not_attempted) + " not sent, of " +
                             std::to_string(recipients) + " recipients");
  const bool interrupted = signals.exit_status() != 0;
  if (summary.outcome != Outcome::accepted) {
    WriteLine(summary_out, "the list stopped at line " +
                               std::to_string(list->LineOf(summary.resume_at)) + ": " +
                               (interrupted ? std::string("interrupted")
                                            : make_error_code(summary.outcome).message()));
    ReportConnectFailure("batch", {summary.outcome, std::nullopt, {}}, *settings, false);
  }
  std::optional<std::size_t> next_line;
  // A resume_at equal to the total means the end was reached, so no command is printed and
  // next_line stays empty.
  if (summary.resume_at < summary.total) {
    next_line = list->LineOf(summary.resume_at);
    std::string command = "brevio batch";
    // The journal holds the options and the finished entries, so its name is enough. The path is
    // the one typed, quoted for the shell.
    if (journal) {
      command += " --resume " + ShellWord(resumed != nullptr ? resumed_path : *journal_path);
      if (resend_in_doubt) command += " --resend-in-doubt";
    } else {
      for (const std::string& arg : KeptArguments(args, known_options)) {
        command += " " + ShellWord(arg);
      }
      // The old start and skip list were dropped by KeptArguments, so the new ones do not compete
      // with them.
      command += " --resume-from " + std::to_string(*next_line);
      std::string skip;
      for (const std::size_t entry : summary.done_past_resume) {
        skip += (skip.empty() ? "" : ",") + std::to_string(list->LineOf(entry));
      }
      if (!skip.empty()) command += " --skip " + skip;
    }
    WriteLine(summary_out, "resume with: " + command);
  }
  // Goes to standard output after the recipients' lines, while the readable summary went to
  // standard error.
  if (json) WriteLine(stdout, JsonSummary(summary, recipients, next_line));
  // The signal's status takes precedence over the counts, even if every recipient was accepted
  // before the run ended.
  if (interrupted) return signals.exit_status();
  // The outcome alone is not enough: single recipients can be refused or fail, so each count has
  // to be zero as well.
  const bool all_accepted = summary.outcome == Outcome::accepted && summary.refused == 0 &&
                            summary.failed == 0 && summary.not_attempted == 0;
  return all_accepted ? 0 : 1;
}

}  // namespace

}  // namespace brevio::cli
