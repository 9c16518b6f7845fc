// The transfer log file on POSIX: open, one write, close; no stream, no buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "transport/log_file.h"

namespace brevio::transport {

void AppendToLogFile(const char* path, const char* bytes, std::size_t length) {
  // O_APPEND moves to the end and writes as one step, so concurrent lines from
  // other threads and processes each stay whole.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t written;
  do {
    written = write(fd, bytes, length);
  } while (written < 0 && errno == EINTR);
  if (written > 0 && static_cast<std::size_t>(written) < length) {
    // The disk took only part of the line: take that part back, unless something
    // was appended behind it meanwhile, so that no half line stays in the file.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat status;
    if (end >= written && fstat(fd, &status) == 0 && status.st_size == end) {
      [[maybe_unused]] const int ignored = ftruncate(fd, end - written);
    }
  }
  close(fd);
}

}  // namespace brevio::transport
