// Telephone numbers as people write them, split into the three parts of up to
// four characters that the gateway takes.
#include <algorithm>

#include "brevio/brevio.hpp"

namespace brevio {
namespace {

constexpr std::size_t kPartLimit = 4;

bool IsSeparator(char c) { return c == '-' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Three parts separated by '-' or blanks, each of 1 to 4 characters; or the digits
// alone, split as Korean numbers are: an area code of 2 digits for Seoul (02) and 3
// otherwise, then 3 or 4 digits and the last 4.
std::optional<std::array<std::string_view, 3>> Split(std::string_view text) {
  std::array<std::string_view, 3> parts;
  if (std::any_of(text.begin(), text.end(), IsSeparator)) {
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !IsSeparator(text[i])) continue;
      if (i > start) {
        if (count == parts.size() || i - start > kPartLimit) return std::nullopt;
        parts[count++] = text.substr(start, i - start);
      }
      start = i + 1;
    }
    if (count != parts.size()) return std::nullopt;
    return parts;
  }
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  const std::size_t area = text.starts_with("02") ? 2 : 3;
  if (text.size() < area + 7 || text.size() > area + 8) return std::nullopt;
  const std::size_t middle = text.size() - area - kPartLimit;
  return std::array<std::string_view, 3>{text.substr(0, area), text.substr(area, middle),
                                         text.substr(area + middle)};
}

}  // namespace

PhoneNumber::PhoneNumber(std::string_view first, std::string_view second, std::string_view third)
    : second_at_(first.size()), third_at_(first.size() + second.size()) {
  text_.reserve(third_at_ + third.size());
  text_.append(first).append(second).append(third);
}

std::optional<std::array<std::string_view, 3>> PhoneNumber::parts() const& {
  const std::string_view text = text_;
  if (!is_whole_) {
    return std::array<std::string_view, 3>{text.substr(0, second_at_),
                                           text.substr(second_at_, third_at_ - second_at_),
                                           text.substr(third_at_)};
  }
  if (text.empty()) return std::array<std::string_view, 3>{};
  return Split(text);
}

}  // namespace brevio
