/*
 * Scans the decoded pairs and stops at the first that trips a check: a name on a fixed list
 * whatever its case, a token in either half, or the brv_ prefix anywhere in a value.
 */
#include "query.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "api_token.h"

namespace brevio::agent::api {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values,
  // which is undefined.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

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
