/*
 * Hands arguments, environment values and paths through unchanged, since the text is taken to be
 * UTF-8 already and the console needs no setup.
 */
#include <unistd.h>

#include <cstdlib>

#include "terminal.h"

namespace brevio::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // argc must be at least 1, because the range starts after the program name.
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::string FilePath(const std::string& utf8) { return utf8; }

}  // namespace brevio::cli
