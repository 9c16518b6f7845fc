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

// Three parts separated by '-' or blanks, each of 1 to 4 characters; or the digits
// alone, split as Korean numbers are: an area code of 2 digits for Seoul (02) and 3
// otherwise, then 3 or 4 digits and the last 4.
std::optional<PhoneNumber> ParsePhoneNumber(std::string_view text);

}  // namespace brevio::cli
