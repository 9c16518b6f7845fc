/*
 * Runs strace as a child attached to another process and turns its summary table into counts per
 * unit of work. The constructor returns once strace reports that it is attached, the caller runs
 * the work, and Finish stops strace and reads the table. tracer_ is positive only while tracing,
 * so a second Finish, such as the destructor's, returns an empty map.
 */
#include "syscall_count.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace brevio::bench {

SyscallCount::SyscallCount(pid_t pid)
    : summary_path_("/tmp/brevio-bench-strace-" + std::to_string(getpid()) + "-" +
                    std::to_string(pid)) {
  int messages[2];
  if (pipe(messages) != 0) return;
  const std::string target = std::to_string(pid);
  tracer_ = fork();
  if (tracer_ == 0) {
    dup2(messages[1], STDERR_FILENO);
    close(messages[0]);
    close(messages[1]);
    execlp("strace", "strace", "-f", "-c", "-o", summary_path_.c_str(), "-p", target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(messages[1]);
  // strace says "Process N attached with M threads" once every thread is traced.
  std::string said;
  char buffer[256];
  ssize_t count;
  while (said.find("attached") == std::string::npos &&
         (count = read(messages[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(count));
  }
  close(messages[0]);
  // End of file without the word means strace has ended or could not run, so it is reaped and
  // active() turns false.
  if (said.find("attached") == std::string::npos) {
    if (tracer_ > 0) waitpid(tracer_, nullptr, 0);
    tracer_ = -1;
  }
}

SyscallCount::~SyscallCount() { Finish(); }

std::map<std::string, long> SyscallCount::Finish() {
  std::map<std::string, long> calls;
  if (tracer_ <= 0) return calls;
  // On SIGINT strace detaches and writes its summary; the wait makes sure the file is complete
  // before it is read.
  kill(tracer_, SIGINT);
  waitpid(tracer_, nullptr, 0);
  tracer_ = -1;
  // Rows: % time, seconds, usecs/call, calls, [errors,] name.
  std::ifstream summary(summary_path_);
  std::string line;
  while (std::getline(summary, line)) {
    std::istringstream row(line);
    std::vector<std::string> fields;
    for (std::string field; row >> field;) fields.push_back(field);
    // Skips the heading and the dashed rules. The errors column may be blank, so the name is taken
    // from the end and the calls from the fourth field.
    if (fields.size() < 5 || fields[0].find_first_not_of("0123456789.") != std::string::npos) {
      continue;
    }
    calls[fields.back()] = std::stol(fields[3]);
  }
  std::remove(summary_path_.c_str());
  return calls;
}

std::string PerCallText(const std::map<std::string, long>& calls, double units) {
  const auto total = calls.find("total");
  if (total == calls.end() || units <= 0) return "not counted";
  std::vector<std::pair<long, std::string>> ranked;
  for (const auto& [name, count] : calls) {
    if (name != "total") ranked.emplace_back(count, name);
  }
  // Sorting through reverse iterators puts the largest count first.
  std::sort(ranked.rbegin(), ranked.rend());
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", static_cast<double>(total->second) / units);
  std::string text = number;
  std::string parts;
  for (const auto& [count, name] : ranked) {
    // Leaves out names that would round to 0.0, such as 30 calls over 1000 units; they still count
    // in the total.
    if (static_cast<double>(count) / units < 0.05) continue;
    std::snprintf(number, sizeof number, " %.1f", static_cast<double>(count) / units);
    parts += (parts.empty() ? "" : ", ") + name + number;
  }
  return parts.empty() ? text : text + " (" + parts + ")";
}

}  // namespace brevio::bench
