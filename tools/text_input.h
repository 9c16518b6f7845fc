// What the user typed, made ready for the library: texts as given, numbers split
// into their three parts. Every failure comes with a message that names the option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "phone_number.h"

namespace brevio::cli {

// The option's text, else the environment variable's (when env is given), else
// empty. Texts go to the library as they were typed: it converts them and holds
// them to their fields.
std::string ReadText(const Options& options, const char* option, const char* env = nullptr);

// The option's telephone number; an option that is not given reads as three empty
// parts unless it is required.
std::optional<PhoneNumber> ReadNumber(const Options& options, const char* option, bool required,
                                      std::string& error);

// The option's 32-bit whole number, or fallback when it is not given.
std::optional<std::int32_t> ReadInteger(const Options& options, const char* option,
                                        std::int32_t fallback, std::string& error);

// The message: --message, or the positional words joined by blanks; not both, and
// not empty.
std::optional<std::string> MessageText(const Options& options, std::string& error);

}  // namespace brevio::cli
