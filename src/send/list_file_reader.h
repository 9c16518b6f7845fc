// The list file of the list-file sends: one recipient per line, read one entry at a
// time through a buffer of fixed size, so that a list of any length costs the same
// memory. A line holds the name and three number parts, each a token after any
// white space (line ends included, so blank lines are skipped), then one separator
// character that is dropped whatever it is, and the message up to the line feed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "records/field.h"
#include "records/wire_facts.h"
#include "send/list_source.h"

namespace brevio::send {

// The white space between an entry's tokens: that of a formatted read in the C
// locale.
constexpr bool IsListSpace(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
         byte == '\f';
}

// The longest name and number part an entry carries; longer tokens are cut and the
// rest of the token is read past, so the next token is not disturbed.
inline constexpr std::size_t kListNameLimit = records::limits::dest_name;
inline constexpr std::size_t kListNumberLimit = records::limits::number_part;
// The longest message of any list-file send ("BC" has room for it).
inline constexpr std::size_t kListMessageMax = records::limits::message;

// A value of an entry, kept up to a limit and NUL-terminated. One byte past the
// limit is held as well, so that a cut can tell a value that fits from a longer
// one and fall on a character boundary.
template <std::size_t Max>
class EntryText {
 public:
  void Start(std::size_t limit) {
    limit_ = limit < Max ? limit : Max;
    size_ = 0;
    bytes_[0] = '\0';
  }
  void Push(char byte) {
    if (size_ <= limit_) bytes_[size_++] = byte;
  }
  // Pushes count bytes, with tabs_as_line_feeds each tab as a line feed.
  void Append(const char* bytes, std::size_t count, bool tabs_as_line_feeds) {
    const std::size_t room = size_ <= limit_ ? limit_ + 1 - size_ : 0;
    const std::size_t taken = count < room ? count : room;
    char* const out = bytes_.data() + size_;
    std::memcpy(out, bytes, taken);
    if (tabs_as_line_feeds) std::replace(out, out + taken, '\t', '\n');
    size_ += taken;
  }
  // Ends the value at its limit. With whole_characters, a longer value is cut so
  // that no code page 949 pair loses its trail byte.
  void Finish(bool whole_characters) {
    longer_ = size_ > limit_;
    size_ = whole_characters ? records::Cp949Cut(view(), limit_) : std::min(size_, limit_);
    bytes_[size_] = '\0';
  }

  static constexpr std::size_t max() { return Max; }
  const char* c_str() const { return bytes_.data(); }
  // Whether the value read was longer than its limit, and so was cut.
  bool was_cut() const { return longer_; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, Max + 2> bytes_{};
  std::size_t limit_ = Max;
  std::size_t size_ = 0;
  bool longer_ = false;
};

// How a list-file send takes the message of an entry.
struct MessageRule {
  std::size_t limit = kListMessageMax;  // bytes sent; the rest of the line is read past
  bool whole_characters = true;         // a cut keeps code page 949 pairs whole
  bool tabs_as_line_feeds = false;      // SMSBatchSendEx: a tab is sent as a line feed
};

template <std::size_t NameMax, std::size_t NumberMax, std::size_t MessageMax>
struct BasicListEntry {
  EntryText<NameMax> dest_name;
  EntryText<NumberMax> dest_no1;
  EntryText<NumberMax> dest_no2;
  EntryText<NumberMax> dest_no3;
  EntryText<MessageMax> message;
};

// An entry as the list-file sends take it: every value at most its limit.
using ListEntry = BasicListEntry<kListNameLimit, kListNumberLimit, kListMessageMax>;

// An entry read with room to spare, for values that are converted and checked
// against their fields afterwards (UTF-8 lists take up to 1.5 bytes for each byte
// of code page 949).
using WideListEntry = BasicListEntry<2 * kListNameLimit, 2 * kListNumberLimit, 2 * kListMessageMax>;

class ListFileReader {
 public:
  // Opens the file, a regular file only (ListSource), as bytes: the reader drops
  // the carriage return of a CR LF itself, the same on every platform.
  explicit ListFileReader(const char* path);
  ListFileReader(const ListFileReader&) = delete;
  ListFileReader& operator=(const ListFileReader&) = delete;

  bool is_open() const { return file_.is_open(); }
  void Close();

  // Reads the next entry into entry. False when the file ends before a name: the
  // list is done. A file that ends after the name gives empty values for what is
  // missing. False as well after a read error, which failed() then tells: the
  // entry it cut into is not taken. Each value is kept up to its EntryText's
  // size, the message up to rule.limit.
  template <typename Entry>
  bool ReadEntry(Entry& entry, const MessageRule& rule);
  bool failed() const { return failed_; }

 private:
  static constexpr int kEnd = -1;
  static constexpr int kNothing = -2;

  // The next byte, CR LF read as LF; kEnd at the end of the file.
  int Get();
  int Peek();
  bool Refill();
  // Skips white space, then reads one token; false when the file ended first.
  template <std::size_t Max>
  bool ReadToken(EntryText<Max>& token, std::size_t limit, bool whole_characters);

  ListSource file_;
  std::array<char, 16 * 1024> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  int pending_ = kNothing;  // the white space that ended a token, read again next
};

}  // namespace brevio::send
