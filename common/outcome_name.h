// The name of each brevio::Outcome as the programs write it in their JSON lines
// and tables: the enumerator's own name ("accepted", "connect_failed", ...).
#pragma once

#include "brevio/brevio.hpp"

namespace brevio::cli {

const char* OutcomeName(Outcome outcome);

}  // namespace brevio::cli
