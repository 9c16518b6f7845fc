// What one send of a row means for the row: the rule that keeps every message at
// most once. A result whose request may have reached the gateway is final, or
// in_doubt when no answer was read; only a try after which the gateway certainly
// has nothing goes back to the queue.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "brevio/brevio.hpp"
#include "outbox.h"

namespace brevio::agent {

struct RetryRule {
  std::int32_t max_attempts = 5;  // tries that cannot have reached the gateway, then failed
  std::chrono::milliseconds first_delay{1000};  // doubled after each such try
  std::chrono::milliseconds longest_delay{std::chrono::minutes(10)};
};

// Why a row cannot be sent at all, before anything is built: nothing when it can.
std::optional<std::string> RowProblem(const NewRow& row);

// The row's result after the interface's result for it.
RowResult ResultOf(const ClaimedRow& row, const Result& sent, const RetryRule& rule);
// The row never went out (the agent stopped before its turn): back to the queue.
RowResult NotSent(const ClaimedRow& row);
// The row is unusable: rejected, nothing sent.
RowResult Rejected(const ClaimedRow& row, std::string detail);

}  // namespace brevio::agent
