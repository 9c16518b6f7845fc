// The query string of a request URL, split into its decoded name=value pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevio::agent::api {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Splits at '&' and '=', decoding %XX and '+'; nothing for a bad %-escape.
std::optional<QueryPairs> ReadQuery(std::string_view query);

// Whether the query carries what looks like a credential: a parameter named as
// credentials are, or a value shaped like one of the API's tokens.
bool QueryHoldsCredential(const QueryPairs& pairs);

}  // namespace brevio::agent::api
