/*
 * Sorts one line of a recipient list into blank, unwritable, malformed or entry, with a detail
 * text for the middle two. The line is first cut into a name and three number parts; the checks
 * then run in a fixed order and the first that fails decides the result.
 */
#include <algorithm>

#include "brevio/brevio.hpp"
#include "send/list_file_reader.h"
#include "text/code_page.h"

namespace brevio {

ListLine CheckListLine(std::string_view line, Encoding encoding) {
  std::size_t at = 0;
  std::string_view tokens[4];
  for (std::string_view& token : tokens) {
    while (at < line.size() && send::IsListSpace(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !send::IsListSpace(line[at])) ++at;
    token = line.substr(start, at - start);
    if (token.empty()) {
      // Only a missing first token means blank; a later gap leaves the remaining tokens empty for
      // the check below.
      if (&token == &tokens[0]) return {ListLine::Shape::blank, {}};
      break;
    }
  }
  // Tested before the shape, so a short line with unconvertible text is reported as unwritable.
  if (encoding == Encoding::utf8) {
    const text::Cp949Text converted = text::Utf8ToCp949(line);
    if (!converted.ok) {
      return {ListLine::Shape::unwritable,
              converted.invalid_utf8
                  ? std::string("not UTF-8 text")
                  : "\"" + converted.unmappable + "\" cannot be written in code page 949"};
    }
  }
  for (const std::string_view token : tokens) {
    if (token.empty()) {
      return {ListLine::Shape::malformed, "expected a name, three number parts and a message"};
    }
  }
  // Empty parts are already refused, so only the upper length needs testing.
  for (int part = 1; part <= 3; ++part) {
    const std::string_view number = tokens[part];
    if (number.size() > send::kListNumberLimit ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {ListLine::Shape::malformed, std::string("number part '") + std::string(number) +
                                              "' is not 1 to " +
                                              std::to_string(send::kListNumberLimit) + " digits"};
    }
  }
  // One separator character, then the message up to the line's end.
  if (at + 1 >= line.size()) return {ListLine::Shape::malformed, "no message after the number"};
  // With blanks as separators, "Kim 1 2 3 Hi" leaves at on 9 of 12 characters and passes; "Kim 1 2
  // 3 " has 10 and is malformed.
  return {ListLine::Shape::entry, {}};
}

}  // namespace brevio
