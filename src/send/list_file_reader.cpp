#include "send/list_file_reader.h"

#include <cstring>

namespace brevio::send {
ListFileReader::ListFileReader(const char* path) { ended_ = !file_.Open(path); }

void ListFileReader::Close() {
  file_.Close();
  ended_ = true;
}

bool ListFileReader::Refill() {
  if (ended_) return false;
  at_ = 0;
  const long count = file_.Read(buffer_.data(), buffer_.size());
  filled_ = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (count < 0) failed_ = true;
  if (count <= 0) ended_ = true;
  return filled_ > 0;
}

int ListFileReader::Peek() {
  if (at_ == filled_ && !Refill()) return kEnd;
  return static_cast<unsigned char>(buffer_[at_]);
}

int ListFileReader::Get() {
  if (pending_ != kNothing) {
    const int byte = pending_;
    pending_ = kNothing;
    return byte;
  }
  const int byte = Peek();
  if (byte == kEnd) return kEnd;
  ++at_;
  // A CR LF reads as the line feed alone, as a text-mode read gives it; a
  // carriage return anywhere else is an ordinary byte.
  if (byte == '\r' && Peek() == '\n') {
    ++at_;
    return '\n';
  }
  return byte;
}

template <std::size_t Max>
bool ListFileReader::ReadToken(EntryText<Max>& token, std::size_t limit, bool whole_characters) {
  token.Start(limit);
  int byte = Get();
  while (IsListSpace(byte)) byte = Get();
  const bool found = byte != kEnd;
  for (; byte != kEnd && !IsListSpace(byte); byte = Get()) token.Push(static_cast<char>(byte));
  // The white space that ends a token stays in the stream, so that after the third
  // number part it is the separator that the entry drops.
  if (byte != kEnd) pending_ = byte;
  token.Finish(whole_characters);
  return found;
}

template <typename Entry>
bool ListFileReader::ReadEntry(Entry& entry, const MessageRule& rule) {
  if (!ReadToken(entry.dest_name, entry.dest_name.max(), true) || failed_) return false;
  // Number parts are sent as their first four bytes, whatever those bytes are.
  ReadToken(entry.dest_no1, entry.dest_no1.max(), false);
  ReadToken(entry.dest_no2, entry.dest_no2.max(), false);
  ReadToken(entry.dest_no3, entry.dest_no3.max(), false);
  Get();
  entry.message.Start(rule.limit);
  for (;;) {
    // What the buffer holds of the message up to its line feed, taken at once.
    // A carriage return at the buffer's end may pair with a line feed read next,
    // so it is left to Get.
    if (pending_ == kNothing && at_ < filled_) {
      const char* const begin = buffer_.data() + at_;
      const std::size_t held = filled_ - at_;
      const auto* const line_feed = static_cast<const char*>(std::memchr(begin, '\n', held));
      std::size_t run = line_feed != nullptr ? static_cast<std::size_t>(line_feed - begin) : held;
      const bool carriage_return = run > 0 && begin[run - 1] == '\r';
      if (carriage_return) --run;
      entry.message.Append(begin, run, rule.tabs_as_line_feeds);
      at_ += run;
      if (line_feed != nullptr) {
        at_ = static_cast<std::size_t>(line_feed - buffer_.data()) + 1;
        break;
      }
    }
    const int byte = Get();
    if (byte == kEnd || byte == '\n') break;
    entry.message.Push(rule.tabs_as_line_feeds && byte == '\t' ? '\n' : static_cast<char>(byte));
  }
  entry.message.Finish(rule.whole_characters);
  return !failed_;
}

template bool ListFileReader::ReadEntry(ListEntry&, const MessageRule&);
template bool ListFileReader::ReadEntry(WideListEntry&, const MessageRule&);

}  // namespace brevio::send
