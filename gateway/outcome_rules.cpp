#include "outcome_rules.h"

#include <algorithm>

namespace brevio::gateway {
namespace {

std::optional<RequestKind> KindNamed(std::string_view name) {
  if (name == KindName(RequestKind::short_form)) return RequestKind::short_form;
  for (const records::KindCode& entry : records::kKindCodes) {
    if (name == entry.code) return entry.kind;
  }
  return std::nullopt;
}

// "UC, bC, ..., aC or short": every name a kind selector takes.
std::string KindNames() {
  std::string names;
  for (const records::KindCode& entry : records::kKindCodes) {
    names += std::string(entry.code) + ", ";
  }
  names.resize(names.size() - 2);
  return names + " or " + std::string(KindName(RequestKind::short_form));
}

// The draw of the generator as a number in [0, 1): the same on every platform,
// which the standard's distributions do not promise.
double Uniform(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

bool Rule::Matches(const Request& request, std::string_view user) const {
  switch (selector) {
    case Selector::any:
      return true;
    case Selector::kind:
      return request.kind == kind;
    case Selector::user:
      return user == value;
    case Selector::dest_prefix:
      return request.is_message() &&
             (request.dest_no1 + request.dest_no2 + request.dest_no3).starts_with(value);
  }
  return false;
}

std::optional<Rule> ParseRule(std::string_view text, std::string& error) {
  const std::size_t equals = text.rfind('=');
  if (equals == std::string_view::npos) {
    error = "a rule is SELECTOR=OUTCOME: " + std::string(text);
    return std::nullopt;
  }
  const std::string_view selector = text.substr(0, equals);
  const std::optional<Outcome> outcome = ParseOutcome(text.substr(equals + 1));
  if (!outcome) {
    error = "unknown outcome '" + std::string(text.substr(equals + 1)) +
            "' (a status letter, 0xNN, close or silence)";
    return std::nullopt;
  }
  Rule rule;
  rule.text = std::string(text);
  rule.outcome = *outcome;
  rule.outcome.reason = "rule " + rule.text;
  if (selector == "any") {
    rule.selector = Rule::Selector::any;
  } else if (selector.starts_with("kind:")) {
    const std::optional<RequestKind> kind = KindNamed(selector.substr(5));
    if (!kind) {
      error = "unknown kind in '" + std::string(text) + "' (" + KindNames() + ")";
      return std::nullopt;
    }
    rule.selector = Rule::Selector::kind;
    rule.kind = *kind;
  } else if (selector.starts_with("user:") && selector.size() > 5) {
    rule.selector = Rule::Selector::user;
    rule.value = std::string(selector.substr(5));
  } else {
    std::string digits(selector);
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      error = "unknown selector '" + std::string(selector) +
              "' (number digits, kind:KIND, user:ID or any)";
      return std::nullopt;
    }
    rule.selector = Rule::Selector::dest_prefix;
    rule.value = digits;
  }
  return rule;
}

OutcomeRules::OutcomeRules(OutcomeRules&& other) noexcept
    : rules_(std::move(other.rules_)),
      fail_rate_(other.fail_rate_),
      fail_with_(std::move(other.fail_with_)),
      seed_(other.seed_),
      generator_(other.generator_) {}

OutcomeRules& OutcomeRules::operator=(OutcomeRules&& other) noexcept {
  rules_ = std::move(other.rules_);
  fail_rate_ = other.fail_rate_;
  fail_with_ = std::move(other.fail_with_);
  seed_ = other.seed_;
  generator_ = other.generator_;
  return *this;
}

void OutcomeRules::Add(Rule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void OutcomeRules::SetFailRate(double rate, Outcome with, std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  fail_rate_ = rate;
  fail_with_ = std::move(with);
  fail_with_.reason = "fail-rate";
  seed_ = seed;
  generator_.seed(seed);
}

double OutcomeRules::fail_rate() const {
  std::lock_guard lock(mutex_);
  return fail_rate_;
}

std::uint64_t OutcomeRules::seed() const {
  std::lock_guard lock(mutex_);
  return seed_;
}

std::vector<Rule> OutcomeRules::rules() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

FailRate OutcomeRules::fail_rate_setting() const {
  std::lock_guard lock(mutex_);
  return {fail_rate_, fail_with_, seed_};
}

void OutcomeRules::Replace(std::vector<Rule> rules, FailRate fail_rate) {
  std::lock_guard lock(mutex_);
  rules_ = std::move(rules);
  fail_rate_ = fail_rate.rate;
  fail_with_ = std::move(fail_rate.with);
  fail_with_.reason = "fail-rate";
  seed_ = fail_rate.seed;
  generator_.seed(seed_);
}

std::optional<Outcome> OutcomeRules::Decide(const Request& request, std::string_view user) {
  std::lock_guard lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (!rule->Matches(request, user)) continue;
    Outcome outcome = rule->outcome;
    if (rule->times && --*rule->times <= 0) rules_.erase(rule);
    return outcome;
  }
  if (fail_rate_ <= 0) return std::nullopt;
  if (Uniform(generator_) < fail_rate_) return fail_with_;
  return std::nullopt;
}

}  // namespace brevio::gateway
