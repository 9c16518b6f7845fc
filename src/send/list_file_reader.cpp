#include "send/list_file_reader.h"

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
  for (int byte = Get(); byte != kEnd && byte != '\n'; byte = Get()) {
    entry.message.Push(rule.tabs_as_line_feeds && byte == '\t' ? '\n' : static_cast<char>(byte));
  }
  entry.message.Finish(rule.whole_characters);
  return !failed_;
}

template bool ListFileReader::ReadEntry(ListEntry&, const MessageRule&);
template bool ListFileReader::ReadEntry(WideListEntry&, const MessageRule&);

}  // namespace brevio::send
