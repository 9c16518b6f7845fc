/*
 * Checks the times a client writes, in two stages: first the shape, digit by digit at fixed
 * positions, then whether that day and clock time exist, each with its own reason. A time with a
 * zone is converted to UTC and written in one form. A reservation carries no zone, so it is only
 * checked and can then be split by position.
 */
#include "message_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace brevio::agent::api {
namespace {

// Callers ask for at most 4 digits, so value cannot overflow. After false it may hold a partial
// number.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadMessageTime(std::string_view text, std::string& why) {
  // Set in advance so that each return for a wrong shape carries it; a date that does not exist
  // replaces it, and success clears it.
  why = "must be a date and time with a zone, such as 2026-12-26T09:30:00Z";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Digits checks its own bounds but the separators are indexed directly, so the length test must
  // come before text[4]. 19 is the length up to the seconds.
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) || text[13] != ':' ||
      !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    // The fraction is skipped, not rounded: 09:30:59.9 stays 09:30:59. A dot with no digit after
    // it is refused.
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  int offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int zone_hour = 0, zone_minute = 0;
    // at still stands on the sign: hours at +1, the colon at +3, minutes at +4, six characters in
    // all.
    if (!Digits(text, at + 1, 2, zone_hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, zone_minute) || zone_hour > 23 || zone_minute > 59) {
      return std::nullopt;
    }
    offset_minutes = (zone_hour * 60 + zone_minute) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Checked before the conversion, which would turn 30 February into a day in March. A leap
  // second, written as 60, is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    why = "is not a date and time that exists";
    return std::nullopt;
  }
  // The offset is subtracted: 18:30+09:00 gives 18 hours and 30 - 540 minutes, which is 09:30 UTC.
  // The date may change too: 00:30+09:00 falls on the day before.
  const sys_seconds utc =
      sys_days(date) + hours(hour) + minutes(minute - offset_minutes) + seconds(second);
  // floor goes to the earlier midnight even before 1970, where truncation would leave a negative
  // clock time.
  const sys_days utc_day = floor<days>(utc);
  const year_month_day utc_date(utc_day);
  const hh_mm_ss clock(utc - utc_day);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(utc_date.year()), static_cast<unsigned>(utc_date.month()),
                static_cast<unsigned>(utc_date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  why.clear();
  return std::string(out);
}

bool ReadReservation(std::string_view text, std::string& why) {
  why = "must be the gateway's reservation, YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length decides which parts are read; those left out stay 0 and pass the range test below.
  if ((text.size() != 8 && text.size() != 12 && text.size() != 14) || !Digits(text, 0, 4, year) ||
      !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) ||
      (text.size() > 8 && (!Digits(text, 8, 2, hour) || !Digits(text, 10, 2, minute))) ||
      (text.size() > 12 && !Digits(text, 12, 2, second))) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    why = "is not a date and time that exists";
    return false;
  }
  why.clear();
  return true;
}

// Both fields are views into the caller's text, which must outlive them. "202612260930" gives
// "20261226" and "0930"; 8 digits leave time empty. The minimum keeps substr from throwing on a
// shorter text.
ReserveFields GatewayReservation(std::string_view reservation) {
  const std::size_t date = std::min<std::size_t>(8, reservation.size());
  return {reservation.substr(0, date), reservation.substr(date)};
}

}  // namespace brevio::agent::api
