// The query string of a request URL as its decoded name=value pairs, and what the
// API refuses to find there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevio::agent::api {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Whether the query carries what looks like a credential: a parameter named as
// credentials are, or a value shaped like one of the API's tokens.
bool QueryHoldsCredential(const QueryPairs& pairs);

}  // namespace brevio::agent::api
