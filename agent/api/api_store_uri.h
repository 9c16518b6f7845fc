// The submit API's part of the store a URI names, as the agent's stores read it:
// "sqlite:PATH" or a libpq connection URI ("postgresql://...").
#pragma once

#include <memory>
#include <string>

#include "api_store.h"

namespace brevio::agent::api {

// Nothing, with the reason in error, for a URI of neither kind.
std::unique_ptr<ApiStore> OpenApiStore(const std::string& uri, std::string& error);

}  // namespace brevio::agent::api
