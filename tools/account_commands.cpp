// brevio login (UserLogin) and brevio balance (UserCashCheck).
#include <charconv>
#include <cstdio>

#include "brevio.h"
#include "commands.h"
#include "common/code_page.h"
#include "send_input.h"
#include "transport/result_text.h"

namespace brevio::cli {

const char kLoginHelp[] = R"(Usage: brevio login [options]

Logs the account in (UserLogin) and prints what the gateway answers: a text,
a three-part number and two values.

  --user ID         the account (default: $BREVIO_USER)
  --password PW     the password; prefer $BREVIO_PASSWORD, which other users
                    cannot see in the process list

Exit code: 0 when the gateway answered 'O', 1 when it did not, 2 for a command
line that cannot be used.
)";

const char kBalanceHelp[] = R"(Usage: brevio balance [options]

Asks for the account's two balance values (UserCashCheck) and prints them.

  --user ID         the account (default: $BREVIO_USER)
  --code CODE       the account code (default: $BREVIO_USER_CODE)
  --query CODE      the query code: a number from 0 to 255 or one character
                    (default 0)

Exit code: 0 when the gateway answered 'O', 1 when it did not, 2 for a command
line that cannot be used.
)";

namespace {

void PrintValues(std::int32_t value1, std::int32_t value2) {
  std::printf("values: %d %d\n", static_cast<int>(value1), static_cast<int>(value2));
}

}  // namespace

int RunLogin(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options = {
      {"--user", true}, {"--password", true}, {"--help", false}};
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("login", error);
  if (options->Has("--help")) {
    std::fputs(kLoginHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty())
    return UsageError("login", "unexpected " + options->positionals()[0]);
  const std::optional<AccountInput> account =
      ReadAccount(*options, BREVIO_USER_ID_FIELD_MAX, "UserLogin", error);
  if (!account) return UsageError("login", error);
  char text[BREVIO_LOGIN_TEXT_SIZE] = {};
  char no1[BREVIO_LOGIN_NUMBER_SIZE] = {}, no2[BREVIO_LOGIN_NUMBER_SIZE] = {},
       no3[BREVIO_LOGIN_NUMBER_SIZE] = {};
  std::int32_t value1 = 0, value2 = 0;
  const std::int32_t result = UserLogin(account->user_id.c_str(), account->password.c_str(), text,
                                        no1, no2, no3, &value1, &value2);
  const int exit_code =
      ReportResult(ResultLine("UserLogin", ExportFamily::account, result), result);
  // On any other answer the library hands back the password as passed, which is
  // not to be shown.
  if (result == BREVIO_OK) {
    std::printf("text: %s\n", text::Cp949ToUtf8(text).c_str());
    std::printf("number: %s-%s-%s\n", no1, no2, no3);
    PrintValues(value1, value2);
  }
  return exit_code;
}

int RunBalance(const Args& args) {
  std::string error;
  const std::vector<OptionRule> known_options = {
      {"--user", true}, {"--code", true}, {"--query", true}, {"--help", false}};
  const std::optional<Options> options = ParseOptions(args, known_options, error);
  if (!options) return UsageError("balance", error);
  if (options->Has("--help")) {
    std::fputs(kBalanceHelp, stdout);
    return 0;
  }
  if (!options->positionals().empty())
    return UsageError("balance", "unexpected " + options->positionals()[0]);
  const std::optional<AccountInput> account =
      ReadAccount(*options, BREVIO_USER_ID_FIELD_MAX, "UserCashCheck", error);
  if (!account) return UsageError("balance", error);
  int query = 0;
  if (const std::optional<std::string> text = options->Value("--query")) {
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), query);
    const bool number =
        !text->empty() && failure == std::errc() && end == text->data() + text->size();
    if (!number && text->size() == 1) {
      query = static_cast<unsigned char>((*text)[0]);
    } else if (!number || query < 0 || query > 255) {
      return UsageError("balance", "--query takes a number from 0 to 255 or one character");
    }
  }
  std::int32_t value1 = 0, value2 = 0;
  const std::int32_t result =
      UserCashCheck(account->user_id.c_str(), account->user_code.c_str(), query, &value1, &value2);
  const int exit_code =
      ReportResult(ResultLine("UserCashCheck", ExportFamily::account, result), result);
  if (result == BREVIO_OK) PrintValues(value1, value2);
  return exit_code;
}

}  // namespace brevio::cli
