// Code page 949, the code page of the gateway's Korean texts, to and from UTF-8,
// the encoding of terminals, list files written by hand and JSON. iconv does the
// work on POSIX, the Windows code-page API on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevio::text {

// UTF-8 for code page 949 bytes. A byte that does not begin a code page 949
// character, or a pair cut short at the end, becomes U+FFFD; the rest goes on.
std::string Cp949ToUtf8(std::string_view cp949);

struct Cp949Text {
  bool ok = false;
  std::string bytes;          // the code page 949 text when ok
  std::string unmappable;     // otherwise: the UTF-8 character that stopped it,
  std::size_t at = 0;         //   its byte offset in the input,
  bool invalid_utf8 = false;  //   and whether it was no UTF-8 at all
};

// Code page 949 for UTF-8 text. Fails on the first character that code page 949
// cannot hold, and on bytes that are not UTF-8 (unmappable then holds the byte).
Cp949Text Utf8ToCp949(std::string_view utf8);

// The failed conversion of utf8 at byte offset at (which lies inside utf8): the
// character found there, for the platform files.
Cp949Text Unmappable(std::string_view utf8, std::size_t at);

}  // namespace brevio::text
