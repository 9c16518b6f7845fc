// The embedded store: one SQLite file in WAL mode with a busy timeout. The agent's
// liveness mark is a lock on PATH.agent-lock, which dies with the process.
#pragma once

#include <memory>
#include <string>

#include "store.h"

namespace brevio::agent {

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error);

}  // namespace brevio::agent
