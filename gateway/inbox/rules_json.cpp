/*
 * Writes the outcome rules as JSON and replaces them from a JSON body with the same keys.
 * ReplaceRules checks the body member by member, with ReadRule for each rule and WholeNumber for
 * counts and the seed, gathering the results in locals. The shared OutcomeRules is touched once,
 * at the very end, so a refused body leaves the rules in force as they were and puts the reason in
 * error.
 */
#include "rules_json.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace brevio::gateway {
namespace {

// Whole numbers a double holds exactly.
constexpr double kLargestWhole = 9007199254740992.0;

// Comparing with the floor turns away 2.5 as well as NaN. The upper bound keeps the callers' casts
// to 64-bit integers in range, and out is left alone on refusal.
bool WholeNumber(const json::JsonValue& value, double low, double& out) {
  if (value.type != json::JsonValue::Type::number || std::floor(value.number) != value.number ||
      value.number < low || value.number > kLargestWhole) {
    return false;
  }
  out = value.number;
  return true;
}

bool ReadRule(const json::JsonValue& item, Rule& rule, std::string& error) {
  // A bare string is its own rule text, so both forms go through the same check below. An object
  // without "rule" leaves text null and is refused there.
  const json::JsonValue* text = &item;
  const json::JsonValue* times = nullptr;
  if (item.type == json::JsonValue::Type::object) {
    // Unknown keys are refused so that a misspelt "times" is reported instead of silently giving a
    // rule with no count.
    for (const auto& [key, value] : item.members) {
      if (key != "rule" && key != "times") {
        error = "unknown key in a rule: " + key;
        return false;
      }
    }
    text = item.Find("rule");
    times = item.Find("times");
  }
  if (text == nullptr || text->type != json::JsonValue::Type::string) {
    error = "a rule is \"SELECTOR=OUTCOME\" or {\"rule\":\"SELECTOR=OUTCOME\",\"times\":N}";
    return false;
  }
  std::optional<Rule> parsed = ParseRule(text->string, error);
  if (!parsed) return false;
  // Null is accepted because RulesJson writes it for a rule without a count; it leaves times as
  // ParseRule set it.
  if (times != nullptr && times->type != json::JsonValue::Type::null) {
    double count = 0;
    if (!WholeNumber(*times, 1, count)) {
      error = "times takes a whole number from 1 (or null for no end)";
      return false;
    }
    parsed->times = static_cast<std::int64_t>(count);
  }
  // Reached only when everything was accepted, so the caller's rule is unchanged after a refusal.
  rule = std::move(*parsed);
  return true;
}

}  // namespace

std::string RulesJson(const OutcomeRules& rules) {
  std::string list = "[";
  for (const Rule& rule : rules.rules()) {
    if (list.size() > 1) list += ',';
    json::JsonObject item;
    item.String("rule", rule.text);
    if (rule.times) {
      item.Number("times", static_cast<long long>(*rule.times));
    } else {
      item.Null("times");
    }
    list += item.Finish();
  }
  list += ']';
  const FailRate fail = rules.fail_rate_setting();
  char rate[32];
  // 17 significant digits bring back the same double when read again, though 0.1 shows as
  // 0.10000000000000001. The longest such text is 24 characters, which fits the buffer.
  std::snprintf(rate, sizeof rate, "%.17g", fail.rate);
  return json::JsonObject()
      .Raw("rules", list)
      .Raw("fail_rate", rate)
      .String("fail_with", OutcomeName(fail.with))
      .Raw("seed", std::to_string(fail.seed))
      .Finish();
}

// This replaces the settings as a whole and merges nothing: a key left out goes back to its
// default, so {} removes every rule.
bool ReplaceRules(std::string_view body, OutcomeRules& rules, std::string& error) {
  const std::optional<json::JsonValue> object = json::ParseJson(body, error);
  if (!object) return false;
  if (object->type != json::JsonValue::Type::object) {
    error = "the body is a JSON object";
    return false;
  }
  std::vector<Rule> list;
  FailRate fail;
  // The outcome used when the body has no "fail_with".
  fail.with.status = 'X';
  std::optional<std::uint64_t> seed;
  for (const auto& [key, value] : object->members) {
    if (key == "rules") {
      if (value.type != json::JsonValue::Type::array) {
        error = "rules is a list";
        return false;
      }
      for (const json::JsonValue& item : value.items) {
        Rule rule;
        if (!ReadRule(item, rule, error)) return false;
        list.push_back(std::move(rule));
      }
    } else if (key == "fail_rate") {
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (value.type != json::JsonValue::Type::number ||
          !(value.number >= 0 && value.number <= 1)) {
        error = "fail_rate takes a number from 0 to 1";
        return false;
      }
      fail.rate = value.number;
    } else if (key == "fail_with") {
      // A value that is not a string becomes nullopt and so shares the error for an unknown
      // outcome.
      const std::optional<Outcome> outcome =
          value.type == json::JsonValue::Type::string ? ParseOutcome(value.string) : std::nullopt;
      if (!outcome) {
        error = "fail_with takes a status letter, 0xNN, close or silence";
        return false;
      }
      fail.with = *outcome;
    } else if (key == "seed") {
      double number = 0;
      if (!WholeNumber(value, 0, number)) {
        error = "seed takes a whole number";
        return false;
      }
      seed = static_cast<std::uint64_t>(number);
    } else {
      error = "unknown key " + key + " (rules, fail_rate, fail_with, seed)";
      return false;
    }
  }
  // The optional tells a given seed of 0, which is kept, from an absent one, which is drawn at
  // random on each call. Send a seed to have the same one again.
  fail.seed = seed ? *seed : std::random_device{}();
  rules.Replace(std::move(list), std::move(fail));
  return true;
}

}  // namespace brevio::gateway
