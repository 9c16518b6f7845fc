#include "outcome.h"

#include <charconv>

namespace brevio::gateway {

std::optional<Outcome> ParseOutcome(std::string_view text) {
  Outcome outcome;
  if (text == "close") {
    outcome.fault = Fault::close;
  } else if (text == "silence") {
    outcome.fault = Fault::silence;
  } else if (text.size() == 1) {
    outcome.status = static_cast<std::uint8_t>(text[0]);
  } else if (text.size() == 4 && (text.starts_with("0x") || text.starts_with("0X"))) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + 4, value, 16);
    if (error != std::errc() || end != text.data() + 4) return std::nullopt;
    outcome.status = static_cast<std::uint8_t>(value);
  } else {
    return std::nullopt;
  }
  return outcome;
}

std::string OutcomeName(const Outcome& outcome) {
  if (outcome.fault == Fault::close) return "close";
  if (outcome.fault == Fault::silence) return "silence";
  if (outcome.status > 0x20 && outcome.status < 0x7F) {
    return std::string(1, static_cast<char>(outcome.status));
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[outcome.status >> 4] + kDigits[outcome.status & 15];
}

}  // namespace brevio::gateway
