/*
 * Lets the library split a typed number and copies its three parts, which come as views, into
 * strings that the caller owns.
 */
#include "phone_number.h"

#include "brevio/brevio.hpp"

namespace brevio::cli {

std::optional<PhoneNumber> ParsePhoneNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const brevio::PhoneNumber number(text);
  const std::optional<std::array<std::string_view, 3>> parts = number.parts();
  if (!parts) return std::nullopt;
  return PhoneNumber{std::string((*parts)[0]), std::string((*parts)[1]), std::string((*parts)[2])};
}

}  // namespace brevio::cli
