// The API's crash check, on either store: a client submitting with an
// Idempotency-Key per message and retrying on every error, while the agent is
// killed with SIGKILL at random moments and started again on the same port; at
// the end each key has exactly one row, and the emulator received each accepted
// message exactly once. BREVIO_AGENT_API_CRASH_KEYS and BREVIO_AGENT_CRASH_KILLS
// make it a soak.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "api_harness.h"

namespace brevio::agent::testing {

// agent: initialised, not started, on a store that query reads (SQL in, rows as
// SqliteQuery gives them out); gateway: the emulator it sends to, with a delay.
// in_flight: the rows the agent (8 connections) holds in flight at most.
void CheckRetriedKeysAcrossKills(ApiAgent& agent, Gateway& gateway,
                                 const std::function<std::string(const std::string&)>& query,
                                 std::size_t in_flight);

}  // namespace brevio::agent::testing
