// Reads the small JSON bodies that the programs' HTTP APIs take: standard JSON
// (RFC 8259) and nothing more, in UTF-8, nested at most a few levels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevio::json {

struct JsonMember;

struct JsonValue {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written

  // The member named key, or null when there is none (or this is no object).
  const JsonValue* Find(std::string_view key) const;
};

// A member of an object: a struct, since std::pair would want JsonValue complete
// where the vector above names it (clang's check of libstdc++ refuses it).
struct JsonMember {
  std::string name;
  JsonValue value;
};

// The whole of text as one JSON value; nothing but white space may follow it. On
// failure returns nothing with the reason (and the byte offset) in error.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error);

}  // namespace brevio::json
