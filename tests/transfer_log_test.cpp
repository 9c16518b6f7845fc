#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_environment.h"
#include "transport/transfer_log.h"

namespace brevio {
namespace {

using testing::TestEnvironment;

TEST(TransferLog, StampsEachLineAndWritesCrLf) {
  TestEnvironment env;
  const transport::Settings settings = env.SettingsFor(1);
  transport::AppendTransferLog(settings, "nRet=[%d] CALL=[%s%s%s] \n", 1, "010", "123", "456");
  transport::AppendTransferLog(settings, "two\nlines\n");
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  nRet=[1] CALL=[010123456] \r\n"
            "2026-12-22 10:20:30  two\r\nlines\r\n");
}

TEST(TransferLog, TextWithoutLineFeedRunsIntoTheNextStamp) {
  TestEnvironment env;
  const transport::Settings settings = env.SettingsFor(1);
  transport::AppendTransferLog(settings, "open");
  transport::AppendTransferLog(settings, "%s\n", "next");
  EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  open2026-12-22 10:20:30  next\r\n");
}

TEST(TransferLog, LongTextsAreWrittenWhole) {
  TestEnvironment env;
  const std::string text(3000, 'x');
  transport::AppendTransferLog(env.SettingsFor(1), "%s\n", text.c_str());
  EXPECT_EQ(env.LogText(), "2026-12-22 10:20:30  " + text + "\r\n");
}

TEST(TransferLog, MissingDirectoryLosesTheLineSilently) {
  TestEnvironment env;
  transport::Settings settings = env.SettingsFor(1);
  const std::string missing = (env.log_dir() / "missing").string() + "/";
  settings.log_dir = missing.c_str();
  transport::AppendTransferLog(settings, "lost\n");
  EXPECT_FALSE(std::filesystem::exists(env.log_dir() / "missing"));
  EXPECT_FALSE(env.LogExists());
}

// One clock reading names the file and stamps the line, so a line at 23:59:59
// stays in its day and the next one after midnight starts the next day's file.
std::tm AroundMidnight() {
  static thread_local int calls = 0;
  std::tm now{};
  now.tm_year = 2026 - 1900;
  now.tm_mon = 11;
  now.tm_mday = 31;
  now.tm_hour = 23;
  now.tm_min = 59;
  now.tm_sec = 59;
  if (calls++ % 2 == 1) {
    now.tm_year += 1;
    now.tm_mon = 0;
    now.tm_mday = 1;
    now.tm_hour = now.tm_min = now.tm_sec = 0;
  }
  return now;
}

TEST(TransferLog, EachLineGoesIntoTheFileOfItsOwnDate) {
  TestEnvironment env;
  transport::Settings settings = env.SettingsFor(1);
  settings.local_time = &AroundMidnight;
  transport::AppendTransferLog(settings, "late\n");
  transport::AppendTransferLog(settings, "early\n");
  auto read = [&](const char* name) {
    std::ifstream file(env.log_dir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(read("20261231.LOG"), "2026-12-31 23:59:59  late\r\n");
  EXPECT_EQ(read("20270101.LOG"), "2027-01-01 00:00:00  early\r\n");
}

}  // namespace
}  // namespace brevio
