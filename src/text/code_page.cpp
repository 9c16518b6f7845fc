#include "text/code_page.h"

#include <algorithm>

#include "text/utf8.h"

namespace brevio::text {

Cp949Text Unmappable(std::string_view utf8, std::size_t at) {
  Cp949Text result;
  result.at = at;
  const std::string_view rest = utf8.substr(std::min(at, utf8.size()));
  // A converter may refuse the end of the text after taking it in whole.
  // A byte that begins no character is taken alone.
  const std::size_t length =
      rest.empty() ? 0
                   : std::max<std::size_t>(Utf8LeadLength(static_cast<unsigned char>(rest[0])), 1);
  result.unmappable = std::string(rest.substr(0, length));
  result.invalid_utf8 = !IsUtf8Char(result.unmappable);
  return result;
}

}  // namespace brevio::text
