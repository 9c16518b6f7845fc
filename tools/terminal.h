// The terminal the command-line sender runs in, which speaks UTF-8: its arguments,
// its environment and its console. POSIX and Windows each have a file of their own.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace brevio::cli {

// The arguments after the program name, in UTF-8. Windows hands its programs the
// arguments in the ANSI code page, so there they are read again as UTF-16.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// An environment variable's value in UTF-8, or nothing when it is not set.
std::optional<std::string> EnvironmentText(const char* name);

// Lets the console show the UTF-8 text that the tool prints.
void UseUtf8Console();

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// A file path as the C library's file functions take it: the UTF-8 path itself
// on POSIX, its short form in the ANSI code page on Windows.
std::string FilePath(const std::string& utf8);

}  // namespace brevio::cli
