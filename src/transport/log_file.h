// The one system-level step of the transfer log: append a finished line to the
// day's file, opening and closing the file for it, in one write so that lines of
// concurrent calls never mix.
#pragma once

#include <cstddef>

namespace brevio::transport {

// Opens path for appending (created when missing, never its directory), writes
// the bytes in one call and closes it. A file that cannot be opened or written
// loses the line silently.
void AppendToLogFile(const char* path, const char* bytes, std::size_t length);

}  // namespace brevio::transport
