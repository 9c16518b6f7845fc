// The shared store: one PostgreSQL database that any number of agents on any
// number of machines claim from (FOR UPDATE SKIP LOCKED). Each agent's liveness
// mark is a session advisory lock on its row in brevio_agent, which the server
// drops with the agent's session.
#pragma once

#include <memory>
#include <string>

#include "store.h"

namespace brevio::agent {

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error);

}  // namespace brevio::agent
