// The list file looked over before anything is sent: every line's shape (name,
// three number parts, a message), and in a UTF-8 list that every character has a
// code page 949 form. The lines of the entries are kept, so that a recipient's
// place can be told as the line it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::cli {

struct CheckedList {
  std::vector<std::size_t> entry_lines;  // the line (from 1) of each entry, in order
  // The entry that --resume-from LINE starts at: the first on that line or later.
  std::size_t EntryAt(std::size_t line) const;
  // The line of an entry; one past the last line for the list's end.
  std::size_t LineOf(std::size_t entry) const;
  std::size_t last_line = 0;
  // The file as it was read: its size and a 64-bit hash (FNV-1a) of its bytes,
  // which tell a journal's list from one changed since.
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// FNV-1a, 64 bits, continued from hash over bytes.
inline constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325u;
std::uint64_t Fnv1a(std::uint64_t hash, std::string_view bytes);

// Reads the list at path, which must be a regular file. lenient: lines of
// another shape are let through (the library's reader takes them as it can), but
// an unconvertible UTF-8 character is still refused. A carriage return inside a
// line (a file with CR-only line ends would run its entries together) is refused
// unless bare_cr, which reads it as a blank as the library's reader does.
// Nothing, with "PATH line N: ..." in error, when the list is refused.
std::optional<CheckedList> CheckList(const std::string& path, bool utf8, bool lenient, bool bare_cr,
                                     std::string& error);

}  // namespace brevio::cli
