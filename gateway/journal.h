// Where the requests are written: one JSON line each to the record file, and one
// short line each to the console. Lines of concurrent connections never mix.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "service.h"

namespace brevio::gateway {

// Lines for one stream. Whoever finds the stream idle writes, and takes along what
// other connections add meanwhile: under load lines go out in batches, and no
// connection waits for another's write.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* stream) : stream_(stream) {}
  bool active() const { return stream_ != nullptr; }
  void Write(std::string_view line);

 private:
  std::FILE* stream_;
  std::mutex mutex_;
  std::string pending_;
  bool writing_ = false;
};

class Journal : public RequestObserver {
 public:
  // Either stream may be null: no record file, or a quiet console. Neither is
  // closed here.
  Journal(std::FILE* record, std::FILE* console)
      : record_(record), console_(console ? console : stdout), quiet_(console == nullptr) {}

  void Handled(const HandledRequest& handled) override;
  // A line of the gateway's own for the console, between the request lines.
  void Say(std::string_view line) { console_.Write(line); }

 private:
  LineWriter record_;
  LineWriter console_;
  bool quiet_;
};

}  // namespace brevio::gateway
