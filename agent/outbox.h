// The outbox as the agent sees it: the rows it claims, the results it writes back,
// and the states a row goes through. The table itself is a public contract
// (docs/agent.md); every store keeps it the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brevio::agent {

// queued -> sending -> one final state. A row leaves sending only by its result,
// or for in_doubt when its agent died while it was in flight.
enum class RowState {
  queued,    // waiting to be claimed (again, after a try that cannot have reached the gateway)
  sending,   // claimed and committed before the first byte of its request left
  accepted,  // the gateway answered 'O'
  refused,   // the gateway answered 'X'
  failed,    // any other answer, or certainly nothing reached the gateway, tries used up
  rejected,  // the row itself cannot be sent; nothing was sent
  in_doubt,  // the request may have reached the gateway and no answer was read
};

// The name stored in the state column: "queued", "in_doubt", ...
const char* StateName(RowState state);
std::optional<RowState> StateFromName(std::string_view name);
inline constexpr RowState kAllStates[] = {RowState::queued,  RowState::sending, RowState::accepted,
                                          RowState::refused, RowState::failed,  RowState::rejected,
                                          RowState::in_doubt};

// What an application writes: only dest_no, sender_no and message are needed.
struct NewRow {
  std::string dest_no;
  std::string sender_no;
  std::string message;  // UTF-8
  std::optional<std::string> dest_name;
  std::optional<std::string> url;         // a URL message
  bool secret = false;                    // scrambled content
  std::optional<std::string> reserve_at;  // the gateway-side reservation, YYYYMMDD[HHMM[SS]]
};

// A claimed row: what the agent needs to send it.
struct ClaimedRow {
  std::int64_t id = 0;
  NewRow content;
  std::int32_t attempts = 0;  // this try included (from its reserve on)
};

// What became of one claimed row. A row that goes back to queued waits retry_after.
struct RowResult {
  std::int64_t id = 0;
  RowState state = RowState::failed;
  std::string outcome;  // the C++ interface's outcome name
  std::int32_t code = 0;
  std::string detail;
  std::chrono::milliseconds retry_after{0};
};

struct OutboxStatus {
  std::map<RowState, std::int64_t> counts;  // every state, zeros included
  // The oldest queued row's creation time as the store writes it, when there is one.
  std::optional<std::string> oldest_queued;
  std::optional<std::int64_t> oldest_queued_id;
  std::int64_t due = 0;           // queued rows whose time has come
  std::int64_t agents_alive = 0;  // agents holding their liveness mark now
};

}  // namespace brevio::agent
