// The records as the send operations see them: the 328-byte GatewayRecord, the
// 200-byte ShortRecord, and the values a message request is built from.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/record_layout.h"

namespace brevio::records {

using GatewayRecord = std::array<std::uint8_t, kGatewayRecordSize>;
using ShortRecord = std::array<std::uint8_t, kShortRecordSize>;

// A telephone number in its three parts of up to four characters each.
struct NumberParts {
  const char* first = "";
  const char* second = "";
  const char* third = "";
};

struct Account {
  const char* user_id = "";
  const char* password = "";
  const char* user_code = "";
  const char* user_extra = "";
};

// What a message request carries. Every text is NUL-terminated and never null.
struct MessageFields {
  Account account;
  NumberParts dest;
  NumberParts sender;
  const char* dest_name = "";
  const char* message = "";
  const char* reserve_date = "";
  const char* reserve_time = "";
  std::int32_t member_no = 0;
};

// The request's status byte: 0 to send at once, when reserve_date begins with
// "00000000"; otherwise 'R', a reservation.
inline std::uint8_t ReservationStatus(std::string_view reserve_date) {
  return reserve_date.starts_with("00000000") ? std::uint8_t{0} : std::uint8_t{'R'};
}

inline std::uint8_t StatusOf(const GatewayRecord& record) { return record[common::status]; }

// reply_value1 and reply_value2: what a reply or a closing record hands back.
struct ReplyValues {
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};

inline ReplyValues ReadReplyValues(std::span<const std::uint8_t> record) {
  return {ReadInt(record, common::reply_value1), ReadInt(record, common::reply_value2)};
}

inline void WriteReplyValues(std::span<std::uint8_t> record, ReplyValues values) {
  WriteInt(record, common::reply_value1, values.value1);
  WriteInt(record, common::reply_value2, values.value2);
}

}  // namespace brevio::records
