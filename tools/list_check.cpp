#include "list_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "text/code_page.h"

namespace brevio::cli {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// What is wrong with the shape of a line, or "" when it is name, three number
// parts of 1 to 4 digits, one separator and a message.
std::string ShapeProblem(std::string_view line) {
  std::size_t at = 0;
  std::string_view tokens[4];
  for (std::string_view& token : tokens) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    token = line.substr(start, at - start);
    if (token.empty()) return "expected a name, three number parts and a message";
  }
  for (int part = 1; part <= 3; ++part) {
    const std::string_view number = tokens[part];
    if (number.size() > 4 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::string("number part '") + std::string(number) + "' is not 1 to 4 digits";
    }
  }
  // One separator character, then the message up to the line's end.
  if (at + 1 >= line.size()) return "no message after the number";
  return "";
}

}  // namespace

std::size_t CheckedList::EntryAt(std::size_t line) const {
  return static_cast<std::size_t>(std::lower_bound(entry_lines.begin(), entry_lines.end(), line) -
                                  entry_lines.begin());
}

std::size_t CheckedList::LineOf(std::size_t entry) const {
  return entry < entry_lines.size() ? entry_lines[entry] : last_line + 1;
}

std::optional<CheckedList> CheckList(const std::string& path, bool utf8, bool lenient, bool bare_cr,
                                     std::string& error) {
  std::error_code failure;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, failure)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    error = "cannot read the list file " + path;
    return std::nullopt;
  }
  CheckedList list;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    list.last_line = number;
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (utf8 && number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (std::all_of(text.begin(), text.end(), IsBlank)) continue;  // the reader skips it
    const std::string where = path + std::string(" line ") + std::to_string(number) + ": ";
    if (!bare_cr && text.find('\r') != std::string_view::npos) {
      error = where +
              "a carriage return inside the line, which would join entries (--bare-cr reads it "
              "as a blank)";
      return std::nullopt;
    }
    if (utf8) {
      const text::Cp949Text converted = text::Utf8ToCp949(text);
      if (!converted.ok) {
        error = where + (converted.invalid_utf8 ? std::string("not UTF-8 text")
                                                : "\"" + converted.unmappable +
                                                      "\" cannot be written in code page 949");
        return std::nullopt;
      }
    }
    if (const std::string problem = ShapeProblem(text); !problem.empty() && !lenient) {
      error = where + problem + " (--lenient sends such lines as the list reader takes them)";
      return std::nullopt;
    }
    list.entry_lines.push_back(number);
  }
  return list;
}

}  // namespace brevio::cli
