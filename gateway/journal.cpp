#include "journal.h"

#include <chrono>

namespace brevio::gateway {
namespace {

void WriteOut(std::FILE* stream, std::string& text) {
  if (stream == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  // Whole lines on disk and on the pipe, for whoever reads along.
  std::fflush(stream);
  text.clear();
}

}  // namespace

Journal::Journal(std::FILE* record, std::FILE* console, bool with_raw, std::size_t most_waiting)
    : record_(record),
      console_(console ? console : stdout),
      quiet_(console == nullptr),
      with_raw_(with_raw),
      most_waiting_(most_waiting) {
  thread_ = std::thread([this] { WriteLoop(); });
}

void Journal::Answered(const HandledRequest& handled) {
  if (record_ == nullptr && quiet_) return;
  std::optional<HandledRequest> copy(handled);
  std::lock_guard lock(mutex_);
  if (finishing_) return;
  if (handled.number < next_number_) {
    pending_.push_back(Entry{std::move(copy), {}});  // out of the numbering: as it comes
  } else {
    const std::uint64_t place = handled.number - next_number_;
    if (place >= early_.size()) early_.resize(place + 1);
    early_[place] = std::move(copy);
    if (place > 0 && early_.size() <= most_waiting_) return;  // waits for those before it
    // Too many wait: the first requests still unanswered are passed over.
    while (early_.size() > most_waiting_) {
      if (early_.front()) pending_.push_back(Entry{std::move(early_.front()), {}});
      early_.pop_front();
      ++next_number_;
    }
    MoveOnInOrder();
  }
  if (idle_) changed_.notify_one();
}

void Journal::MoveOnInOrder() {
  while (!early_.empty() && early_.front()) {
    pending_.push_back(Entry{std::move(early_.front()), {}});
    early_.pop_front();
    ++next_number_;
  }
}

void Journal::Say(std::string_view line) { Add(Entry{std::nullopt, std::string(line)}); }

void Journal::Add(Entry entry) {
  std::lock_guard lock(mutex_);
  if (finishing_) return;
  pending_.push_back(std::move(entry));
  if (idle_) changed_.notify_one();
}

void Journal::WriteLoop() {
  std::vector<Entry> batch;
  std::string record_text;
  std::string console_text;
  std::unique_lock lock(mutex_);
  for (;;) {
    idle_ = true;
    changed_.wait(lock, [this] { return finishing_ || !pending_.empty(); });
    idle_ = false;
    if (pending_.empty()) return;  // finishing, and everything written
    batch.swap(pending_);
    lock.unlock();
    for (const Entry& entry : batch) {
      if (!entry.handled) {
        console_text.append(entry.said) += '\n';
        continue;
      }
      if (record_ != nullptr) record_text.append(RecordLine(*entry.handled, with_raw_)) += '\n';
      if (!quiet_) console_text.append(ConsoleLine(*entry.handled)) += '\n';
    }
    batch.clear();
    WriteOut(record_, record_text);
    WriteOut(console_, console_text);
    lock.lock();
    // Under load the entries that come meanwhile go out together in the next
    // batch, at most one write a millisecond.
    changed_.wait_for(lock, std::chrono::milliseconds(1), [this] { return finishing_; });
  }
}

void Journal::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (!finishing_) {
      // Whatever is still early goes out in its order, past any request never answered.
      for (std::optional<HandledRequest>& handled : early_) {
        if (handled) pending_.push_back(Entry{std::move(handled), {}});
      }
      early_.clear();
    }
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brevio::gateway
