// The journal of a list send, for resuming after any stop, a killed process
// included: the command line that shapes the records (never the password), the
// list file's size and hash (a changed list is not resumed), then a line before each recipient's
// request goes out, one once its reply is in, and one with its outcome when it is reported. Every
// line is one system call, so a killed process leaves whole lines; lines are made durable (fsync)
// in batches of kSyncEvery and at the end, which bounds what a crash of the machine can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "common/outcome_name.h"

namespace brevio::cli {

inline constexpr std::size_t kSyncEvery = 64;

// Which list file a journal is of: its size and its bytes' hash.
struct ListIdentity {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const ListIdentity&) const = default;
};

class Journal {
 public:
  // A new journal at path holding args and the list's identity (an existing file
  // is refused), or one continued (append); nothing with the reason in error.
  static std::unique_ptr<Journal> Create(const std::string& path,
                                         const std::vector<std::string>& args,
                                         const ListIdentity& list, std::string& error);
  static std::unique_ptr<Journal> Continue(const std::string& path, std::string& error);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // From any thread.
  void Started(std::size_t index);
  void Replied(std::size_t index);
  void Finished(std::size_t index, Outcome outcome);
  void Sync();

 private:
  explicit Journal(int fd) : fd_(fd) {}
  void Write(const std::string& line);
  void Append(const std::string& line);

  int fd_;
  std::mutex mutex_;
  std::size_t unsynced_ = 0;
};

// What a journal says of a list.
struct JournalState {
  std::vector<std::string> args;  // the command line after "batch"
  ListIdentity list;              // the list file the run read
  std::vector<std::size_t> done;  // answered, or settled without the gateway
  // Requests that may have reached the gateway without a reply: started with no
  // outcome, or an exchange that failed after its request began to go out.
  std::vector<std::size_t> in_doubt;
};

std::optional<JournalState> ReadJournal(const std::string& path, std::string& error);

}  // namespace brevio::cli
