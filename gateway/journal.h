// Where the requests are written: one JSON line each to the record file, and one
// short line each to the console, once the request's reply has gone out (or could
// not), in the order of the request numbers. A thread of the journal's own turns
// the requests into lines and writes them, so that a connection hands its request
// over and goes on at once. Lines of concurrent connections never mix.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service.h"

namespace brevio::gateway {

class Journal : public RequestObserver {
 public:
  // The most requests whose lines wait for an earlier one's: past it, the lines
  // go out without it, and its own line follows when it comes (a client that reads
  // no reply holds its request's line back only so long).
  static constexpr std::size_t kMostWaitingLines = 65536;

  // Either stream may be null: no record file, or a quiet console (the gateway's
  // own lines then go to standard output). Neither is closed here. with_raw false
  // leaves the request's hex out of the record lines.
  Journal(std::FILE* record, std::FILE* console, bool with_raw = true,
          std::size_t most_waiting = kMostWaitingLines);
  ~Journal() { Finish(); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Both lines of a request are written once its reply has gone out (or could
  // not), so that the record says what the client got; a request's lines wait for
  // those of the requests numbered before it.
  void Answered(const HandledRequest& handled) override;
  // A line of the gateway's own for the console, between the request lines.
  void Say(std::string_view line);
  // Writes out everything handed over so far and ends the thread; nothing is
  // written afterwards. Call it before the streams are closed.
  void Finish();

 private:
  // A request, or a line of the gateway's own when handled is empty.
  struct Entry {
    std::optional<HandledRequest> handled;
    std::string said;
  };
  void Add(Entry entry);
  // Moves the answered requests that are next in number to pending_.
  void MoveOnInOrder();
  void WriteLoop();

  std::FILE* record_;
  std::FILE* console_;
  bool quiet_;
  bool with_raw_;
  std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> pending_;  // to be written, in this order
  // The requests from number next_number_ on that were answered out of their
  // turn, waiting for those before them; an empty place is not answered yet.
  std::deque<std::optional<HandledRequest>> early_;
  std::uint64_t next_number_ = 1;
  bool idle_ = false;  // the thread waits for an entry
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace brevio::gateway
