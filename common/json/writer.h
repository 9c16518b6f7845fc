// JSON as the programs write it: strings, numbers, null, and objects whose keys
// are known in advance. What is written is always UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brevio::json {

// text as a JSON string literal, quotes included: '"', '\\' and the control
// characters escaped, UTF-8 as it is, and each byte that is not UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

// Lower-case hex digits, two per byte, nothing between them.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Builds one object, key by key, in the order written.
class JsonObject {
 public:
  JsonObject& String(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, long long value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  // value must be a complete JSON value (an object built here, for instance).
  JsonObject& Raw(std::string_view key, std::string_view value);

  std::string Finish() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace brevio::json
