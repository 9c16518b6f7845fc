/*
 * Turns parsed options into checked values that the sending commands share, and turns outcomes
 * into printed text and exit codes. The option lists are joined and given to the parser first; the
 * readers then work on the Options it returns. A reader that meets bad input fills error and
 * returns nullopt, and the commands pass that text to UsageError for exit code 2.
 */
#include "send_input.h"

#include <cstdio>

#include "terminal.h"

namespace brevio::cli {
namespace {

// An empty text passes, so the callers test the length as well.
bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Needs digits and no more of them than an int can hold; the callers pass slices of two or four
// that AllDigits has checked.
int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

bool IsDate(std::string_view text) {
  if (text.size() != 8 || !AllDigits(text)) return false;
  const int year = Number(text.substr(0, 4));
  const int month = Number(text.substr(4, 2));
  const int day = Number(text.substr(6, 2));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // For 20240229 February gets 28 + 1 days and the date passes; 20230229 fails as 29 > 28, and so
  // does 19000229, since 1900 divides by 100 but not by 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsTimeOfDay(std::string_view text) {
  if ((text.size() != 4 && text.size() != 6) || !AllDigits(text)) return false;
  // The seconds are read just for six digits: 2359 and 235959 pass, 2400 and 235960 do not.
  return Number(text.substr(0, 2)) < 24 && Number(text.substr(2, 2)) < 60 &&
         (text.size() == 4 || Number(text.substr(4, 2)) < 60);
}

std::vector<OptionRule> AccountOptions() {
  return {{"--user", true}, {"--password", true}, {"--code", true}, {"--extra", true}};
}

std::vector<OptionRule> SendOptions() {
  return {
      {"--from", true}, {"--reserve", true}, {"--at", true}, {"--member", true}, {"--help", false}};
}

std::vector<OptionRule> Joined(std::vector<OptionRule> first,
                               const std::vector<OptionRule>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::optional<AccountInput> ReadAccount(const Options& options, std::string& error,
                                        bool password_required) {
  // Refused before any other input is read, even when BREVIO_PASSWORD is set as well.
  if (options.Has("--password")) {
    error = std::string(kPasswordNotOnTheCommandLine);
    return std::nullopt;
  }
  // An unset BREVIO_PASSWORD becomes an empty password here, so unset and empty are treated alike
  // below.
  AccountInput account{
      ReadText(options, "--user", "BREVIO_USER"), EnvironmentText("BREVIO_PASSWORD").value_or(""),
      ReadText(options, "--code", "BREVIO_USER_CODE"), ReadText(options, "--extra")};
  if (account.user_id.empty()) {
    error = "no user id: give --user or set BREVIO_USER";
    return std::nullopt;
  }
  if (password_required && account.password.empty()) {
    error = "no password: set BREVIO_PASSWORD";
    return std::nullopt;
  }
  return account;
}

std::optional<Reservation> ReadReservation(const Options& options, std::string& error) {
  Reservation reservation;
  if (!options.Has("--reserve")) {
    // Without this test a lone --at would be dropped silently, because the default reservation is
    // returned without reading the time.
    if (options.Has("--at")) {
      error = "--at needs --reserve DATE";
      return std::nullopt;
    }
    return reservation;
  }
  std::string date = ReadText(options, "--reserve");
  if (date.empty()) {
    error = "--reserve needs a date (YYYYMMDD)";
    return std::nullopt;
  }
  if (!IsDate(date)) {
    error = "--reserve: '" + date + "' is not a date (YYYYMMDD)";
    return std::nullopt;
  }
  std::string time = ReadText(options, "--at");
  // An empty time is let through, so a reservation may consist of a date alone.
  if (!time.empty() && !IsTimeOfDay(time)) {
    error = "--at: '" + time + "' is not a time of day (HHMM or HHMMSS)";
    return std::nullopt;
  }
  reservation.date = std::move(date);
  reservation.time = std::move(time);
  return reservation;
}

bool RefusedInput(const Result& result) {
  return result.outcome == Outcome::invalid_text || result.outcome == Outcome::text_too_long;
}

int UsageError(const char* command, const std::string& error) {
  std::fprintf(stderr, "brevio %s: %s\nTry 'brevio %s --help'.\n", command, error.c_str(), command);
  return 2;
}

int ReportResult(const std::string& line, std::int32_t result) {
  std::printf("%s\n", line.c_str());
  return result == 1 ? 0 : 1;
}

}  // namespace brevio::cli
