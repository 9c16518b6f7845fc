#include "text_fields.h"

#include <algorithm>
#include <cstring>

#include "records/field.h"
#include "text/code_page.h"

namespace brevio::cpp {
namespace {

// How a character is named in a detail: in the client's encoding, in quotes.
std::string Shown(Encoding encoding, std::string_view cp949) {
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
  std::string shown(1, '"');
  shown += FromCp949(encoding, cp949);
  shown += '"';
  return shown;
}

// A password's characters are never shown, not even the one that is wrong.
bool IsSecret(const char* field) { return std::string_view(field) == "password"; }

std::size_t CutLength(std::string_view value, std::size_t limit, Cut cut) {
  return cut == Cut::characters ? records::Cp949Cut(value, limit) : std::min(value.size(), limit);
}

}  // namespace

std::string FromCp949(Encoding encoding, std::string_view cp949) {
  return encoding == Encoding::utf8 ? text::Cp949ToUtf8(cp949) : std::string(cp949);
}

const char* FieldTexts::Keep(std::string_view bytes) {
  if (bytes.size() < kRoom - used_) {
    char* const at = room_ + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\0';
    used_ += bytes.size() + 1;
    return at;
  }
  return kept_.emplace_back(bytes).c_str();
}

const char* FieldTexts::Fail(Outcome outcome, std::string detail) {
  if (!failed()) failure_ = Result{outcome, std::nullopt, std::move(detail)};
  return nullptr;
}

const char* FieldTexts::Take(std::string_view value, const char* field, std::size_t limit,
                             Cut cut) {
  if (value.empty()) return "";  // fits any field, in any encoding
  // Built only for a failure: a value that fits costs no allocation for it.
  const auto at_most = [limit] {
    return std::string(" (at most ") + std::to_string(limit) + " bytes)";
  };
  if (const std::size_t zero = value.find('\0'); zero != std::string_view::npos) {
    if (!cut_long_text_) {
      return Fail(Outcome::invalid_text, std::string(field) +
                                             std::string(" holds a zero byte at byte ") +
                                             std::to_string(zero + 1) + at_most());
    }
    value = value.substr(0, zero);
  }
  // Code page 949 is taken as it is; UTF-8 is converted into converted.
  std::string_view bytes = value;
  std::string converted_bytes;
  if (encoding_ == Encoding::utf8) {
    text::Cp949Text converted = text::Utf8ToCp949(value);
    if (!converted.ok) {
      if (converted.invalid_utf8) {
        return Fail(Outcome::invalid_text, std::string(field) +
                                               std::string(" is not UTF-8 text (at byte ") +
                                               std::to_string(converted.at + 1) + ")" + at_most());
      }
      if (IsSecret(field)) {
        return Fail(
            Outcome::invalid_text,
            std::string(field) + " holds a character that code page 949 cannot hold" + at_most());
      }
      return Fail(Outcome::invalid_text, std::string(field) + " holds \"" + converted.unmappable +
                                             std::string("\" at byte ") +
                                             std::to_string(converted.at + 1) +
                                             ", which code page 949 cannot hold" + at_most());
    }
    converted_bytes = std::move(converted.bytes);
    bytes = converted_bytes;
  }
  if (bytes.size() > limit) {
    const std::size_t fits = CutLength(bytes, limit, cut);
    if (!cut_long_text_ && IsSecret(field)) {
      return Fail(Outcome::text_too_long, std::string(field) + std::string(" has more than ") +
                                              std::to_string(limit) + " bytes in code page 949");
    }
    if (!cut_long_text_) {
      // The first character that does not fit, as the record writer counts them.
      // A value cut to one byte keeps nothing of a pair: the rest begins with a lead byte.
      const std::string_view rest = bytes.substr(fits);
      const std::size_t length = rest.size() > 1 && records::Cp949Cut(rest, 1) == 0 ? 2 : 1;
      return Fail(Outcome::text_too_long,
                  std::string(field) + std::string(" has ") + std::to_string(bytes.size()) +
                      std::string(" bytes in code page 949, more than its limit of ") +
                      std::to_string(limit) + "; " + Shown(encoding_, rest.substr(0, length)) +
                      std::string(" at byte ") + std::to_string(fits + 1) +
                      " is the first that does not fit");
    }
    bytes = bytes.substr(0, fits);
  }
  return Keep(bytes);
}

}  // namespace brevio::cpp
