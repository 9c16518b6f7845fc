// The JSON reader and writer the API reads bodies and writes answers with.
#pragma once

#include "json_reader.h"
#include "json_text.h"

namespace brevio::agent::api {
using gateway::JsonMember;
using gateway::JsonString;
using gateway::JsonValue;
using gateway::ParseJson;
}  // namespace brevio::agent::api
