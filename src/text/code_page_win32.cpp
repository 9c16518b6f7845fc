/*
 * Converts between code page 949 and UTF-8 by way of UTF-16, the form both Windows calls share.
 * Each direction first tries the whole text at once and walks it character by character only when
 * that fails: towards UTF-8 to replace the bad bytes, towards code page 949 to find the character
 * that stopped it.
 */
#include <windows.h>

#include <algorithm>

#include "records/code_page_949.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace brevio::text {
namespace {

constexpr UINT kCp949 = 949;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool ToWide(UINT code_page, std::string_view in, std::wstring& out) {
  out.clear();
  // The Windows call reports a zero length as an error, so empty text is answered here as a
  // success.
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), size, out.data(),
                             length) == length;
}

// WideCharToMultiByte; for code page 949, false when a character has no mapping.
bool FromWide(UINT code_page, const std::wstring& in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  BOOL defaulted = FALSE;
  // For UTF-8 Windows rejects both the default-character check and the no-best-fit flag. For code
  // page 949 both are needed: without the flag a lookalike could be substituted unnoticed.
  BOOL* check = code_page == CP_UTF8 ? nullptr : &defaulted;
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length =
      WideCharToMultiByte(code_page, flags, in.data(), size, nullptr, 0, nullptr, check);
  if (length <= 0 || defaulted) return false;
  out.resize(static_cast<std::size_t>(length));
  return WideCharToMultiByte(code_page, flags, in.data(), size, out.data(), length, nullptr,
                             check) == length &&
         !defaulted;
}

bool Convert(UINT from, UINT to, std::string_view in, std::string& out) {
  std::wstring wide;
  return ToWide(from, in, wide) && FromWide(to, wide, out);
}

}  // namespace

std::string Cp949ToUtf8(std::string_view cp949) {
  std::string out;
  if (Convert(kCp949, CP_UTF8, cp949, out)) return out;
  // Character by character, so that one bad byte costs only itself.
  out.clear();
  std::string piece;
  while (!cp949.empty()) {
    const auto lead = static_cast<unsigned char>(cp949[0]);
    std::size_t length = records::IsCp949Lead(lead) && cp949.size() >= 2 ? 2 : 1;
    // A lead byte with a bad second byte is given up alone, and the second byte is looked at again
    // in the next round: B0 20 becomes U+FFFD and a space.
    if (length == 2 && !Convert(kCp949, CP_UTF8, cp949.substr(0, 2), piece)) length = 1;
    if (Convert(kCp949, CP_UTF8, cp949.substr(0, length), piece)) {
      out += piece;
    } else {
      out += kReplacement;
    }
    cp949.remove_prefix(length);
  }
  return out;
}

Cp949Text Utf8ToCp949(std::string_view utf8) {
  Cp949Text result;
  if (Convert(CP_UTF8, kCp949, utf8, result.bytes)) {
    result.ok = true;
    return result;
  }
  std::string piece;
  for (std::size_t at = 0; at < utf8.size();) {
    // A byte that begins no character counts as one byte long, so the loop moves on; substr
    // shortens a character cut off at the end.
    const std::size_t length =
        std::max<std::size_t>(Utf8LeadLength(static_cast<unsigned char>(utf8[at])), 1);
    if (!Convert(CP_UTF8, kCp949, utf8.substr(at, length), piece)) return Unmappable(utf8, at);
    at += length;
  }
  // Reached when the whole text failed but each piece converted alone; the failure is then
  // reported at the first character.
  return Unmappable(utf8, 0);
}

}  // namespace brevio::text
