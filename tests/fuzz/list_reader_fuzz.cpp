// Any bytes as a list file: the reader ends, and every value it hands out stays
// within its limit, for each way a list send takes its messages.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "fuzz_target.h"
#include "send/list_file_reader.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("brevio-list-fuzz-" + std::to_string(getpid())))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brevio::send::ListEntry;
  using brevio::send::MessageRule;
  const std::string& path = ScratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  const MessageRule rules[] = {
      {119, true, false}, {119, true, true}, {80, false, false}, {79, true, false}};
  for (const MessageRule& rule : rules) {
    brevio::send::ListFileReader reader(path.c_str());
    FUZZ_CHECK(reader.is_open());
    ListEntry entry;
    std::size_t entries = 0;
    while (reader.ReadEntry(entry, rule)) {
      FUZZ_CHECK(++entries <= size);  // every entry consumes at least one byte
      FUZZ_CHECK(entry.dest_name.view().size() <= 32);
      FUZZ_CHECK(entry.dest_no1.view().size() <= 4);
      FUZZ_CHECK(entry.dest_no2.view().size() <= 4);
      FUZZ_CHECK(entry.dest_no3.view().size() <= 4);
      FUZZ_CHECK(entry.message.view().size() <= rule.limit);
      FUZZ_CHECK(entry.message.view().find('\n') == std::string::npos || rule.tabs_as_line_feeds);
    }
  }
  std::remove(path.c_str());
  return 0;
}
