// The times a client gives a message: send_after as an RFC 3339 date and time with
// a zone ("2026-12-26T09:30:00Z", "2026-12-26T18:30:00+09:00"); reserve_at as the
// outbox column keeps it, the gateway's own reservation text YYYYMMDD[HHMM[SS]].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevio::agent::api {

// The time in UTC as "YYYY-MM-DDTHH:MM:SSZ" (fractions of a second dropped), or
// nothing with the reason in why.
std::optional<std::string> ReadMessageTime(std::string_view text, std::string& why);

// Whether text is a reservation: 8, 12 or 14 digits of a date and time that exist;
// else the reason in why.
bool ReadReservation(std::string_view text, std::string& why);

// The record fields a reservation fills: the date's 8 digits, then the rest.
struct ReserveFields {
  std::string_view date;
  std::string_view time;
};
ReserveFields GatewayReservation(std::string_view reservation);

}  // namespace brevio::agent::api
