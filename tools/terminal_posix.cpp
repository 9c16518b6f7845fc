#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal.h"

namespace brevio::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}

std::optional<std::string> CreateTemporaryFile(std::string& error) {
  const char* directory = std::getenv("TMPDIR");
  std::string path = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  path += "/brevio-list-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    error = "cannot create a temporary file in " + path.substr(0, path.rfind('/')) + ": " +
            std::strerror(errno);
    return std::nullopt;
  }
  close(fd);
  return path;
}

}  // namespace brevio::cli
