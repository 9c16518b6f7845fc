#include "records/content_scrambler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brevio::records {
namespace {

std::uint8_t Substitute(const ScrambleTable& table, std::string_view text, std::size_t at) {
  const auto byte = at < text.size() ? static_cast<std::uint8_t>(text[at]) : std::uint8_t{0};
  return table[byte];
}

}  // namespace

std::string_view ScrambleContent(std::string_view text, std::size_t length, ScrambleBuffer& out,
                                 const ScrambleTable& table) {
  length = std::min(length, kScrambledMessageLength);
  // The substitutes first, then the rule over the finished bytes: the same result
  // as reading each position's pair as it goes, with fewer table reads.
  const std::size_t present = std::min(text.size(), length);
  const auto* source = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < present; ++i) out[i] = static_cast<char>(table[source[i]]);
  std::memset(out.data() + present, static_cast<char>(table[0]), length - present);
  std::memset(out.data() + length, 0, out.size() - length);
  bool pad = false;
  for (std::size_t i = 0; i < length; i += 2) {
    // The look-ahead may reach one byte past the length; past the text it reads
    // the zero byte, whose substitute is zero, so it never sets the flag there.
    const std::uint8_t next =
        i + 1 < length ? static_cast<std::uint8_t>(out[i + 1]) : Substitute(table, text, i + 1);
    pad = pad || TrailingSpaceRuleFires(static_cast<std::uint8_t>(out[i]), next);
  }
  if (pad) out[length] = ' ';
  return std::string_view(out.data(), std::strlen(out.data()));
}

std::string_view ScrambleMessage(std::string_view message, ScrambleBuffer& out,
                                 const ScrambleTable& table) {
  return ScrambleContent(message, kScrambledMessageLength, out, table);
}

std::string_view ScrambleName(std::string_view name, std::size_t field_width, ScrambleBuffer& out,
                              const ScrambleTable& table) {
  // Past the field's width only the substitutes of its first bytes are kept, and
  // the blank the rule may add lands outside it, so scrambling the first
  // field_width bytes gives the same field.
  const std::string_view scrambled =
      ScrambleContent(name, std::min(name.size(), field_width), out, table);
  return scrambled.substr(0, field_width);
}

}  // namespace brevio::records
