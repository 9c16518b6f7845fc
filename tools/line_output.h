// Output lines that a program ended at any moment leaves whole: each line goes
// out in one system call, after whatever the stream still held.
#pragma once

#include <cstdio>
#include <string>

namespace brevio::cli {

// Writes line and a line feed.
void WriteLine(std::FILE* stream, std::string line);

}  // namespace brevio::cli
