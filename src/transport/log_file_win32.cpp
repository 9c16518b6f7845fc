// The transfer log file on Windows: opened with append rights only, which makes
// the system place every write at the end of the file as one step.
#include <windows.h>

#include <mutex>

#include "transport/log_file.h"

namespace brevio::transport {

void AppendToLogFile(const char* path, const char* bytes, std::size_t length) {
  // Not every file system keeps appends through separate handles apart (network
  // shares, Wine's emulation of them): the threads of this process take turns.
  static std::mutex appending;
  const std::lock_guard turn(appending);
  const HANDLE file =
      CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

}  // namespace brevio::transport
