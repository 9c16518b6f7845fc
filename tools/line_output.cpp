#include "line_output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace brevio::cli {

void WriteLine(std::FILE* stream, std::string line) {
  line += '\n';
  std::fflush(stream);
  const int fd = fileno(stream);
  std::size_t done = 0;
  while (done < line.size()) {
#ifdef _WIN32
    const int written = _write(fd, line.data() + done, static_cast<unsigned>(line.size() - done));
#else
    const ssize_t written = write(fd, line.data() + done, line.size() - done);
#endif
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed pipe or a full disk: nothing more to do
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace brevio::cli
