// The system calls of a running process, all its threads, counted by strace over
// a stretch of work. Tracing slows the process down, so a benchmark counts in a
// pass of its own, apart from the timed rounds.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace brevio::bench {

class SyscallCount {
 public:
  // Attaches strace to pid and returns once it traces every thread; active() is
  // false when strace is missing or cannot attach.
  explicit SyscallCount(pid_t pid);
  ~SyscallCount();
  SyscallCount(const SyscallCount&) = delete;
  SyscallCount& operator=(const SyscallCount&) = delete;

  bool active() const { return tracer_ > 0; }
  // Detaches and returns the calls by name, with their sum under "total".
  std::map<std::string, long> Finish();

 private:
  pid_t tracer_ = -1;
  std::string summary_path_;
};

// "7.0 (accept4 1.0, close 2.0, ...)": calls per unit of work, the most frequent first.
std::string PerCallText(const std::map<std::string, long>& calls, double units);

}  // namespace brevio::bench
