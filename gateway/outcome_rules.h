// The outcomes chosen by the command line: rules by destination number prefix, by
// kind and by account, and a failure rate drawn from a seeded generator, so that a
// run can be repeated.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "request.h"

namespace brevio::gateway {

// SELECTOR=OUTCOME. SELECTOR: digits (dashes allowed) that the destination number
// begins with; kind:UC (any kind code, or kind:short); user:ID; any.
struct Rule {
  enum class Selector { any, dest_prefix, kind, user };
  Selector selector = Selector::any;
  std::string value;  // the digits or the user id
  RequestKind kind = RequestKind::short_form;
  Outcome outcome;
  std::string text;  // as written, for the reason

  // user is the account the request is sent for: its own user_id, or for a short
  // form the account of its held connection.
  bool Matches(const Request& request, std::string_view user) const;
};

std::optional<Rule> ParseRule(std::string_view text, std::string& error);

class OutcomeRules {
 public:
  OutcomeRules() = default;
  OutcomeRules(OutcomeRules&& other) noexcept;
  OutcomeRules& operator=(OutcomeRules&& other) noexcept;

  void Add(Rule rule) { rules_.push_back(std::move(rule)); }
  // rate lies in [0, 1]; a request that no rule decides fails with `with` at that rate.
  void SetFailRate(double rate, Outcome with, std::uint64_t seed);
  double fail_rate() const { return fail_rate_; }
  std::uint64_t seed() const { return seed_; }

  // The first matching rule's outcome, else a failure drawn at the failure rate,
  // else nothing: the request is left to the account check.
  std::optional<Outcome> Decide(const Request& request, std::string_view user);

 private:
  std::vector<Rule> rules_;
  double fail_rate_ = 0;
  Outcome fail_with_;
  std::uint64_t seed_ = 0;
  std::mutex mutex_;
  std::mt19937_64 generator_;
};

}  // namespace brevio::gateway
