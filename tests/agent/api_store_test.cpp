// The API's part of an SQLite store, called from many threads at once.
#include <gtest/gtest.h>

#include "agent_harness.h"
#include "api_store_check.h"
#include "api_store_uri.h"
#include "store.h"

namespace brevio::agent::testing {
namespace {

TEST(SqliteApiStore, ManySubmittersAtOnceEachGetTheirOwnRowsAndAFailureFailsAlone) {
  brevio::testing::TestEnvironment env;
  const std::filesystem::path path = env.log_dir() / "outbox.db";
  std::string error;
  const std::unique_ptr<Store> outbox = OpenStore("sqlite:" + path.string(), error);
  // The outbox is initialised before the API store opens the same path, because the check needs an
  // initialised store. The locals are destroyed in reverse order, so both stores go before env.
  ASSERT_TRUE(outbox) << error;
  ASSERT_TRUE(outbox->Init(error)) << error;
  const std::unique_ptr<api::ApiStore> store = api::OpenApiStore("sqlite:" + path.string(), error);
  ASSERT_TRUE(store) << error;
  // Reads the database by its path, not through the store being checked.
  CheckConcurrentSubmissions(*store,
                             [&](const std::string& sql) { return SqliteQuery(path, sql); });
}

}  // namespace
}  // namespace brevio::agent::testing
