/*
 * Turns parsed options into checked values for the library. The readers that can fail return
 * nullopt and fill the caller's error string, which stays untouched on success.
 */
#include "text_input.h"

#include <charconv>

#include "terminal.h"

namespace brevio::cli {

std::string ReadText(const Options& options, const char* option, const char* env) {
  std::optional<std::string> value = options.Value(option);
  // The environment is consulted only when the option has no value at all; an empty value still
  // wins over it.
  if (!value && env != nullptr) value = EnvironmentText(env);
  return value.value_or("");
}

std::optional<PhoneNumber> ReadNumber(const Options& options, const char* option, bool required,
                                      std::string& error) {
  const std::optional<std::string> value = options.Value(option);
  if (!value) {
    // An absent optional number is a success with empty parts, so callers can take nullopt to mean
    // an error.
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
  // from_chars stops at the first character it cannot use, so the end must be checked too: "12x"
  // parses as 12 but stops at the x and is refused. "2147483648" fails as out of range, and "+5"
  // fails because a leading plus is not accepted.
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
  // The blank goes in only once there is text before it: "see" and "you" give "see you", while an
  // empty first word adds nothing. Words that are all empty therefore end in the error below, just
  // like no words.
  for (const std::string& word : words) message += (message.empty() ? "" : " ") + word;
  if (message.empty()) {
    error = "no message text: give --message TEXT or the message as words";
    return std::nullopt;
  }
  return message;
}

}  // namespace brevio::cli
