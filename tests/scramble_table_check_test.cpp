// The build takes only a scramble table that is a permutation of the byte values
// leaving 0x00 to 0x20 in place; this runs the same check the build runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/scramble_table.h"
#include "test_environment.h"

namespace brevio {
namespace {

int CheckTable(const std::filesystem::path& table) {
  const std::string command = std::string("\"") + BREVIO_CMAKE_COMMAND + "\" -DTABLE=\"" +
                              table.string() + "\" -DSOURCE=\"" BREVIO_SOURCE_DIR "\" -P \"" +
                              BREVIO_SOURCE_DIR "/tests/read_scramble_table.cmake\" > " +
                              (table.string() + ".out") + " 2>&1";
  return std::system(command.c_str());
}

TEST(ScrambleTableCheck, AcceptsThePermutationAndRejectsOthers) {
  testing::TestEnvironment env;
  const std::vector<std::uint8_t> good(records::kScrambleTable.begin(),
                                       records::kScrambleTable.end());
  const auto write = [&](const char* name, std::vector<std::uint8_t> bytes) {
    const auto path = env.log_dir() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  EXPECT_EQ(CheckTable(write("good.table", good)), 0);

  std::vector<std::uint8_t> moves_blank = good;
  std::swap(moves_blank[0x20], moves_blank[0x21]);
  std::vector<std::uint8_t> duplicate = good;
  duplicate[200] = duplicate[201];
  std::vector<std::uint8_t> short_table(good.begin(), good.end() - 1);
  for (const auto& [name, bytes] :
       {std::pair{"moves-blank.table", moves_blank}, std::pair{"duplicate.table", duplicate},
        std::pair{"short.table", short_table}}) {
    EXPECT_NE(CheckTable(write(name, bytes)), 0) << name;
  }
}

}  // namespace
}  // namespace brevio
