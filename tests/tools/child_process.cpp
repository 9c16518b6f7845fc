/*
 * Starts a program with its output and error streams on pipes and collects both as text. Pump is
 * the one place that reads them; ReadLine, AwaitErr and Wait call it in a loop with the time they
 * have left. Each Pump serves both streams, so a child filling one pipe is not stuck while the
 * caller waits on the other. Wait collects the exit status once both streams have ended, and the
 * destructor kills a child whose status was never collected.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace brevio::testing {
namespace {

// A change "NAME=value" sets or replaces a variable and "NAME=" removes it. The name is compared
// with its '=', so "PATH=" leaves "PATHEXT=x" alone; each change must therefore contain one.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
    if (change.size() > name.size()) env.push_back(change);
  }
  return env;
}

// The pointers lead into texts, which must stay unchanged while they are in use. The closing null
// is how argv and envp mark their end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  int out[2];
  int err[2];
  // With O_CLOEXEC the child keeps only the copies made as descriptors 1 and 2, not the original
  // pipe ends.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_texts = {program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = Environment(env);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  // posix_spawn takes a path and does not search PATH. It returns the error number, which is why
  // the message uses spawned and not errno.
  const int spawned =
      posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, its reads would never see the end of the stream.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
}

ChildProcess::~ChildProcess() {
  // Once Wait has stored a code of 0 or more the child is reaped and its pid may belong to another
  // process, so it is neither signalled nor waited for.
  if (pid_ > 0 && exit_code_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// False means only that both streams have ended; a wait that ran out also returns true, so callers
// check their own deadline.
bool ChildProcess::Pump(std::chrono::milliseconds limit) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  const nfds_t open = (out_fd_ >= 0) + (err_fd_ >= 0);
  if (open == 0) return false;
  // Poll gets the first open entries, so a lone error stream has to move to the front.
  if (out_fd_ < 0) fds[0] = fds[1];
  if (poll(fds, open, static_cast<int>(limit.count())) <= 0) return true;
  for (nfds_t i = 0; i < open; ++i) {
    // A hang-up also sets revents; the read then returns 0 and the stream is closed below.
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
    const bool is_out = fds[i].fd == out_fd_;
    if (count > 0) {
      (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(count));
    } else {
      close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

// Takes one line off out_, without its newline: "a\nb" gives "a" and leaves "b". An unfinished
// last line stays in out_ and yields nullopt.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0 || !Pump(left)) break;
  }
  const std::size_t end = out_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = out_.substr(0, end);
  out_.erase(0, end + 1);
  return line;
}

// Leaves err_ as it is, so text that came before the call counts too.
bool ChildProcess::AwaitErr(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (err_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || err_fd_ < 0 || !Pump(left)) return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) const { kill(pid_, signal); }

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The child is left running when time runs out, and Wait may be called again.
    if (left.count() <= 0) return -1;
    Pump(left);
  }
  // Both streams ended: the child is gone or about to be.
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

Finished Run(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
  ChildProcess child(program, args, env);
  // On a timeout the code is -1, the output so far is returned, and the destructor kills the
  // child.
  const int code = child.Wait();
  return {code, child.out(), child.err()};
}

}  // namespace brevio::testing
