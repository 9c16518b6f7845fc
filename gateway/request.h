// A request as the gateway reads it: which record it is, told by its first two
// bytes, and its fields in their own bytes (code page 949), scrambled content
// already undone. The password is not part of it: only the account check reads
// it, straight from the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/wire_facts.h"

namespace brevio::gateway {

using RequestKind = records::RecordKind;

// The record kind that begins with these two bytes; short_form for any others.
RequestKind KindOf(std::uint8_t first, std::uint8_t second);
// "UC", "bC", ..., or "short".
std::string_view KindName(RequestKind kind);
// The size of the record of that kind.
std::size_t RecordSize(RequestKind kind);

struct Request {
  RequestKind kind = RequestKind::short_form;
  bool scrambled = false;  // "QX", or the scrambled short form
  std::string user_id, user_code, user_extra;
  std::string dest_no1, dest_no2, dest_no3;
  std::string sender_no1, sender_no2, sender_no3;
  std::string dest_name, message, url;
  std::string reserve_date, reserve_time;
  bool reservation = false;
  std::int32_t member_no = 0;
  // The full form of a held send ("UC", or "QX" with aux_text) opens a sequence;
  // its aux_text gives the count, when it reads as a number.
  bool opens_sequence = false;
  std::optional<std::int32_t> seq_count;
  std::uint8_t query_code = 0;  // "JC"

  bool is_message() const { return kind != RequestKind::cash && kind != RequestKind::login; }
  // Answered once, then the connection is closed: every record but those of a
  // held connection's sequences.
  bool one_shot() const { return kind != RequestKind::short_form && !opens_sequence; }
  // The recipient's number, its three parts joined by '-'; empty when all are.
  std::string dest() const;
  std::string sender() const;
};

// record holds RecordSize(KindOf(record[0], record[1])) bytes.
Request ReadRequest(std::span<const std::uint8_t> record);

// The password field of a 328-byte record. Compared, never stored or shown.
std::string_view PasswordOf(std::span<const std::uint8_t> record);

// A copy of the record whose password bytes are zero, fit to be shown.
std::vector<std::uint8_t> WithoutPassword(std::span<const std::uint8_t> record);

}  // namespace brevio::gateway
