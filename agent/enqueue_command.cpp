// brevio-agent enqueue: rows from the command line or from a list file.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "config.h"
#include "row_result.h"
#include "store.h"
#include "text/code_page.h"

namespace brevio::agent {

// Printed for --help with exit code 0. The option rules in RunEnqueue are a separate list, so an
// option added there has to be added to this text as well.
const char kEnqueueHelp[] = R"(Usage: brevio-agent enqueue --to NUMBER --text TEXT [options]
       brevio-agent enqueue --list FILE [--utf8] [options]

Adds rows to the outbox, as an application's INSERT would: one message to
--to, or one row for every entry of a list file in the format of
'brevio batch' (name, the three parts of the number, one separator, the
message). Prints the ids of the rows added.

  --to NUMBER       the destination number
  --text TEXT       the message (UTF-8)
  --name NAME       the recipient's name
  --list FILE       a list file, in code page 949 unless --utf8
  --utf8            the list file is UTF-8
  --from NUMBER     the sender's (call-back) number
  --url URL         the messages carry this URL
  --secret          the messages are sent scrambled
  --reserve WHEN    the gateway-side reservation, YYYYMMDD[HHMM[SS]]
  --store URI, --config FILE
)";

namespace {

// ReadList applies this to lines still in code page 949. Both bytes of a two-byte character there
// lie above these values, so half a character never passes for a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One list line: name, three number parts, one separator, the message. Nothing,
// with the reason, for a line of another shape.
std::optional<NewRow> ListEntry(std::string_view line, std::string& problem) {
  // Index of the next unread byte; after the loop it rests on the blank that ends the fourth
  // token, or on the end of the line.
  std::size_t at = 0;
  std::string_view tokens[4];
  for (std::string_view& token : tokens) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    token = line.substr(start, at - start);
    // An empty token means the line ran out before four were found.
    if (token.empty()) {
      problem = "expected a name, three number parts and a message";
      return std::nullopt;
    }
  }
  // tokens[0] is the name, so the number parts are 1 to 3. None can be empty here, which leaves
  // only the upper length and the digits to test.
  for (int part = 1; part <= 3; ++part) {
    const std::string_view number = tokens[part];
    if (number.size() > 4 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      problem = "number part '" + std::string(number) + "' is not 1 to 4 digits";
      return std::nullopt;
    }
  }
  // The byte at the index is the one separator, so a message needs at least one byte beyond it.
  // This catches both a line that ends with the number and one that ends with the separator.
  if (at + 1 >= line.size()) {
    problem = "no message after the number";
    return std::nullopt;
  }
  // "Kim 010 1234 5678 Hello" gives the name Kim, the number 010-1234-5678 and the message Hello.
  // Further blanks after the one separator stay part of the message.
  NewRow row;
  row.dest_name = std::string(tokens[0]);
  row.dest_no =
      std::string(tokens[1]) + "-" + std::string(tokens[2]) + "-" + std::string(tokens[3]);
  row.message = std::string(line.substr(at + 1));
  return row;
}

// Reads the whole list or nothing: the first bad line discards the rows gathered so far. Whichever
// encoding the file has, the returned rows hold UTF-8.
std::optional<std::vector<NewRow>> ReadList(const std::string& path, bool utf8,
                                            std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the list file " + path;
    return std::nullopt;
  }
  std::vector<NewRow> rows;
  std::string line;
  // Counts physical lines, skipped blank ones included, so the number in an error matches what an
  // editor shows.
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    std::string text = line;
    // The file is opened in binary mode and getline removes only the newline, so the carriage
    // return of a CRLF ending would otherwise end up in the message.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A byte order mark can only open the file; left in place it would become part of the first
    // recipient's name.
    if (utf8 && number == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (std::all_of(text.begin(), text.end(), IsBlank)) continue;
    if (!utf8) text = text::Cp949ToUtf8(text);
    const std::string where = path + " line " + std::to_string(number) + ": ";
    // The conversion serves only as a test and its result is dropped; the row keeps the UTF-8
    // text.
    if (utf8 && !text::Utf8ToCp949(text).ok) {
      error = where + "not UTF-8 text that code page 949 can hold";
      return std::nullopt;
    }
    std::string problem;
    std::optional<NewRow> row = ListEntry(text, problem);
    if (!row) {
      error = where + problem;
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

// Builds and checks every row before it opens the store, so bad input ends the command with
// nothing written. Problems with the input are reported through UsageError, problems with the
// store through Failure.
int RunEnqueue(const Args& args) {
  std::string error;
  std::vector<cli::OptionRule> known = StoreOptions();
  for (const cli::OptionRule& rule : std::vector<cli::OptionRule>{{"--to", true},
                                                                  {"--text", true},
                                                                  {"--name", true},
                                                                  {"--list", true},
                                                                  {"--utf8", false},
                                                                  {"--from", true},
                                                                  {"--url", true},
                                                                  {"--secret", false},
                                                                  {"--reserve", true}}) {
    known.push_back(rule);
  }
  const std::optional<cli::Options> options = cli::ParseOptions(args, known, error);
  if (!options) return UsageError("enqueue", error);
  if (options->Has("--help")) {
    std::fputs(kEnqueueHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty()) {
    return UsageError("enqueue", "unexpected argument " + options->positionals()[0]);
  }
  const bool list = options->Has("--list");
  // Equality rejects both wrong cases at once: a list together with single-message options (true,
  // true), and neither of them (false, false). --name alone gets past this and is stopped by the
  // test for --to and --text below.
  if (list == (options->Has("--to") || options->Has("--text") || options->Has("--name"))) {
    return UsageError("enqueue", "give either --to and --text, or --list FILE");
  }
  std::vector<NewRow> rows;
  if (list) {
    std::optional<std::vector<NewRow>> read =
        ReadList(*options->Value("--list"), options->Has("--utf8"), error);
    if (!read) return UsageError("enqueue", error);
    rows = std::move(*read);
  } else {
    if (!options->Has("--to") || !options->Has("--text")) {
      return UsageError("enqueue", "give --to NUMBER and --text TEXT");
    }
    NewRow row;
    row.dest_no = *options->Value("--to");
    row.message = *options->Value("--text");
    row.dest_name = options->Value("--name");
    rows.push_back(std::move(row));
  }
  // The sending options apply to the whole run, so each row of a list gets the same sender, URL,
  // secrecy and reservation.
  for (NewRow& row : rows) {
    row.sender_no = options->Value("--from").value_or("");
    row.url = options->Value("--url");
    row.secret = options->Has("--secret");
    row.reserve_at = options->Value("--reserve");
    // Comes after the assignments above so that the check sees the complete row.
    if (const std::optional<std::string> problem = RowProblem(row)) {
      return UsageError("enqueue", *problem);
    }
  }
  const std::optional<std::string> uri = ReadStoreUri(*options, error);
  if (!uri) return UsageError("enqueue", error);
  std::unique_ptr<Store> store = OpenStore(*uri, error);
  if (!store) return Failure("enqueue", error);
  if (!CheckSchema(*store, error)) return Failure("enqueue", error);
  std::vector<std::int64_t> ids;
  if (!store->Enqueue(rows, ids, error)) return Failure("enqueue", error);
  if (ids.size() == 1) {
    std::printf("queued row %lld\n", static_cast<long long>(ids[0]));
  } else if (!ids.empty()) {
    std::printf("queued %zu rows, ids %lld to %lld\n", ids.size(),
                static_cast<long long>(ids.front()), static_cast<long long>(ids.back()));
  } else {
    // A list of blank lines is no error: Enqueue gets an empty vector and the command still
    // returns 0.
    std::printf("the list holds no entry: nothing queued\n");
  }
  return 0;
}

}  // namespace brevio::agent
