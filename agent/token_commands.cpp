// brevio-agent token add, list and revoke: the bearer tokens of the submit API.
#include <cstdio>

#include "api_store_uri.h"
#include "api_token.h"
#include "commands.h"
#include "config.h"
#include "store.h"

namespace brevio::agent {

// Issues, lists and revokes bearer tokens through an api::ApiStore on the same URI as the outbox.
// One function does it all: it checks the words, has an ordinary Store confirm the schema version,
// then opens the token store and runs the one action. A new token's text goes to stdout and its id
// and hash to the store, so the text can't be read back later.
const char kTokenHelp[] = R"(Usage: brevio-agent token add NAME [--store URI] [--config FILE]
       brevio-agent token list [--store URI]
       brevio-agent token revoke NAME [--store URI]

The bearer tokens of the HTTP submit API (docs/api.md). add prints a new token
once: the store keeps only its SHA-256, so keep the token where the client can
read it. list shows each token's name, id, when it was made, last used and
revoked. revoke refuses the token from its next request on; its rows stay.
)";

int RunToken(const Args& args) {
  std::string error;
  const std::optional<cli::Options> options = cli::ParseOptions(args, StoreOptions(), error);
  if (!options) return UsageError("token", error);
  if (options->Has("--help")) {
    std::fputs(kTokenHelp, stdout);
    return 0;
  }
  const std::vector<std::string>& words = options->positionals();
  const std::string action = words.empty() ? "" : words[0];
  const bool named = action == "add" || action == "revoke";
  // The size test comes before words[1] is read, which makes that index valid. "add", "list x" and
  // an empty name are all refused.
  if ((!named && action != "list") || words.size() != (named ? 2u : 1u) ||
      (named && words[1].empty())) {
    return UsageError("token", "give add NAME, list or revoke NAME");
  }
  const std::optional<std::string> uri = ReadStoreUri(*options, error);
  if (!uri) return UsageError("token", error);
  {
    // Opened for the schema check alone; the block closes this connection before the token store
    // opens its own.
    const std::unique_ptr<Store> store = OpenStore(*uri, error);
    if (!store || !CheckSchema(*store, error)) return Failure("token", error);
  }
  const std::unique_ptr<api::ApiStore> tokens = api::OpenApiStore(*uri, error);
  if (!tokens) return Failure("token", error);

  if (action == "add") {
    const std::optional<api::IssuedToken> token = api::IssueToken();
    if (!token) return Failure("token", "the operating system gave no random bytes");
    // Stored before it is printed, so that a token the user sees is one the store has accepted.
    if (!tokens->AddToken(words[1], token->id, token->hash, error)) {
      return Failure("token", error);
    }
    std::printf("%s\n", token->text.c_str());
    // The notice goes to stderr, leaving the token alone on stdout for a script to capture.
    std::fprintf(stderr,
                 "brevio-agent token: made token %s (id %s); it is shown only now, keep it\n",
                 words[1].c_str(), token->id.c_str());
    return 0;
  }
  if (action == "revoke") {
    // Empty means the store failed; false means that it worked but found no token to revoke under
    // this name.
    const std::optional<bool> revoked = tokens->RevokeToken(words[1], error);
    if (!revoked) return Failure("token", error);
    if (!*revoked) return Failure("token", "no token named " + words[1] + " to revoke");
    std::printf("revoked token %s\n", words[1].c_str());
    return 0;
  }
  // Only list gets this far: other words were refused above, and add and revoke have returned.
  const std::optional<std::vector<api::TokenEntry>> list = tokens->Tokens(error);
  if (!list) return Failure("token", error);
  std::printf("%-20s %-16s %-20s %-20s %s\n", "name", "id", "created", "last used", "revoked");
  for (const api::TokenEntry& entry : *list) {
    // Same widths as the heading. They are minimums: a name over 20 characters is printed whole
    // and shifts its row. The strings value_or makes live until printf returns, so their c_str()
    // pointers hold.
    std::printf("%-20s %-16s %-20s %-20s %s\n", entry.name.c_str(), entry.id.c_str(),
                entry.created_at.c_str(), entry.last_used_at.value_or("-").c_str(),
                entry.revoked_at.value_or("-").c_str());
  }
  return 0;
}

}  // namespace brevio::agent
