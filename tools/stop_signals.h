// Ctrl-C and termination requests while a command sends. The first one asks the
// run to stop, and says so on standard error: no new message starts, those in
// flight finish and are reported.
// A second one ends the program at once; output written with WriteLine is then
// still made of whole lines.
#pragma once

#include <stop_token>

namespace brevio::cli {

// Written to standard error, whole, when the first signal comes.
inline constexpr char kStoppingNote[] =
    "stopping: no new message starts, those in flight finish (a second signal ends at once)\n";

// One at a time: installs its handlers, and puts back the previous ones when it
// goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // The exit status a shell expects after the first signal (130 after SIGINT or
  // Ctrl-C, 143 after SIGTERM); 0 when none came.
  int exit_status() const;

 private:
  std::stop_source source_;
};

}  // namespace brevio::cli
