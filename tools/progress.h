// The batch command's progress line on a terminal: done/total, the rate, and the
// time left, rewritten in place at most ten times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace brevio::cli {

class Progress {
 public:
  // Shows nothing unless out is a terminal.
  Progress(std::FILE* out, std::size_t total);
  void Update(std::size_t done);
  // Ends the line, once something was shown.
  void Finish();

 private:
  void Show(std::size_t done);

  std::FILE* out_;
  bool shown_ = false;
  bool on_terminal_;
  std::size_t total_;
  std::size_t last_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace brevio::cli
