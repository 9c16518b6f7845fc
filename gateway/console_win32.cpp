#include <windows.h>

#include "console.h"

namespace brevio::gateway {
namespace {

HANDLE stop_event = nullptr;
DWORD stop_kind = CTRL_C_EVENT;

BOOL WINAPI OnConsoleControl(DWORD kind) {
  stop_kind = kind;
  SetEvent(stop_event);
  return TRUE;
}

}  // namespace

void PrepareStopSignals() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

std::string WaitForStopSignal() {
  WaitForSingleObject(stop_event, INFINITE);
  return stop_kind == CTRL_C_EVENT       ? "Ctrl-C"
         : stop_kind == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                         : "console close";
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace brevio::gateway
