// The core's settings: everything the library's operations take from outside: the gateway
// endpoints, the time limits, where the transfer log lives, and the seams to the platform. The
// exports pass BuiltinSettings(); tests pass their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "records/scramble_table.h"
#include "transport/socket_platform.h"

namespace brevio::transport {

using LocalClock = std::tm (*)();

struct CoreSettings {
  const char* primary_host = "";
  const char* secondary_host = "";
  // Held connections: whether a primary host name that cannot be looked up still
  // leads to the secondary host, as the exports do. The C++ interface says no: a
  // mistyped name is an error, not a reason to send elsewhere.
  bool secondary_after_unknown_primary = true;
  std::uint16_t port = 0;
  // With its trailing separator; the file is YYYYMMDD.LOG. Null: no transfer log.
  const char* log_dir = "";
  int held_timeout_ms = 0;    // held connections: each send and each receive
  int direct_timeout_ms = 0;  // direct exchange: connecting and each receive
  // The whole send and the whole receive of one record, held and direct alike;
  // each piece still waits at most its own limit above. 0 sets no bound.
  int record_deadline_ms = 0;
  const SocketPlatform* sockets = nullptr;
  // Where the direct exchange reports its failures, one message each.
  std::FILE* failure_reports = nullptr;
  LocalClock local_time = nullptr;
  // The substitution of the scrambled kinds; the gateway must hold the same table.
  const records::ScrambleTable* scramble_table = &records::kScrambleTable;
};

// The settings fixed at build time, with the system's sockets, clock and stderr.
CoreSettings BuiltinSettings();

// The local date and time of day, read from the system clock.
std::tm SystemLocalTime();

}  // namespace brevio::transport
