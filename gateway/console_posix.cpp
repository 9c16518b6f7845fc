#include <pthread.h>
#include <signal.h>

#include "console.h"

namespace brevio::gateway {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void PrepareStopSignals() {
  // Blocked in every thread, the signals wait for sigwait instead of killing us.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A console pipe whose reader went away must not end the gateway.
  signal(SIGPIPE, SIG_IGN);
}

std::string WaitForStopSignal() {
  const sigset_t signals = StopSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  return received == SIGINT ? "SIGINT" : "SIGTERM";
}

void UseUtf8Console() {}

}  // namespace brevio::gateway
