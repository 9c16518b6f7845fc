// The outbox schema, as the steps that build it: step n brings a database from
// version n - 1 to n. Add a table, a column or an index by appending a step (for
// both stores); init applies the steps a database has not seen, in one
// transaction, and records the version in brevio_schema.
#pragma once

#include <span>

namespace brevio::agent {

struct SchemaStep {
  int version;
  const char* sqlite;      // one or more statements
  const char* postgresql;  // one or more statements
};

std::span<const SchemaStep> SchemaSteps();
// The version the steps reach, which run needs.
int LatestSchemaVersion();

}  // namespace brevio::agent
