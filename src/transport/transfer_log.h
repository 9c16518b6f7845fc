// The daily transfer log: one time-stamped line per send, appended to
// <log_dir>YYYYMMDD.LOG in the texts' own bytes (code page 949) with CR LF line ends.
#pragma once

#include "transport/settings.h"

namespace brevio::transport {

// Formats the text by printf rules and appends it behind "YYYY-MM-DD hh:mm:ss  ".
// The caller's text brings its own line feed; each one is stored as CR LF. The
// file is opened and closed for this one line; a log that cannot be opened (a
// missing directory) loses the line silently. A null log_dir writes nothing.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendTransferLog(const Settings& settings, const char* format, ...);

}  // namespace brevio::transport
