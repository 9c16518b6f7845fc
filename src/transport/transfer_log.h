// The daily transfer log: one time-stamped line per send, appended to
// <log_dir>YYYYMMDD.LOG in the texts' own bytes (code page 949) with CR LF line ends.
#pragma once

#include <cstddef>

#include "transport/core_settings.h"

namespace brevio::transport {

// The longest line the log stores, time stamp and CR LF included.
inline constexpr std::size_t kLogLineMax = 4096;

// Formats the text by printf rules and appends it behind "YYYY-MM-DD hh:mm:ss  ".
// The caller's text brings its own line feed; each one is stored as CR LF. A
// line that would be longer than kLogLineMax is cut to exactly that many bytes,
// the last two CR LF. The file is opened and closed for this one line, which goes
// out in one write; a log that cannot be opened (a missing directory) loses the
// line silently. A null log_dir writes nothing. Nothing here allocates memory.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendTransferLog(const CoreSettings& settings, const char* format, ...);

}  // namespace brevio::transport
