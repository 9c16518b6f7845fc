/*
 * Sorts command-line arguments into options and positionals in one pass from left to right.
 * ParseOptions fills an Options that the accessors then read; at the first argument that breaks a
 * rule it returns nothing, with the reason in error.
 */
#include "common/options.h"

namespace brevio::cli {

std::optional<std::string> Options::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> Options::Values(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::vector<std::string>{} : found->second;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::span<const OptionRule> known_options, std::string& error) {
  Options options;
  bool only_positionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // An empty argument and a lone "-" count as positionals, even before "--".
    if (only_positionals || arg.size() < 2 || arg[0] != '-') {
      options.positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positionals = true;
      continue;
    }
    if (arg == "-h") arg = "--help";
    std::optional<std::string> inline_value;
    // Only the first '=' splits: "--to=a=b" gives "--to" and "a=b", and "--to=" gives an empty
    // value, not a missing one.
    if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
      inline_value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& candidate : known_options) {
      if (arg == candidate.name) rule = &candidate;
    }
    if (rule == nullptr) {
      error = "unknown option " + arg;
      return std::nullopt;
    }
    std::vector<std::string>& values = options.values_[arg];
    if (!values.empty() && !rule->repeatable) {
      error = arg + " may be given only once";
      return std::nullopt;
    }
    if (!rule->takes_value) {
      if (inline_value) {
        error = arg + " takes no value";
        return std::nullopt;
      }
      // A flag is stored as one empty string, which lets Has find it and the check above catch a
      // second one.
      values.emplace_back();
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, even "--"; ++i keeps the loop from
      // reading it again.
      inline_value = args[++i];
    }
    values.push_back(*inline_value);
  }
  return options;
}

}  // namespace brevio::cli
