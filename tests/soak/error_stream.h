// The process's standard error stream during the soak: taken into a file, so that
// the messages of the direct exchange can be counted and read back afterwards.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brevio::soak {

class CapturedErrorStream {
 public:
  explicit CapturedErrorStream(const std::filesystem::path& file);
  ~CapturedErrorStream() { Restore(); }
  CapturedErrorStream(const CapturedErrorStream&) = delete;
  CapturedErrorStream& operator=(const CapturedErrorStream&) = delete;

  // Gives the stream back to where it went before.
  void Restore();

 private:
  int saved_ = -1;
};

struct ErrorReading {
  std::size_t lines = 0;
  std::vector<std::string> unexpected;  // the first few lines no failure writes
};

// The messages a failed connection or receive of the direct exchange writes.
ErrorReading ReadErrorLines(const std::filesystem::path& file);

}  // namespace brevio::soak
