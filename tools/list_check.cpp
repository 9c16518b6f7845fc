#include "list_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "brevio/brevio.hpp"

namespace brevio::cli {

std::size_t CheckedList::EntryAt(std::size_t line) const {
  return static_cast<std::size_t>(std::lower_bound(entry_lines.begin(), entry_lines.end(), line) -
                                  entry_lines.begin());
}

std::size_t CheckedList::LineOf(std::size_t entry) const {
  return entry < entry_lines.size() ? entry_lines[entry] : last_line + 1;
}

std::uint64_t Fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001B3u;
  }
  return hash;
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
  list.hash = kFnvStart;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    list.last_line = number;
    // The line and, unless the file ended without one, its line feed.
    list.hash = Fnv1a(list.hash, line);
    list.size += line.size();
    if (!file.eof()) {
      list.hash = Fnv1a(list.hash, "\n");
      ++list.size;
    }
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (utf8 && number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const ListLine shape = CheckListLine(text, utf8 ? Encoding::utf8 : Encoding::cp949);
    if (shape.shape == ListLine::Shape::blank) continue;  // the reader skips it
    const std::string where = path + std::string(" line ") + std::to_string(number) + ": ";
    if (!bare_cr && text.find('\r') != std::string_view::npos) {
      error = where +
              "a carriage return inside the line, which would join entries (--bare-cr reads it "
              "as a blank)";
      return std::nullopt;
    }
    if (shape.shape == ListLine::Shape::unwritable) {
      error = where + shape.problem;
      return std::nullopt;
    }
    if (shape.shape == ListLine::Shape::malformed && !lenient) {
      error = where + shape.problem + " (--lenient sends such lines as the list reader takes them)";
      return std::nullopt;
    }
    list.entry_lines.push_back(number);
  }
  return list;
}

}  // namespace brevio::cli
