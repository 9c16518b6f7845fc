#include "store.h"

#include <algorithm>

#include "postgres_store.h"
#include "sqlite_store.h"

namespace brevio::agent {

bool Store::Claim(std::size_t limit, std::vector<ClaimedRow>& rows, std::string& error) {
  if (!Reserve(limit, rows, error)) return false;
  std::vector<std::int64_t> ids, marked;
  for (const ClaimedRow& row : rows) ids.push_back(row.id);
  if (!Mark({}, ids, marked, error)) {
    std::string ignored;
    Release(ids, ignored);
    rows.clear();
    return false;
  }
  std::erase_if(rows, [&](const ClaimedRow& row) {
    return !std::binary_search(marked.begin(), marked.end(), row.id);
  });
  return true;
}

std::vector<std::int64_t> InOrderOf(std::span<const std::int64_t> ids,
                                    std::vector<std::int64_t> found) {
  std::sort(found.begin(), found.end());
  std::vector<std::int64_t> ordered;
  for (const std::int64_t id : ids) {
    if (std::binary_search(found.begin(), found.end(), id)) ordered.push_back(id);
  }
  return ordered;
}

std::unique_ptr<Store> OpenStore(const std::string& uri, std::string& error) {
  if (uri.starts_with("sqlite:")) return OpenSqliteStore(uri.substr(7), error);
  if (uri.starts_with("postgresql://") || uri.starts_with("postgres://")) {
    return OpenPostgresStore(uri, error);
  }
  error = "the store '" + DisplayUri(uri) + "' is neither sqlite:PATH nor postgresql://...";
  return nullptr;
}

std::string DisplayUri(const std::string& uri) {
  // scheme://user:password@host...: the password is what lies between the first
  // ':' after the scheme and the last '@' of the authority.
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const std::size_t authority = scheme + 3;
  const std::size_t end = uri.find_first_of("/?#", authority);
  const std::string_view host_part = std::string_view(uri).substr(
      authority, end == std::string::npos ? std::string::npos : end - authority);
  const std::size_t at = host_part.rfind('@');
  std::string shown = uri;
  if (at != std::string_view::npos) {
    const std::size_t colon = host_part.substr(0, at).find(':');
    if (colon != std::string_view::npos) {
      shown.replace(authority + colon + 1, at - colon - 1, "***");
    }
  }
  // A password given as a query parameter.
  const std::size_t query = shown.find('?');
  if (query != std::string::npos) {
    std::size_t at_key = shown.find("password=", query);
    while (at_key != std::string::npos) {
      if (shown[at_key - 1] == '?' || shown[at_key - 1] == '&') {
        const std::size_t value = at_key + 9;
        const std::size_t value_end = std::min(shown.find('&', value), shown.size());
        shown.replace(value, value_end - value, "***");
      }
      at_key = shown.find("password=", at_key + 1);
    }
  }
  return shown;
}

}  // namespace brevio::agent
