// A program started as a child process with its standard output and error read
// through pipes, for the tests that drive brevio-gateway and brevio as a user
// would. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::testing {

class ChildProcess {
 public:
  // env holds NAME=VALUE entries that replace or add to this process's
  // environment; an entry NAME= without a value removes the variable.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its line end; nothing when the
  // output ended or no line came within the time limit.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads until standard error holds text: false when it did not within the limit.
  bool AwaitErr(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(5));
  void Signal(int signal) const;
  pid_t pid() const { return pid_; }
  // Waits for the exit, reading the rest of both streams: the exit code, or 128
  // plus the signal that ended it; -1 when it did not end within the limit.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // What was read and not yet taken by ReadLine; after Wait, everything left.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is there within the limit; false when nothing more will come.
  bool Pump(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  int exit_code_ = -1;
};

struct Finished {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs the program to its end.
Finished Run(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {});

}  // namespace brevio::testing
