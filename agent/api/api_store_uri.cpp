/*
 * Picks the SQLite or PostgreSQL store by the URI's scheme, matched in lower case only.
 */
#include "api_store_uri.h"

#include "pg_api_store.h"
#include "sqlite_api_store.h"

namespace brevio::agent::api {

std::unique_ptr<ApiStore> OpenApiStore(const std::string& uri, std::string& error) {
  if (uri.starts_with("sqlite:")) return std::make_unique<SqliteApiStore>(uri.substr(7));
  // The PostgreSQL store connects on first use, so an unreachable server is not reported here.
  if (uri.starts_with("postgresql://") || uri.starts_with("postgres://")) {
    return std::make_unique<PgApiStore>(uri);
  }
  error = "the store is neither sqlite:PATH nor postgresql://...";
  return nullptr;
}

}  // namespace brevio::agent::api
