#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "test_environment.h"
#include "transport/transfer_log.h"

namespace brevio {
namespace {

using testing::TestEnvironment;

TEST(TransferLog, StampsEachLineAndWritesCrLf) {
  TestEnvironment env;
  const transport::CoreSettings settings = env.SettingsFor(1);
  transport::AppendTransferLog(settings, "nRet=[%d] CALL=[%s%s%s] \n", 1, "010", "123", "456");
  transport::AppendTransferLog(settings, "two\nlines\n");
  EXPECT_EQ(env.LogText(),
            "2026-12-22 10:20:30  nRet=[1] CALL=[010123456] \r\n"
            "2026-12-22 10:20:30  two\r\nlines\r\n");
}

TEST(TransferLog, TextWithoutLineFeedRunsIntoTheNextStamp) {
  TestEnvironment env;
  const transport::CoreSettings settings = env.SettingsFor(1);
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

// The stamp is 21 bytes: a line is kLogLineMax bytes with 4073 bytes of text
// and its line feed stored as CR LF. Longer ones keep their first 4094 bytes as
// stored and end in CR LF, even where the cut parts a stored CR LF.
TEST(TransferLog, LineLongerThan4096BytesIsCutToExactly4096) {
  const std::string stamp = testing::kLogStamp;
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {std::string(4073, 'a') + "\n", stamp + std::string(4073, 'a') + "\r\n"},
      {std::string(4075, 'b'), stamp + std::string(4075, 'b')},
      {std::string(4074, 'c') + "\n", stamp + std::string(4073, 'c') + "\r\n"},
      {std::string(65536, 'd') + "\n", stamp + std::string(4073, 'd') + "\r\n"},
      {std::string(4072, 'e') + "\n\n", stamp + std::string(4072, 'e') + "\r\r\n"},
  };
  for (const auto& c : cases) {
    TestEnvironment env;
    transport::AppendTransferLog(env.SettingsFor(1), "%s", c.text.c_str());
    const std::string text = env.LogText();
    EXPECT_LE(text.size(), transport::kLogLineMax);
    EXPECT_TRUE(text == c.stored) << text.size() << " bytes, not " << c.stored.size();
  }
}

// Each line leaves in one write: eight threads appending over-long lines at once
// leave every line whole and in one piece.
TEST(TransferLog, ConcurrentOverLongLinesStayWhole) {
  TestEnvironment env;
  const transport::CoreSettings settings = env.SettingsFor(1);
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&settings, t] {
      const std::string part(65536, static_cast<char>('A' + t));
      for (int i = 0; i < kLines; ++i) {
        transport::AppendTransferLog(settings, "nRet=[1] CALL=[%s%s%s] \n", part.c_str(), "", "");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = env.LogText();
  ASSERT_EQ(text.size(), transport::kLogLineMax * kThreads * kLines);
  for (std::size_t at = 0; at < text.size(); at += transport::kLogLineMax) {
    const std::string line = text.substr(at, transport::kLogLineMax);
    const std::string head = std::string(testing::kLogStamp) + "nRet=[1] CALL=[";
    ASSERT_EQ(line.substr(0, head.size()), head) << at;
    const char filler = line[head.size()];
    ASSERT_EQ(line.find_first_not_of(filler, head.size()), transport::kLogLineMax - 2) << at;
    ASSERT_EQ(line.substr(transport::kLogLineMax - 2), "\r\n") << at;
  }
}

TEST(TransferLog, MissingDirectoryLosesTheLineSilently) {
  TestEnvironment env;
  transport::CoreSettings settings = env.SettingsFor(1);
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
  transport::CoreSettings settings = env.SettingsFor(1);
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

// A clock may give any field values: the file name and the stamp are the
// "%d" and "%02d" texts of them whatever they are.
struct OddTime {
  int year, mon, mday, hour, min, sec;
  const char* file;
  const char* line;
};
const OddTime kOddTimes[] = {
    {2026, 11, 31, 23, 59, 60, "20261231.LOG", "2026-12-31 23:59:60  odd\r\n"},
    {999, 0, 1, 0, 0, 0, "9990101.LOG", "999-01-01 00:00:00  odd\r\n"},
    {12026, 0, 9, 7, 5, 3, "120260109.LOG", "12026-01-09 07:05:03  odd\r\n"},
    {2026, 11, 22, 10, 120, -1, "20261222.LOG", "2026-12-22 10:120:-1  odd\r\n"},
};
thread_local const OddTime* odd_time = nullptr;
std::tm OddClock() {
  std::tm now{};
  now.tm_year = odd_time->year - 1900;
  now.tm_mon = odd_time->mon;
  now.tm_mday = odd_time->mday;
  now.tm_hour = odd_time->hour;
  now.tm_min = odd_time->min;
  now.tm_sec = odd_time->sec;
  return now;
}

TEST(TransferLog, NameAndStampOfAnyClockValues) {
  for (const OddTime& c : kOddTimes) {
    TestEnvironment env;
    transport::CoreSettings settings = env.SettingsFor(1);
    settings.local_time = &OddClock;
    odd_time = &c;
    transport::AppendTransferLog(settings, "odd\n");
    std::ifstream file(env.log_dir() / c.file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.line) << c.file;
  }
}

}  // namespace
}  // namespace brevio
