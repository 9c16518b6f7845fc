// The byte substitution that "QX" records and the scrambled short form apply to the
// message and the recipient's name. The client only ever scrambles; the gateway
// undoes it with the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/scramble_table.h"
#include "records/wire_facts.h"

namespace brevio::records {

// How many bytes of a message are scrambled and sent.
inline constexpr std::size_t kScrambledMessageLength = limits::secret_message;

// Room for the longest scrambled message: 80 substitutes, the blank of the
// trailing-space rule and a zero byte.
using ScrambleBuffer = std::array<char, kScrambledMessageLength + 2>;

// The trailing-space rule on the substitutes of an even position and the byte
// after it: the first below 0x80, the second above 0x80.
constexpr bool TrailingSpaceRuleFires(std::uint8_t even_substitute, std::uint8_t next_substitute) {
  return even_substitute < 0x80 && next_substitute > 0x80;
}

// Substitutes the first length bytes of text (bytes past its end count as zero;
// length is at most 80) into out. The trailing-space rule: when an even position's
// substitute is below 0x80 and the next source byte's substitute is above 0x80, one
// blank follows the processed length. Returns the result up to its first zero byte.
std::string_view ScrambleContent(std::string_view text, std::size_t length, ScrambleBuffer& out,
                                 const ScrambleTable& table = kScrambleTable);

// A message scrambled over exactly 80 bytes: at most 81 bytes.
std::string_view ScrambleMessage(std::string_view message, ScrambleBuffer& out,
                                 const ScrambleTable& table = kScrambleTable);

// A name scrambled over its own length and cut to a field of field_width bytes.
std::string_view ScrambleName(std::string_view name, std::size_t field_width, ScrambleBuffer& out,
                              const ScrambleTable& table = kScrambleTable);

}  // namespace brevio::records
