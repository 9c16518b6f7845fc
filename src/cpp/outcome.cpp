// The words of the outcomes, and the error category that carries them.
#include <string>

#include "brevio/brevio.hpp"

namespace brevio {
namespace {

const char* Words(Outcome outcome) {
  switch (outcome) {
    case Outcome::accepted:
      return "the gateway accepted it";
    case Outcome::refused:
      return "the gateway refused it (status 'X')";
    case Outcome::other_status:
      return "the gateway answered with another status";
    case Outcome::bad_destination:
      return "a destination number part is empty or begins with a blank";
    case Outcome::invalid_text:
      return "a text cannot be written in code page 949";
    case Outcome::text_too_long:
      return "a text is longer than its field";
    case Outcome::bad_setting:
      return "a setting cannot be used";
    case Outcome::lookup_failed:
      return "the gateway host or the protocol \"tcp\" could not be looked up";
    case Outcome::connect_failed:
      return "no gateway host could be connected";
    case Outcome::send_failed:
      return "the request was not sent whole";
    case Outcome::receive_failed:
      return "the reply did not arrive whole, or not in time";
    case Outcome::socket_library:
      return "the socket library could not be started or is not version 2.2";
    case Outcome::list_not_opened:
      return "the list file cannot be opened";
    case Outcome::not_attempted:
      return "not sent";
  }
  return "an outcome the library does not know";
}

class OutcomeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "brevio"; }
  std::string message(int value) const override { return Words(static_cast<Outcome>(value)); }
};

}  // namespace

const std::error_category& outcome_category() noexcept {
  static const OutcomeCategory category;
  return category;
}

std::error_code make_error_code(Outcome outcome) noexcept {
  return {static_cast<int>(outcome), outcome_category()};
}

std::string Result::text() const {
  std::string words = Words(outcome);
  if (outcome == Outcome::other_status && status) {
    static constexpr char kDigits[] = "0123456789abcdef";
    words += " (0x";
    words += kDigits[*status >> 4];
    words += kDigits[*status & 15];
    words += ")";
  }
  if (!detail.empty()) words += ": " + detail;
  return words;
}

}  // namespace brevio
