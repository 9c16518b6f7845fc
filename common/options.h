// The options of one command line, for brevio and brevio-gateway alike: --name
// VALUE, --name=VALUE and --flag, each known to the command in advance; everything
// else is a positional argument.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevio::cli {

struct OptionRule {
  const char* name;  // with its dashes: "--to"
  bool takes_value;
  bool repeatable = false;
};

class Options {
 public:
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  // The option's value; the last one when it was given more than once.
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

 private:
  friend std::optional<Options> ParseOptions(const std::vector<std::string>&,
                                             std::span<const OptionRule>, std::string&);
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positionals_;
};

// "--" ends the options; "-h" is read as "--help" where the command knows it.
std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::span<const OptionRule> known_options, std::string& error);

// What --version prints for the program: "brevio-gateway 1.0.0".
std::string VersionLine(const char* program);

}  // namespace brevio::cli
