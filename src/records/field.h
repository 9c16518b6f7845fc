// Record fields and the one writer and reader that every record goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/byte_order.h"

namespace brevio::records {

// A text field: its bytes hold the value, then zero bytes to its end. Capacity is
// the longest value it carries: the width, or one less where the value must keep
// a terminating zero inside the field.
struct TextField {
  std::size_t offset;
  std::size_t width;
  std::size_t capacity;
};

struct IntField {
  std::size_t offset;
};

// The length of the longest prefix of value within capacity that does not end in
// the lead byte of a code page 949 pair (0x81 to 0xFE, counted pair by pair from
// the start). A value within capacity keeps its full length.
std::size_t Cp949Cut(std::string_view value, std::size_t capacity);

// Writes value into the field, cut to the field's capacity at a character boundary;
// the rest of the field is left as it is (zero in a fresh record).
void WriteText(std::span<std::uint8_t> record, const TextField& field, std::string_view value);

// Writes value's bytes as they are, cut to the field's capacity with no regard to
// characters: for scrambled text, whose bytes are no longer characters.
void WriteBytes(std::span<std::uint8_t> record, const TextField& field, std::string_view value);

// The field's text: up to its first zero byte, never beyond its end.
std::string_view ReadText(std::span<const std::uint8_t> record, const TextField& field);

inline void WriteInt(std::span<std::uint8_t> record, const IntField& field, std::int32_t value) {
  store_le32(record.data() + field.offset, value);
}

inline std::int32_t ReadInt(std::span<const std::uint8_t> record, const IntField& field) {
  return load_le32(record.data() + field.offset);
}

}  // namespace brevio::records
