#include "phone_number.h"

#include <algorithm>
#include <vector>

#include "brevio.h"

namespace brevio::cli {
namespace {

constexpr std::size_t kPartLimit = BREVIO_NUMBER_PART_MAX;

bool IsSeparator(char c) { return c == '-' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<PhoneNumber> ParsePhoneNumber(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), IsSeparator)) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !IsSeparator(text[i])) {
        current += text[i];
      } else if (!current.empty()) {
        parts.push_back(current);
        current.clear();
      }
    }
    if (parts.size() != 3) return std::nullopt;
    for (const std::string& part : parts) {
      if (part.size() > kPartLimit) return std::nullopt;
    }
    return PhoneNumber{parts[0], parts[1], parts[2]};
  }
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  const std::size_t area = text.starts_with("02") ? 2 : 3;
  if (text.size() < area + 7 || text.size() > area + 8) return std::nullopt;
  const std::size_t middle = text.size() - area - 4;
  return PhoneNumber{std::string(text.substr(0, area)), std::string(text.substr(area, middle)),
                     std::string(text.substr(area + middle))};
}

}  // namespace brevio::cli
