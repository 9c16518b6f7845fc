// The texts of a call made ready for the records: converted from the client's
// encoding to code page 949, and checked against the capacity of the field each
// goes into. Every value is kept here, NUL-terminated, for the call's length:
// end to end in room of its own while they fit (a message's fields do), beyond
// it each in a string of its own.
#pragma once

#include <cstddef>
#include <list>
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
  // The values taken point into this object.
  FieldTexts(const FieldTexts&) = delete;
  FieldTexts& operator=(const FieldTexts&) = delete;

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
  // A NUL-terminated copy of bytes that stays where it is.
  const char* Keep(std::string_view bytes);

  // Room for the values of one record with a message of up to a few hundred bytes.
  static constexpr std::size_t kRoom = 1024;

  Encoding encoding_;
  bool cut_long_text_;
  std::size_t used_ = 0;
  char room_[kRoom];             // NOLINT: filled only as far as used_
  std::list<std::string> kept_;  // keeps earlier values where they are, allocating only when used
  Result failure_{Outcome::accepted, std::nullopt, {}};
};

// The code page 949 text in the client's encoding (a reply's text for the caller).
std::string FromCp949(Encoding encoding, std::string_view cp949);

}  // namespace brevio::cpp
