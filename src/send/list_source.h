// The list file as the list reader takes it from the system: a regular file only.
// A FIFO that no one writes would hold the call for ever, a device such as
// /dev/zero never ends, and a directory reads as an error; none of them is a list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevio::send {

class ListSource {
 public:
  ListSource() = default;
  ~ListSource() { Close(); }
  ListSource(const ListSource&) = delete;
  ListSource& operator=(const ListSource&) = delete;

  // Opens path for reading when it names a regular file, checked on the opened
  // handle, and without waiting on a FIFO. False for anything else.
  bool Open(const char* path);
  bool is_open() const { return handle_ != kClosed; }

  // Up to size bytes into buffer: how many, 0 at the end of the file, or -1 when
  // the system reports a read error.
  long Read(char* buffer, std::size_t size);

  void Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace brevio::send
