// What the gateway does with a request: answer it with a status letter, or fail
// in a way a real network can (close the connection, say nothing), and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevio::gateway {

enum class Fault {
  none,     // reply with the status
  close,    // close the connection before replying
  silence,  // never reply; read on until the client gives up
};

struct Outcome {
  std::uint8_t status = 'O';
  Fault fault = Fault::none;
  std::string reason = "accepted";

  bool accepted() const { return fault == Fault::none && status == 'O'; }
};

// "X" or any other single character, "0x85" for any byte, "close", "silence".
std::optional<Outcome> ParseOutcome(std::string_view text);

// The outcome as ParseOutcome reads it: the letter for a printable status,
// otherwise 0xNN; "close" or "silence" for a fault.
std::string OutcomeName(const Outcome& outcome);

}  // namespace brevio::gateway
