// Text as a JSON string, for the lines that --json writes.
#pragma once

#include <string>
#include <string_view>

namespace brevio::cli {

// The text (UTF-8) in double quotes, with quotes, backslashes and control
// characters escaped.
std::string JsonString(std::string_view text);

}  // namespace brevio::cli
