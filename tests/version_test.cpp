// brevio.h names the version the build's project declares.
#include <gtest/gtest.h>

#include <string>

#include "brevio.h"

namespace {

TEST(Version, HeaderMacrosMatchTheProjectVersion) {
  EXPECT_EQ(BREVIO_VERSION_MAJOR, BREVIO_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(BREVIO_VERSION_MINOR, BREVIO_PROJECT_VERSION_MINOR);
  EXPECT_EQ(BREVIO_VERSION_PATCH, BREVIO_PROJECT_VERSION_PATCH);
  EXPECT_EQ(std::string(BREVIO_VERSION), BREVIO_PROJECT_VERSION);
}

}  // namespace
