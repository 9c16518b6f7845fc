// Bearer tokens of the submit API. A token is "brv_" + a public id + "_" + a secret,
// both random from the operating system. The store keeps the id and the SHA-256 of
// the whole token, never the token itself: the token is shown once, when made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevio::agent::api {

struct IssuedToken {
  std::string id;    // public: the store's key, shown by "token list"
  std::string text;  // the whole token, for the Authorization header; shown once
  std::string hash;  // what the store keeps
};

// A new token; nothing when the operating system gives no random bytes.
std::optional<IssuedToken> IssueToken();

// The id in a token's text, when the text has the shape of one.
std::optional<std::string> TokenId(std::string_view text);

// The lower-case hex SHA-256 of the token text, as the store keeps it.
std::string TokenHash(std::string_view text);

// Whether a presented token's hash equals the kept one, in time that does not
// depend on where they differ.
bool SameTokenHash(std::string_view presented, std::string_view kept);

// The lower-case hex SHA-256 of any bytes (request bodies, for replays).
std::string Sha256Hex(std::string_view bytes);

}  // namespace brevio::agent::api
