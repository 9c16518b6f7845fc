// The times a client gives a message (send_after, reserve_at): RFC 3339 date and
// time with a zone, "2026-12-26T09:30:00Z" or "2026-12-26T18:30:00+09:00".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevio::agent::api {

// The time in UTC as "YYYY-MM-DDTHH:MM:SSZ" (fractions of a second dropped), or
// nothing with the reason in why.
std::optional<std::string> ReadMessageTime(std::string_view text, std::string& why);

// The reservation fields a time read above fills: "YYYYMMDD" and "HHMMSS".
struct ReserveFields {
  std::string date;
  std::string time;
};
ReserveFields GatewayReservation(std::string_view utc);

}  // namespace brevio::agent::api
