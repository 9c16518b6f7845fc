#include "journal.h"

namespace brevio::gateway {

void LineWriter::Write(std::string_view line) {
  if (stream_ == nullptr) return;
  std::unique_lock lock(mutex_);
  pending_.append(line);
  pending_ += '\n';
  if (writing_) return;  // the writer takes this line along
  writing_ = true;
  std::string batch;
  while (!pending_.empty()) {
    batch.swap(pending_);
    lock.unlock();
    std::fwrite(batch.data(), 1, batch.size(), stream_);
    // Whole lines on disk and on the pipe, for whoever reads along.
    std::fflush(stream_);
    batch.clear();
    lock.lock();
  }
  writing_ = false;
}

void Journal::Handled(const HandledRequest& handled) {
  if (record_.active()) record_.Write(JsonLine(handled));
  if (!quiet_) console_.Write(ConsoleLine(handled));
}

}  // namespace brevio::gateway
