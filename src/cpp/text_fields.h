// The texts of a call made ready for the records: converted from the client's
// encoding to code page 949, and checked against the capacity of the field each
// goes into. Every value is kept here, NUL-terminated, for the call's length.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "brevio/brevio.hpp"

namespace brevio::cpp {

// How a value longer than its field is cut when cutting is allowed.
enum class Cut {
  characters,  // at a code page 949 character boundary, as the record writer does
  bytes,       // at the byte, as the scrambled fields and list number parts are
};

class FieldTexts {
 public:
  FieldTexts(Encoding encoding, bool cut_long_text)
      : encoding_(encoding), cut_long_text_(cut_long_text) {}

  // The value in code page 949 within limit bytes, or null with the reason kept
  // in failure(). When cutting is allowed a longer value is cut by the rule; a
  // value with a zero byte ends there.
  const char* Take(std::string_view value, const char* field, std::size_t limit,
                   Cut cut = Cut::characters);

  // Where the first failed Take went wrong; accepted when none did.
  const Result& failure() const { return failure_; }
  bool failed() const { return failure_.outcome != Outcome::accepted; }
  // Keeps outcome and detail as the failure, unless an earlier one is kept; null.
  const char* Fail(Outcome outcome, std::string detail);

 private:
  Encoding encoding_;
  bool cut_long_text_;
  std::deque<std::string> kept_;  // a deque keeps earlier values where they are
  Result failure_{Outcome::accepted, std::nullopt, {}};
};

// The code page 949 text in the client's encoding (a reply's text for the caller).
std::string FromCp949(Encoding encoding, std::string_view cp949);

}  // namespace brevio::cpp
