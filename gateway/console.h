// The console brevio-gateway runs in: the stop signals it waits for, and UTF-8
// output. POSIX and Windows each have a file of their own.
#pragma once

#include <string>

namespace brevio::gateway {

// Makes SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and closing the console on
// Windows) something to wait for. Call before any thread starts.
void PrepareStopSignals();

// Blocks until a stop signal arrives; returns its name.
std::string WaitForStopSignal();

// Lets the console show the UTF-8 text of the console lines.
void UseUtf8Console();

}  // namespace brevio::gateway
