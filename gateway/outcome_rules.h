// The outcomes chosen by the command line, or replaced while the gateway runs:
// rules by destination number prefix, by kind and by account, and a failure rate
// drawn from a seeded generator, so that a run can be repeated.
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
  // How many more requests the rule decides before it goes; none: no end.
  std::optional<std::int64_t> times;

  // user is the account the request is sent for: its own user_id, or for a short
  // form the account of its held connection.
  bool Matches(const Request& request, std::string_view user) const;
};

std::optional<Rule> ParseRule(std::string_view text, std::string& error);

// The failure rate and what it answers.
struct FailRate {
  double rate = 0;  // in [0, 1]
  Outcome with;
  std::uint64_t seed = 0;
};

// Thread-safe: requests are decided while the rules are read or replaced.
class OutcomeRules {
 public:
  OutcomeRules() = default;
  OutcomeRules(OutcomeRules&& other) noexcept;
  OutcomeRules& operator=(OutcomeRules&& other) noexcept;

  void Add(Rule rule);
  // rate lies in [0, 1]; a request that no rule decides fails with `with` at that rate.
  void SetFailRate(double rate, Outcome with, std::uint64_t seed);
  double fail_rate() const;
  std::uint64_t seed() const;

  // The rules as they stand (those with a count show what is left of it), and the
  // failure rate.
  std::vector<Rule> rules() const;
  FailRate fail_rate_setting() const;
  // Puts these in place of every rule and the failure rate, at once.
  void Replace(std::vector<Rule> rules, FailRate fail_rate);

  // The first matching rule's outcome, else a failure drawn at the failure rate,
  // else nothing: the request is left to the account check.
  std::optional<Outcome> Decide(const Request& request, std::string_view user);

 private:
  std::vector<Rule> rules_;
  double fail_rate_ = 0;
  Outcome fail_with_{.status = 'X', .reason = "fail-rate"};
  std::uint64_t seed_ = 0;
  mutable std::mutex mutex_;
  std::mt19937_64 generator_;
};

}  // namespace brevio::gateway
