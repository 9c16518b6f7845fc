// What the user typed, made ready for the library: UTF-8 text converted to code
// page 949 and held to the byte limit of the export that takes it, numbers split
// into their three parts. Every failure comes with a message that names the option
// and, for the password, never its value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "phone_number.h"

namespace brevio::cli {

struct TextRule {
  const char* option;         // "--name"
  std::size_t limit;          // bytes in code page 949
  const char* env = nullptr;  // the variable read when the option is not given
  bool secret = false;        // a password: its value never shows in a message
};

// The text in code page 949, or nothing with the reason in error. what names the
// text in messages ("--message", "the password"); export_name the export whose
// limit it is.
std::optional<std::string> ToCp949(std::string_view utf8, const std::string& what,
                                   std::size_t limit, const char* export_name, bool secret,
                                   std::string& error);

// The option's text (else the environment variable's, else empty) in code page 949.
std::optional<std::string> ReadText(const Options& options, const TextRule& rule,
                                    const char* export_name, std::string& error);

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
