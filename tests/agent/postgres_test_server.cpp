// The test programs' one PostgreSQL server, as a test environment.
#include <gtest/gtest.h>

#include "postgres_server.h"

namespace brevio::agent::testing {
namespace {

PostgresServer* shared = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { shared = new PostgresServer(); }
  void TearDown() override {
    delete shared;
    shared = nullptr;
  }
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

PostgresServer& TestServer() { return *shared; }

}  // namespace brevio::agent::testing
