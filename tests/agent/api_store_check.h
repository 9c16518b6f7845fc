// The API's store under many submitters at once, on either store: the writer
// gathers their submissions into shared transactions, and yet each keyed one gets
// exactly its own rows, one key sent from many threads adds one row, and a
// submission that fails in the store fails alone, adding nothing.
#pragma once

#include <functional>
#include <string>

#include "api_store.h"

namespace brevio::agent::testing {

// store: initialised, with no token yet; query: SQL in, each row's columns joined
// with '|', one row a line.
void CheckConcurrentSubmissions(api::ApiStore& store,
                                const std::function<std::string(const std::string&)>& query);

}  // namespace brevio::agent::testing
