// The list-file reader on its own: what its buffer must not change, and the end of
// the list.
#include <gtest/gtest.h>

#include <fstream>

#include "send/list_file_reader.h"
#include "test_environment.h"

namespace brevio {
namespace {

using send::ListEntry;
using send::ListFileReader;
using send::MessageRule;

class ListReader : public ::testing::Test {
 protected:
  std::string WriteList(const std::string& content) {
    const std::string path = (env_.log_dir() / "list.txt").string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The messages of every entry, read with rule.
  std::vector<std::string> Messages(const std::string& content, MessageRule rule = {}) {
    ListFileReader reader(WriteList(content).c_str());
    EXPECT_TRUE(reader.is_open());
    std::vector<std::string> messages;
    ListEntry entry;
    while (reader.ReadEntry(entry, rule)) messages.emplace_back(entry.message.view());
    return messages;
  }

  testing::TestEnvironment env_;
};

// Wherever the reader's buffer ends, a CR LF is still one line end and the
// separator is still one character.
TEST_F(ListReader, LineEndsAcrossEveryBufferBoundary) {
  const std::string entry = "Kim 010 1234 5678 m\r\n";
  for (std::size_t padding = 16 * 1024 - 40; padding < 16 * 1024 + 8; ++padding) {
    const std::string blank_lines(padding, '\n');
    EXPECT_EQ(Messages(blank_lines + entry + "Lee 011 2345 6789\r\nnext line\r\n"),
              (std::vector<std::string>{"m", "next line"}))
        << padding;
  }
}

TEST_F(ListReader, LineLongerThanTheBufferIsReadPast) {
  const std::string line = "Kim 010 1234 5678 " + std::string(100 * 1024, 'm') + "\n";
  EXPECT_EQ(Messages(line + "Lee 011 2345 6789 second\n"),
            (std::vector<std::string>{std::string(119, 'm'), "second"}));
  EXPECT_EQ(Messages(line, MessageRule{80, false, false}),
            (std::vector<std::string>{std::string(80, 'm')}));
}

TEST_F(ListReader, TokenLongerThanTheBufferIsReadPast) {
  const std::string name(40 * 1024, 'n');
  ListFileReader reader(WriteList(name + " 010 123456789 5678 hi\n").c_str());
  ListEntry entry;
  ASSERT_TRUE(reader.ReadEntry(entry, {}));
  EXPECT_EQ(entry.dest_name.view(), std::string(32, 'n'));
  EXPECT_EQ(entry.dest_no2.view(), "1234");
  EXPECT_EQ(entry.dest_no3.view(), "5678");
  EXPECT_EQ(entry.message.view(), "hi");
}

TEST_F(ListReader, TheEndStaysTheEnd) {
  ListFileReader reader(WriteList("Kim 010 1234 5678 m\n\n").c_str());
  ListEntry entry;
  EXPECT_TRUE(reader.ReadEntry(entry, {}));
  EXPECT_FALSE(reader.ReadEntry(entry, {}));
  EXPECT_FALSE(reader.ReadEntry(entry, {}));
  reader.Close();
  EXPECT_FALSE(reader.is_open());
  EXPECT_FALSE(reader.ReadEntry(entry, {}));
}

TEST_F(ListReader, MissingFileIsNotOpen) {
  ListFileReader reader((env_.log_dir() / "absent.txt").string().c_str());
  EXPECT_FALSE(reader.is_open());
  ListEntry entry;
  EXPECT_FALSE(reader.ReadEntry(entry, {}));
}

// A zero byte in the file ends the value as the record sees it, and nothing else.
TEST_F(ListReader, ZeroByteEndsTheText) {
  constexpr char kList[] = "Kim 010 1234 5678 a\0b\nLee 1 2 3 c\n";
  ListFileReader reader(WriteList(std::string(kList, sizeof kList - 1)).c_str());
  ListEntry entry;
  ASSERT_TRUE(reader.ReadEntry(entry, {}));
  EXPECT_STREQ(entry.message.c_str(), "a");
  ASSERT_TRUE(reader.ReadEntry(entry, {}));
  EXPECT_STREQ(entry.dest_name.c_str(), "Lee");
  EXPECT_STREQ(entry.message.c_str(), "c");
}

}  // namespace
}  // namespace brevio
