#include "list_conversion.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/code_page.h"
#include "terminal.h"

namespace brevio::cli {

std::optional<ConvertedList> ConvertedList::Convert(const std::string& source, std::string& error) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error = "cannot read the list file " + source;
    return std::nullopt;
  }
  std::ostringstream read;
  read << in.rdbuf();
  std::string_view utf8 = read.view();
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  const text::Cp949Text converted = text::Utf8ToCp949(utf8);
  if (!converted.ok) {
    const auto line =
        1 +
        std::count(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(converted.at), '\n');
    error = source + " line " + std::to_string(line) + ": " +
            (converted.invalid_utf8
                 ? std::string("not UTF-8 text")
                 : "\"" + converted.unmappable + "\" cannot be written in code page 949");
    return std::nullopt;
  }
  std::optional<std::string> path = CreateTemporaryFile(error);
  if (!path) return std::nullopt;
  ConvertedList list(std::move(*path));  // from here on the copy is removed on every path
  std::ofstream out(list.path(), std::ios::binary | std::ios::trunc);
  out.write(converted.bytes.data(), static_cast<std::streamsize>(converted.bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write the converted list to " + list.path();
    return std::nullopt;
  }
  return list;
}

ConvertedList::ConvertedList(ConvertedList&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

ConvertedList::~ConvertedList() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace brevio::cli
