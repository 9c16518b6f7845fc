/*
 * Checks UTF-8 one character at a time: the lead byte gives the length, and each later byte is
 * tested against that lead and its position. The whole-text check repeats this step until nothing
 * is left or a character fails.
 */
#include "text/utf8.h"

namespace brevio::text {

std::size_t Utf8CharAt(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = Utf8LeadLength(lead);
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!Utf8Follows(lead, i, static_cast<unsigned char>(bytes[i]))) return 0;
  }
  return length;
}

bool IsUtf8Char(std::string_view bytes) {
  return !bytes.empty() && Utf8CharAt(bytes) == bytes.size();
}

bool IsUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8CharAt(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// Returns how many bytes at the end begin a character that is still incomplete, or 0. For 61 E2 82
// the walk back skips 82, finds E2 needing three bytes with two present, and returns 2.
std::size_t Utf8CutTail(std::string_view text) {
  // A character is at most 4 bytes long, so its lead is among the last 3.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::string_view tail = text.substr(text.size() - back);
    const auto lead = static_cast<unsigned char>(tail[0]);
    if ((lead & 0xC0) == 0x80) continue;
    const std::size_t length = Utf8LeadLength(lead);
    // Also taken for a byte that is no lead, whose length is 0: invalid bytes are not reported as
    // a cut.
    if (length <= back) return 0;
    for (std::size_t i = 1; i < back; ++i) {
      if (!Utf8Follows(lead, i, static_cast<unsigned char>(tail[i]))) return 0;
    }
    return back;
  }
  return 0;
}

}  // namespace brevio::text
