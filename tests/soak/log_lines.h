// The transfer log as the soak reads it back: every line whole, in the shape
// "YYYY-MM-DD HH:MM:SS  text" ending in CR LF, whatever the threads wrote at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brevio::soak {

struct LogReading {
  std::size_t lines = 0;
  std::vector<std::string> torn;  // the first few lines that are not whole
};

// Reads every day's file in dir.
LogReading ReadLogLines(const std::filesystem::path& dir);

// Removes every day's file in dir.
void ClearLog(const std::filesystem::path& dir);

}  // namespace brevio::soak
