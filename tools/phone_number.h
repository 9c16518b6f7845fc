// Telephone numbers as people write them (010-1234-5678, 01012345678, 02 555 0101)
// in the three parts of up to four characters each that the gateway takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevio::cli {

struct PhoneNumber {
  std::string part1, part2, part3;
  std::string text() const { return part1 + "-" + part2 + "-" + part3; }
};

// The number split as brevio::PhoneNumber splits a whole number; nothing for an
// empty text or one that does not split.
std::optional<PhoneNumber> ParsePhoneNumber(std::string_view text);

}  // namespace brevio::cli
