// brevio login (UserLogin) and brevio balance (UserCashCheck).
#include <charconv>
#include <cstdio>

#include "brevio.h"
#include "commands.h"
#include "common/json/writer.h"
#include "common/outcome_name.h"
#include "gateway_settings.h"
#include "line_output.h"
#include "send_input.h"
#include "transport/result_text.h"

namespace brevio::cli {

// RunLogin prints this and then kGatewayHelp, so options that belong to the gateway settings are
// left to that second text. Code 0 is also what --help and a dry run end with.
const char kLoginHelp[] = R"(Usage: brevio login [options]

Logs the account in (UserLogin) and prints what the gateway answers: a text,
a three-part number and two values.

  --user ID         the account (default: $BREVIO_USER)
  the password      from $BREVIO_PASSWORD only (never the command line, where
                    other users can see it)

  --json            print one JSON object instead of the lines above

Exit code: 0 when the gateway answered 'O', 1 when it did not, 2 for a command
line that cannot be used.
)";

// The range and default given for --query are enforced by hand in RunBalance, so a change to one
// needs the other, and the error text there, changed with it.
const char kBalanceHelp[] = R"(Usage: brevio balance [options]

Asks for the account's two balance values (UserCashCheck) and prints them.

  --user ID         the account (default: $BREVIO_USER)
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --query CODE      the query code: a number from 0 to 255 or one character
                    (default 0)
  --json            print one JSON object instead of the lines above

Exit code: 0 when the gateway answered 'O', 1 when it did not, 2 for a command
line that cannot be used.
)";

namespace {

// The casts make the arguments match %d whatever type std::int32_t stands for on the platform.
void PrintValues(std::int32_t value1, std::int32_t value2) {
  std::printf("values: %d %d\n", static_cast<int>(value1), static_cast<int>(value2));
}

// {"result":1,"outcome":"accepted","status":"O", ...fields, "value1":0,"value2":0}
std::string JsonResult(const Result& result, const std::string& fields, const ReplyValues* values) {
  // The outcome name goes between quotes without escaping, so it has to stay free of quotes and
  // backslashes.
  std::string json = "{\"result\":" + std::to_string(result.code) + ",\"outcome\":\"" +
                     OutcomeName(result.outcome) + "\",\"status\":";
  // The status takes one of three forms: null when there is none, a one-character string for
  // visible ASCII, and a number for any other byte. So 'O' (0x4F) becomes "O", while a blank
  // (0x20) becomes 32.
  if (!result.status) {
    json += "null";
  } else if (*result.status > 0x20 && *result.status < 0x7F) {
    json += json::JsonString(std::string(1, static_cast<char>(*result.status)));
  } else {
    json += std::to_string(static_cast<int>(*result.status));
  }
  // Spliced in as it stands, so a caller's non-empty fields must begin with a comma and be escaped
  // already.
  json += fields;
  if (values != nullptr) {
    json += ",\"value1\":" + std::to_string(values->value1) +
            ",\"value2\":" + std::to_string(values->value2);
  }
  return json + "}";
}

}  // namespace

// Everything that can be wrong with the command line is checked before the client is made, and
// each such failure leaves through UsageError. After the call the result is reported either as one
// JSON object or as lines, and both forms print the answer only for an accepted login.
int RunLogin(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options =
      Joined({{"--user", true}, {"--password", true}, {"--help", false}, {"--json", false}},
             GatewayOptions());
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("login", error);
  // Looked at before the account and the settings are read, so help needs neither; an option the
  // parser rejects still wins over it.
  if (options->Has("--help")) {
    std::fputs(kLoginHelp, stdout);
    std::fputs(kGatewayHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty())
    return UsageError("login", "unexpected " + options->positionals()[0]);
  const std::optional<AccountInput> account = ReadAccount(*options, error);
  if (!account) return UsageError("login", error);
  const std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("login", error);
  // The two empty strings are the account code and the extra text, which this command does not
  // send.
  const LoginResult result = Client(*settings).Login({account->user_id, account->password, "", ""});
  // Input the library itself turns down counts as a usage error. This has to come before the
  // dry-run test, or a dry run with such input would end with 0.
  if (RefusedInput(result)) return UsageError("login", result.text());
  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  if (options->Has("--json")) {
    // The three parts are joined with hyphens into one string, and an unaccepted login adds no
    // fields at all.
    const std::string fields =
        result.accepted() ? ",\"text\":" + json::JsonString(result.text_answer) + ",\"number\":" +
                                json::JsonString(result.no1 + "-" + result.no2 + "-" + result.no3)
                          : std::string();
    WriteLine(stdout, JsonResult(result, fields, result.accepted() ? &result.values : nullptr));
    ReportConnectFailure("login", result, *settings, false);
    return result.accepted() ? 0 : 1;
  }
  // The exit code is kept here because the connection report and the answer still have to be
  // printed before returning.
  const int exit_code =
      ReportResult(ResultLine("UserLogin", ExportFamily::account, result.code), result.code);
  ReportConnectFailure("login", result, *settings, false);
  // Only an accepted login answers; the library's text is in code page 949.
  if (result.accepted()) {
    std::printf("text: %s\n", result.text_answer.c_str());
    std::printf("number: %s-%s-%s\n", result.no1.c_str(), result.no2.c_str(), result.no3.c_str());
    PrintValues(result.values.value1, result.values.value2);
  }
  return exit_code;
}

// Follows the same steps as RunLogin, but identifies the account by id and code and has a query
// code to work out.
int RunBalance(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options = Joined(
      {{"--user", true}, {"--code", true}, {"--query", true}, {"--help", false}, {"--json", false}},
      GatewayOptions());
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("balance", error);
  if (options->Has("--help")) {
    std::fputs(kBalanceHelp, stdout);
    std::fputs(kGatewayHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty())
    return UsageError("balance", "unexpected " + options->positionals()[0]);
  const std::optional<AccountInput> account = ReadAccount(*options, error, false);
  if (!account) return UsageError("balance", error);
  int query = 0;
  if (const std::optional<std::string> text = options->Value("--query")) {
    // The text is a number only if from_chars consumed all of it, so "12x" is not one. "7" gives
    // 7, not the character's code; "-1" and "300" parse but fail the range test below.
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), query);
    const bool number =
        !text->empty() && failure == std::errc() && end == text->data() + text->size();
    if (!number && text->size() == 1) {
      // Going through unsigned char keeps bytes above 0x7F in 128 to 255 where char is signed; "A"
      // gives 65.
      query = static_cast<unsigned char>((*text)[0]);
    } else if (!number || query < 0 || query > 255) {
      return UsageError("balance", "--query takes a number from 0 to 255 or one character");
    }
  }
  const std::optional<Settings> settings = ReadSettings(*options, error);
  if (!settings) return UsageError("balance", error);
  // The password slot stays empty. The narrowing loses nothing, since query is within 0 to 255 by
  // now.
  const BalanceResult result = Client(*settings).Balance(
      {account->user_id, "", account->user_code, ""}, static_cast<std::uint8_t>(query));
  if (RefusedInput(result)) return UsageError("balance", result.text());
  if (settings->dry_run) {
    std::printf("%s\n", kDryRunNote);
    return 0;
  }
  if (options->Has("--json")) {
    WriteLine(stdout, JsonResult(result, "", result.accepted() ? &result.values : nullptr));
    ReportConnectFailure("balance", result, *settings, false);
    return result.accepted() ? 0 : 1;
  }
  const int exit_code =
      ReportResult(ResultLine("UserCashCheck", ExportFamily::account, result.code), result.code);
  ReportConnectFailure("balance", result, *settings, false);
  if (result.accepted()) PrintValues(result.values.value1, result.values.value2);
  return exit_code;
}

}  // namespace brevio::cli
