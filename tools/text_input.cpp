#include "text_input.h"

#include <charconv>

#include "terminal.h"
#include "text/code_page.h"

namespace brevio::cli {

std::optional<std::string> ToCp949(std::string_view utf8, const std::string& what,
                                   std::size_t limit, const char* export_name, bool secret,
                                   std::string& error) {
  const text::Cp949Text converted = text::Utf8ToCp949(utf8);
  if (!converted.ok) {
    if (secret) {
      error = what + " holds a character that code page 949 cannot hold";
    } else if (converted.invalid_utf8) {
      error = what + " is not UTF-8 text (at byte " + std::to_string(converted.at + 1) + ")";
    } else {
      error = what + " holds \"" + converted.unmappable + "\", which code page 949 cannot hold";
    }
    return std::nullopt;
  }
  if (converted.bytes.size() > limit) {
    error = secret ? what + " has more than " + std::to_string(limit) + " bytes"
                   : what + " has " + std::to_string(converted.bytes.size()) +
                         " bytes in code page 949; " + export_name + " carries at most " +
                         std::to_string(limit);
    return std::nullopt;
  }
  return converted.bytes;
}

std::optional<std::string> ReadText(const Options& options, const TextRule& rule,
                                    const char* export_name, std::string& error) {
  std::optional<std::string> value = options.Value(rule.option);
  std::string what = rule.secret ? "the password" : rule.option;
  if (!value && rule.env != nullptr) {
    value = EnvironmentText(rule.env);
    if (value && !rule.secret) what = rule.env;
  }
  return ToCp949(value.value_or(""), what, rule.limit, export_name, rule.secret, error);
}

std::optional<PhoneNumber> ReadNumber(const Options& options, const char* option, bool required,
                                      std::string& error) {
  const std::optional<std::string> value = options.Value(option);
  if (!value) {
    if (!required) return PhoneNumber{};
    error = std::string(option) + " is required";
    return std::nullopt;
  }
  std::optional<PhoneNumber> number = ParsePhoneNumber(*value);
  if (!number) {
    error = std::string(option) + ": '" + *value +
            "' is not a telephone number (write it as 010-1234-5678)";
  }
  return number;
}

std::optional<std::int32_t> ReadInteger(const Options& options, const char* option,
                                        std::int32_t fallback, std::string& error) {
  const std::optional<std::string> value = options.Value(option);
  if (!value) return fallback;
  std::int32_t number = 0;
  const auto [end, failure] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (value->empty() || failure != std::errc() || end != value->data() + value->size()) {
    error = std::string(option) + " takes a 32-bit whole number, not '" + *value + "'";
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> MessageText(const Options& options, std::string& error) {
  const std::vector<std::string>& words = options.positionals();
  if (options.Has("--message")) {
    if (!words.empty()) {
      error = "give the message either with --message or as words, not both";
      return std::nullopt;
    }
    std::optional<std::string> message = options.Value("--message");
    if (message && message->empty()) {
      error = "--message is empty: give the message text";
      return std::nullopt;
    }
    return message;
  }
  std::string message;
  for (const std::string& word : words) message += (message.empty() ? "" : " ") + word;
  if (message.empty()) {
    error = "no message text: give --message TEXT or the message as words";
    return std::nullopt;
  }
  return message;
}

}  // namespace brevio::cli
