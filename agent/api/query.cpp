#include "query.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "api_token.h"

namespace brevio::agent::api {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<QueryPairs> ReadQuery(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view piece = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (piece.empty()) continue;
    const std::size_t equals = std::min(piece.find('='), piece.size());
    std::optional<std::string> name = Decode(piece.substr(0, equals));
    std::optional<std::string> value =
        Decode(equals < piece.size() ? piece.substr(equals + 1) : std::string_view());
    if (!name || !value) return std::nullopt;
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

bool QueryHoldsCredential(const QueryPairs& pairs) {
  static constexpr std::array<std::string_view, 12> kNames{
      "token",  "access_token", "api_key", "apikey", "key",           "password",
      "passwd", "secret",       "auth",    "bearer", "authorization", "api_token"};
  for (const auto& [name, value] : pairs) {
    const std::string lower = Lower(name);
    if (std::find(kNames.begin(), kNames.end(), lower) != kNames.end()) return true;
    if (TokenId(value) || TokenId(name)) return true;
    if (value.find("brv_") != std::string::npos) return true;
  }
  return false;
}

}  // namespace brevio::agent::api
