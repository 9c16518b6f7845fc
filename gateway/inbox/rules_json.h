// The outcome rules and the failure rate as the inbox API shows and takes them:
//   {"rules":[{"rule":"0109999=X","times":null},{"rule":"any=X","times":1}],
//    "fail_rate":0,"fail_with":"X","seed":0}
// A rule may be given as its text alone; "times" limits how many requests it
// decides before it goes.
#pragma once

#include <string>
#include <string_view>

#include "outcome_rules.h"

namespace brevio::gateway {

std::string RulesJson(const OutcomeRules& rules);

// Replaces every rule and the failure rate with what body says (a key left out
// takes its default: no rules, no failure rate, fail_with "X", a random seed).
// False with the reason in error, and nothing changed, when body does not read.
bool ReplaceRules(std::string_view body, OutcomeRules& rules, std::string& error);

}  // namespace brevio::gateway
