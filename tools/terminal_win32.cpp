/*
 * Bridges the UTF-16 Windows API and the UTF-8 strings of the command line tool. Arguments and
 * environment values are read through the wide calls and pass through one converter on their way
 * to UTF-8. File paths go the other way, from UTF-8 through UTF-16 to the ANSI code page.
 */
#include <windows.h>
// shellapi.h builds on windows.h.
#include <shellapi.h>

#include <io.h>

#include "terminal.h"

namespace brevio::cli {
namespace {

std::string ToUtf8(const wchar_t* text, int length) {
  // WideCharToMultiByte treats a zero length as an error, so empty text returns early.
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the split fails, the arguments come from argv in whatever encoding the runtime gave them,
  // again without the program name.
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(ToUtf8(wide[i], lstrlenW(wide[i])));
  // The array and its strings are one block, freed only after each argument has been copied.
  LocalFree(wide);
  return args;
}

std::optional<std::string> EnvironmentText(const char* name) {
  std::wstring wide_name(name, name + lstrlenA(name));
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The first call's size counts the terminator, the second's length does not: "abc" gives 4, then
  // 3. A variable set to nothing gives 1, then 0, and returns an empty string, not nullopt.
  return ToUtf8(value.c_str(), static_cast<int>(length));
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

std::string FilePath(const std::string& utf8) {
  const int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (wide_size <= 0) return utf8;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), wide_size);
  // The library opens files with the ANSI file functions: the short form of the
  // path has no characters that the ANSI code page could lose.
  wchar_t short_path[MAX_PATH + 1];
  const DWORD length = GetShortPathNameW(wide.c_str(), short_path, MAX_PATH + 1);
  // Zero means no short form, for example because the file does not exist yet; a larger result
  // means the buffer was too small. Both fall back to the full path.
  const wchar_t* chosen = length > 0 && length <= MAX_PATH ? short_path : wide.c_str();
  const int size = WideCharToMultiByte(CP_ACP, 0, chosen, -1, nullptr, 0, nullptr, nullptr);
  // With -1 as input length the size includes the terminator, which the resize below drops. The
  // minimum of 1 keeps that subtraction from wrapping below zero.
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, chosen, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

}  // namespace brevio::cli
