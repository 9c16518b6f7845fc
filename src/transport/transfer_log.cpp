#include "transport/transfer_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace brevio::transport {
namespace {

// The text with every line feed written as CR LF, whatever the platform's text
// mode would do: the file is opened in binary mode.
std::string WithCrLf(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length + 8);
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
std::string
Formatted(const char* format, va_list arguments) {
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) {
    return std::string(small, static_cast<std::size_t>(needed));
  }
  std::string large(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, arguments);
  large.resize(static_cast<std::size_t>(needed));
  return large;
}

}  // namespace

void AppendTransferLog(const Settings& settings, const char* format, ...) {
  if (settings.log_dir == nullptr) return;
  // One reading of the clock names the file and stamps the line.
  const std::tm now = settings.local_time();
  char name[32];
  std::snprintf(name, sizeof name, "%d%02d%02d.LOG", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  const std::string path = std::string(settings.log_dir) + name;

  char stamp[48];
  const int stamp_length =
      std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d  ", now.tm_year + 1900,
                    now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);

  va_list arguments;
  va_start(arguments, format);
  const std::string text = Formatted(format, arguments);
  va_end(arguments);

  std::string line(stamp, static_cast<std::size_t>(stamp_length));
  line += WithCrLf(text.data(), text.size());

  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace brevio::transport
