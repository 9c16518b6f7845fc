#include "error_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace brevio::soak {

CapturedErrorStream::CapturedErrorStream(const std::filesystem::path& file) {
  std::fflush(stderr);
  const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (target < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  dup2(target, STDERR_FILENO);
  close(target);
}

void CapturedErrorStream::Restore() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
}

ErrorReading ReadErrorLines(const std::filesystem::path& file) {
  ErrorReading reading;
  std::ifstream stream(file);
  std::string line;
  while (std::getline(stream, line)) {
    ++reading.lines;
    const bool known =
        line == "connect failed" || line.starts_with("Error receving data from server: ");
    if (!known && reading.unexpected.size() < 5) reading.unexpected.push_back(line);
  }
  return reading;
}

}  // namespace brevio::soak
