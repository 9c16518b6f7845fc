#include "transport/transfer_log.h"

#include <cstdarg>
#include <cstdio>

#include "transport/log_file.h"

namespace brevio::transport {
namespace {

// Room for the path: the log directory and the file name.
constexpr std::size_t kLogPathMax = 2048;

}  // namespace

// Everything happens in fixed buffers on the stack: a line is logged after its
// record has gone out, and nothing there may fail for want of memory.
void AppendTransferLog(const Settings& settings, const char* format, ...) {
  if (settings.log_dir == nullptr) return;
  // One reading of the clock names the file and stamps the line.
  const std::tm now = settings.local_time();
  const int year = now.tm_year + 1900;
  const int month = now.tm_mon + 1;
  char path[kLogPathMax];
  const int path_length = std::snprintf(path, sizeof path, "%s%d%02d%02d.LOG", settings.log_dir,
                                        year, month, now.tm_mday);
  if (path_length < 0 || static_cast<std::size_t>(path_length) >= sizeof path) return;

  char text[kLogLineMax];
  va_list arguments;
  va_start(arguments, format);
  const int text_length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  char line[kLogLineMax];
  const int stamp_length = std::snprintf(line, sizeof line, "%d-%02d-%02d %02d:%02d:%02d  ", year,
                                         month, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  std::size_t at = stamp_length > 0 ? static_cast<std::size_t>(stamp_length) : 0;
  // Each line feed is stored as CR LF. A line longer than the buffer keeps its
  // first bytes as stored and still ends in CR LF, kLogLineMax bytes in all.
  bool cut = text_length >= static_cast<int>(sizeof text);
  const std::size_t taken = text_length < 0 ? 0 : static_cast<std::size_t>(text_length);
  for (std::size_t i = 0; i < taken && i < sizeof text - 1; ++i) {
    if (text[i] == '\n' && at < sizeof line) line[at++] = '\r';
    if (at == sizeof line) {
      cut = true;
      break;
    }
    line[at++] = text[i];
  }
  if (cut) {
    line[sizeof line - 2] = '\r';
    line[sizeof line - 1] = '\n';
    at = sizeof line;
  }
  AppendToLogFile(path, line, at);
}

}  // namespace brevio::transport
