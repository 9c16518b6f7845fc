#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "stop_signals.h"

namespace brevio::cli {
namespace {

// The handler may only touch these: a pipe to the thread that requests the stop.
std::atomic<int> signals_seen{0};
std::atomic<int> first_signal{0};
int wake_fds[2] = {-1, -1};
struct sigaction previous_int, previous_term;
std::thread watcher;

constexpr char kStop = 's';
constexpr char kQuit = 'q';

// The first signal puts back the default action of both, so that a second one
// ends the process in the kernel, whichever thread it comes to and whatever
// that thread is doing; no handler has to run for it.
void EndOnTheNextSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

extern "C" void OnSignal(int signal) {
  if (signals_seen.fetch_add(1) > 0) _exit(128 + signal);  // came before the reset took
  EndOnTheNextSignal();
  first_signal.store(signal);
  [[maybe_unused]] const ssize_t noted =
      write(STDERR_FILENO, kStoppingNote, sizeof kStoppingNote - 1);
  const char byte = kStop;
  [[maybe_unused]] const ssize_t written = write(wake_fds[1], &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
  signals_seen.store(0);
  first_signal.store(0);
  if (pipe(wake_fds) != 0) return;  // no stop on request then, only the default end
  watcher = std::thread([this] {
    char byte = 0;
    while (read(wake_fds[0], &byte, 1) == 1 || errno == EINTR) {
      if (byte == kStop) source_.request_stop();
      if (byte == kQuit) return;
      byte = 0;
    }
  });
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

StopSignals::~StopSignals() {
  if (wake_fds[0] == -1) return;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  const char byte = kQuit;
  [[maybe_unused]] const ssize_t written = write(wake_fds[1], &byte, 1);
  watcher.join();
  close(wake_fds[0]);
  close(wake_fds[1]);
  wake_fds[0] = wake_fds[1] = -1;
}

int StopSignals::exit_status() const {
  const int signal = first_signal.load();
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace brevio::cli
