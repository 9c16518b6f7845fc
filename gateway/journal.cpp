#include "journal.h"

namespace brevio::gateway {

void Journal::WriteLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  // Each line is whole on disk and on the pipe at once, for whoever reads along.
  std::fflush(stream);
}

void Journal::Handled(const HandledRequest& handled) {
  const std::string json = record_ ? JsonLine(handled) : std::string();
  const std::string console = console_ ? ConsoleLine(handled) : std::string();
  std::lock_guard lock(mutex_);
  if (record_) WriteLine(record_, json);
  if (console_) WriteLine(console_, console);
}

void Journal::Say(std::string_view line) {
  std::lock_guard lock(mutex_);
  WriteLine(console_ ? console_ : stdout, line);
}

}  // namespace brevio::gateway
