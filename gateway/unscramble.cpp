#include "unscramble.h"

#include <array>
#include <cstdint>

#include "records/content_scrambler.h"
#include "records/scramble_table.h"

namespace brevio::gateway {
namespace {

using records::kScrambleTable;

constexpr std::array<std::uint8_t, 256> Inverse(const std::array<std::uint8_t, 256>& table) {
  std::array<std::uint8_t, 256> inverse{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    inverse[table[byte]] = static_cast<std::uint8_t>(byte);
  }
  return inverse;
}

std::string Substitute(std::string_view scrambled) {
  static const std::array<std::uint8_t, 256> inverse = Inverse(kScrambleTable);
  std::string plain(scrambled.size(), '\0');
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    plain[i] = static_cast<char>(inverse[static_cast<std::uint8_t>(scrambled[i])]);
  }
  return plain;
}

// The trailing-space rule, read on the substitutes themselves.
bool RuleFires(std::string_view scrambled) {
  for (std::size_t i = 0; i + 1 < scrambled.size(); i += 2) {
    if (records::TrailingSpaceRuleFires(static_cast<std::uint8_t>(scrambled[i]),
                                        static_cast<std::uint8_t>(scrambled[i + 1]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UnscrambleMessage(std::string_view scrambled) {
  if (scrambled.size() > records::kScrambledMessageLength) {
    scrambled = scrambled.substr(0, records::kScrambledMessageLength);
  }
  return Substitute(scrambled);
}

std::string UnscrambleName(std::string_view scrambled) {
  if (!scrambled.empty() && scrambled.back() == ' ' &&
      RuleFires(scrambled.substr(0, scrambled.size() - 1))) {
    scrambled.remove_suffix(1);
  }
  return Substitute(scrambled);
}

}  // namespace brevio::gateway
