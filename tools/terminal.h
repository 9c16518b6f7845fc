// The terminal the command-line sender runs in, which speaks UTF-8: its arguments,
// its environment and its console. POSIX and Windows each have a file of their own.
#pragma once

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

// Creates a new, empty file that no other process can have opened, in the
// system's temporary directory; its path, or nothing with the reason in error.
std::optional<std::string> CreateTemporaryFile(std::string& error);

}  // namespace brevio::cli
