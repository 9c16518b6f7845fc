// The DLL's own settings on Windows: CMake hands the log directory through two
// layers of quoting into a C string, where each backslash must arrive single.
#include <gtest/gtest.h>

#include <string>

#include "transport/core_settings.h"

namespace brevio {
namespace {

TEST(BuiltinSettings, TransferLogLiesInTalenLogOnDriveC) {
  const std::string path = std::string(transport::BuiltinSettings().log_dir) + "20261222.LOG";
  EXPECT_EQ(path, "C:\\TALEN\\LOG\\20261222.LOG");
}

}  // namespace
}  // namespace brevio
