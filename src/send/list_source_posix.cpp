// The list file on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "send/list_source.h"

namespace brevio::send {

bool ListSource::Open(const char* path) {
  Close();
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a
  // writer; the check on the open handle then refuses it.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

long ListSource::Read(char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = read(static_cast<int>(handle_), buffer, size);
  } while (count < 0 && errno == EINTR);
  return count < 0 ? -1 : static_cast<long>(count);
}

void ListSource::Close() {
  if (handle_ != kClosed) close(static_cast<int>(handle_));
  handle_ = kClosed;
}

}  // namespace brevio::send
