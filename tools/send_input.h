// The inputs the commands share: the account, the reservation, and the option
// lists they are read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevio/brevio.hpp"
#include "common/options.h"
#include "text_input.h"

namespace brevio::cli {

// --user, --code and --extra, with BREVIO_USER and BREVIO_USER_CODE read when the
// option is not given; the password only from BREVIO_PASSWORD. --password is
// known so that it is refused with kPasswordNotOnTheCommandLine: other users of
// the machine would read it in the process list.
std::vector<OptionRule> AccountOptions();
inline constexpr std::string_view kPasswordNotOnTheCommandLine =
    "the password is not taken from the command line, where other users can see it: set "
    "BREVIO_PASSWORD";
// --from, --reserve, --at and --member: what every sending command knows.
std::vector<OptionRule> SendOptions();
std::vector<OptionRule> Joined(std::vector<OptionRule> first,
                               const std::vector<OptionRule>& second);

struct AccountInput {
  std::string user_id, password, user_code, user_extra;
};

// The password is required unless password_required is false (the balance query
// sends none).
std::optional<AccountInput> ReadAccount(const Options& options, std::string& error,
                                        bool password_required = true);

struct Reservation {
  std::string date = "00000000";  // send at once
  std::string time;
};

// A real calendar date written YYYYMMDD; a time of day written HHMM or HHMMSS.
bool IsDate(std::string_view text);
bool IsTimeOfDay(std::string_view text);

// --reserve DATE and --at TIME; --at needs --reserve, and both must be real.
std::optional<Reservation> ReadReservation(const Options& options, std::string& error);

// Prints "brevio COMMAND: error" and a pointer to the help; returns the exit code 2.
int UsageError(const char* command, const std::string& error);

// Whether the library refused the call's own texts (one that code page 949 cannot
// hold, or one longer than its field) before anything was exchanged.
bool RefusedInput(const Result& result);

// Prints the line and returns the exit code: 0 when result is 1, else 1.
int ReportResult(const std::string& line, std::int32_t result);

}  // namespace brevio::cli
