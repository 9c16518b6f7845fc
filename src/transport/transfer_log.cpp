#include "transport/transfer_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "transport/log_file.h"

namespace brevio::transport {
namespace {

// Room for the path: the log directory and the file name.
constexpr std::size_t kLogPathMax = 2048;

// The date and time fields as "%d" (the year) and "%02d" (the rest) write them.
// Every line formats the file name and the stamp, so the usual ranges are written
// by hand; anything else, which only a replaced clock can give, goes through
// snprintf for the same bytes.
bool UsualTime(int year, const std::tm& now) {
  const auto two_digits = [](int value) { return value >= 0 && value <= 99; };
  return year >= 1000 && year <= 9999 && two_digits(now.tm_mon + 1) && two_digits(now.tm_mday) &&
         two_digits(now.tm_hour) && two_digits(now.tm_min) && two_digits(now.tm_sec);
}

char* PutDigits(char* at, int value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  return at + digits;
}

constexpr char kLogSuffix[] = ".LOG";

// "YYYYMMDD.LOG" behind the directory; -1 when it does not fit.
int FormatPath(char (&path)[kLogPathMax], const char* log_dir, int year, const std::tm& now) {
  if (!UsualTime(year, now)) {
    return std::snprintf(path, sizeof path, "%s%d%02d%02d%s", log_dir, year, now.tm_mon + 1,
                         now.tm_mday, kLogSuffix);
  }
  constexpr std::size_t kDateLength = 8;
  const std::size_t dir_length = std::strlen(log_dir);
  const std::size_t length = dir_length + kDateLength + sizeof kLogSuffix - 1;
  if (length >= sizeof path) return -1;
  char* at = path;
  std::memcpy(at, log_dir, dir_length);
  at = PutDigits(at + dir_length, year, 4);
  at = PutDigits(at, now.tm_mon + 1, 2);
  at = PutDigits(at, now.tm_mday, 2);
  std::memcpy(at, kLogSuffix, sizeof kLogSuffix);
  return static_cast<int>(length);
}

// "YYYY-MM-DD hh:mm:ss  " at the start of line.
int FormatStamp(char (&line)[kLogLineMax], int year, const std::tm& now) {
  if (!UsualTime(year, now)) {
    return std::snprintf(line, sizeof line, "%d-%02d-%02d %02d:%02d:%02d  ", year, now.tm_mon + 1,
                         now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  }
  char* at = PutDigits(line, year, 4);
  *at++ = '-';
  at = PutDigits(at, now.tm_mon + 1, 2);
  *at++ = '-';
  at = PutDigits(at, now.tm_mday, 2);
  *at++ = ' ';
  at = PutDigits(at, now.tm_hour, 2);
  *at++ = ':';
  at = PutDigits(at, now.tm_min, 2);
  *at++ = ':';
  at = PutDigits(at, now.tm_sec, 2);
  *at++ = ' ';
  *at++ = ' ';
  return static_cast<int>(at - line);
}

}  // namespace

// Everything happens in fixed buffers on the stack: a line is logged after its
// record has gone out, and nothing there may fail for want of memory.
void AppendTransferLog(const CoreSettings& settings, const char* format, ...) {
  if (settings.log_dir == nullptr) return;
  // One reading of the clock names the file and stamps the line.
  const std::tm now = settings.local_time();
  const int year = now.tm_year + 1900;
  char path[kLogPathMax];
  const int path_length = FormatPath(path, settings.log_dir, year, now);
  if (path_length < 0 || static_cast<std::size_t>(path_length) >= sizeof path) return;

  char text[kLogLineMax];
  va_list arguments;
  va_start(arguments, format);
  const int text_length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  char line[kLogLineMax];
  const int stamp_length = FormatStamp(line, year, now);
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
