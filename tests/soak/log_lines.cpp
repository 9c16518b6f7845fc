/*
 * Reads the log files of one directory back as lines and judges each line whole or torn; a second
 * entry point deletes those files. Both pick files by the same test and do not descend into
 * subdirectories, so the soak's errors.txt and its lists are neither counted nor removed.
 */
#include "log_lines.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace brevio::soak {
namespace {

namespace fs = std::filesystem;

bool IsDayFile(const fs::directory_entry& entry) {
  return entry.is_regular_file() && entry.path().extension() == ".LOG";
}

// "YYYY-MM-DD HH:MM:SS  ": digits where the pattern has 9.
bool HasStamp(const std::string& line) {
  // sizeof counts the closing NUL, so the pattern is 21 characters long; a shorter line fails
  // before it is indexed.
  static constexpr char kPattern[] = "9999-99-99 99:99:99  ";
  if (line.size() < sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kPattern; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kPattern[i] == '9' ? !digit : line[i] != kPattern[i]) return false;
  }
  return true;
}

}  // namespace

LogReading ReadLogLines(const fs::path& dir) {
  LogReading reading;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!IsDayFile(entry)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line =
          text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      at = end == std::string::npos ? text.size() : end + 1;
      ++reading.lines;
      // The first CR has to be the closing one, so a line with a stray CR in its middle counts as
      // torn even if it ends in CR LF.
      const bool whole = HasStamp(line) && line.size() >= 2 && line.ends_with("\r\n") &&
                         line.find('\r') == line.size() - 2;
      if (!whole && reading.torn.size() < 5) reading.torn.push_back(line);
    }
  }
  return reading;
}

void ClearLog(const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (IsDayFile(entry)) fs::remove(entry.path());
  }
}

}  // namespace brevio::soak
