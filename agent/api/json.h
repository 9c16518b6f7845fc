// The JSON reader and writer the API reads bodies and writes answers with.
#pragma once

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace brevio::agent::api {
using json::JsonMember;
using json::JsonString;
using json::JsonValue;
using json::ParseJson;
}  // namespace brevio::agent::api
