#include "common/code_page.h"

#include <algorithm>

namespace brevio::text {

std::size_t Utf8CharLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

bool IsUtf8Char(std::string_view bytes) {
  if (bytes.empty()) return false;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return bytes.size() == 1;
  const std::size_t length = Utf8CharLength(lead);
  if (length == 1 || bytes.size() != length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
  }
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second < 0xA0;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second < 0x90;
  return true;
}

Cp949Text Unmappable(std::string_view utf8, std::size_t at) {
  Cp949Text result;
  result.at = at;
  const std::string_view rest = utf8.substr(std::min(at, utf8.size()));
  // A converter may refuse the end of the text after taking it in whole.
  const std::size_t length = rest.empty() ? 0 : Utf8CharLength(static_cast<unsigned char>(rest[0]));
  result.unmappable = std::string(rest.substr(0, length));
  result.invalid_utf8 = !IsUtf8Char(result.unmappable);
  return result;
}

}  // namespace brevio::text
