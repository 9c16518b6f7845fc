/*
 * Turns the first console event into a stop request and a remembered exit status; a second one
 * ends the process. The handler is a plain function, so it reaches the live StopSignals through
 * file-wide variables.
 */
#include <windows.h>

#include <atomic>

#include "stop_signals.h"

namespace brevio::cli {
namespace {

// Console control events arrive on a thread of their own, which may request the
// stop itself.
std::atomic<int> events_seen{0};
std::atomic<int> first_status{0};
std::stop_source* stopping = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 143;
  // fetch_add returns the count before the increment, so just the first event gets past this line.
  if (events_seen.fetch_add(1) > 0) ExitProcess(static_cast<UINT>(status));
  first_status.store(status);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStoppingNote, sizeof kStoppingNote - 1, &written,
            nullptr);
  if (stopping != nullptr) stopping->request_stop();
  // TRUE marks the event as handled; for Ctrl-C this keeps the default handler from ending the
  // process.
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  events_seen.store(0);
  first_status.store(0);
  // Set before the handler is installed, so that an event cannot find it null.
  stopping = &source_;
  SetConsoleCtrlHandler(&OnControl, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(&OnControl, FALSE);
  stopping = nullptr;
}

int StopSignals::exit_status() const { return first_status.load(); }

}  // namespace brevio::cli
