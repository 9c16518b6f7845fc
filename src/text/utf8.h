// The one reading of UTF-8 in Brevio: which bytes begin a character, how long it
// is, and which bytes may follow. Well-formed means what RFC 3629 allows: no
// overlong forms (0xC0, 0xC1, 0xE0 0x80..0x9F, 0xF0 0x80..0x8F), no surrogates
// (0xED 0xA0..0xBF), nothing past U+10FFFF (0xF4 0x90..0xBF, 0xF5..0xFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace brevio::text {

// The length of the character that lead begins: 1 to 4, or 0 for a byte that no
// well-formed character begins with (a continuation byte, 0xC0, 0xC1, 0xF5..0xFF).
constexpr std::size_t Utf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may stand at position index (1 to 3) of a character that begins
// with lead: a continuation byte, in a narrower range right after 0xE0, 0xED,
// 0xF0 and 0xF4.
constexpr bool Utf8Follows(unsigned char lead, std::size_t index, unsigned char byte) {
  if ((byte & 0xC0) != 0x80) return false;
  if (index != 1) return true;
  if (lead == 0xE0) return byte >= 0xA0;
  if (lead == 0xED) return byte < 0xA0;
  if (lead == 0xF0) return byte >= 0x90;
  if (lead == 0xF4) return byte < 0x90;
  return true;
}

// The length of the well-formed character at the start of bytes; 0 when bytes
// is empty or does not begin with one (ill-formed, or cut short).
std::size_t Utf8CharAt(std::string_view bytes);

// Whether bytes are exactly one well-formed character.
bool IsUtf8Char(std::string_view bytes);

// Whether all of bytes is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The bytes at the end of text that begin a well-formed character but stop
// before its end, as a cut inside a character leaves them: 0 to 3.
std::size_t Utf8CutTail(std::string_view text);

}  // namespace brevio::text
