// The list file on Windows.
#include <windows.h>

#include <climits>

#include "send/list_source.h"

namespace brevio::send {

bool ListSource::Open(const char* path) {
  Close();
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all; a pipe or
  // a device such as NUL opens at once and is refused by its type.
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

long ListSource::Read(char* buffer, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted = size > ULONG_MAX ? ULONG_MAX : static_cast<DWORD>(size);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &count, nullptr)) return -1;
  return static_cast<long>(count);
}

void ListSource::Close() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kClosed;
}

}  // namespace brevio::send
