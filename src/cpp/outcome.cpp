// The words of the outcomes, and the error category that carries them.
#include <string>

#include "brevio.h"
#include "brevio/brevio.hpp"
#include "transport/result_text.h"

namespace brevio {
namespace {

// The words of the result codes where an outcome stands for one (in the words of
// the export family that gives it that meaning), and words of their own for the
// outcomes that no C export has.
std::string Words(Outcome outcome) {
  switch (outcome) {
    case Outcome::accepted:
      return ResultMeaning(ExportFamily::unit, BREVIO_OK);
    case Outcome::refused:
      return ResultMeaning(ExportFamily::unit, BREVIO_REFUSED);
    case Outcome::other_status:
      return "the gateway answered with another status";
    case Outcome::bad_destination:
      return ResultMeaning(ExportFamily::unit, BREVIO_BAD_DESTINATION);
    case Outcome::invalid_text:
      return "a text cannot be written in code page 949";
    case Outcome::text_too_long:
      return "a text is longer than its field";
    case Outcome::bad_setting:
      return "a setting cannot be used";
    case Outcome::lookup_failed:
      return ResultMeaning(ExportFamily::direct, BREVIO_LOOKUP_FAILED);
    case Outcome::connect_failed:
      return ResultMeaning(ExportFamily::direct, BREVIO_CONNECT_FAILED);
    case Outcome::send_failed:
      return ResultMeaning(ExportFamily::unit, BREVIO_SEND_INCOMPLETE);
    case Outcome::receive_failed:
      return ResultMeaning(ExportFamily::unit, BREVIO_RECEIVE_INCOMPLETE);
    case Outcome::socket_library:
      return ResultMeaning(ExportFamily::direct, BREVIO_DIRECT_STARTUP_FAILED) +
             ", or is not version 2.2";
    case Outcome::list_not_opened:
      return ResultMeaning(ExportFamily::list, BREVIO_DIRECT_BAD_INPUT);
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
