/*
 * Turns row states into their stored names and back. StateFromName searches kAllStates using
 * StateName itself, so a state missing from that array could be written but not read back.
 */
#include "outbox.h"

namespace brevio::agent {

const char* StateName(RowState state) {
  switch (state) {
    case RowState::queued:
      return "queued";
    case RowState::sending:
      return "sending";
    case RowState::accepted:
      return "accepted";
    case RowState::refused:
      return "refused";
    case RowState::failed:
      return "failed";
    case RowState::rejected:
      return "rejected";
    // Leaves the switch for the final return, which gives every path a value.
    case RowState::in_doubt:
      break;
  }
  return "in_doubt";
}

std::optional<RowState> StateFromName(std::string_view name) {
  for (const RowState state : kAllStates) {
    if (name == StateName(state)) return state;
  }
  return std::nullopt;
}

}  // namespace brevio::agent
