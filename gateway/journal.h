// Where the requests are written: one JSON line each to the record file, and one
// short line each to the console. Lines of concurrent connections never mix.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "service.h"

namespace brevio::gateway {

class Journal : public RequestObserver {
 public:
  // Either stream may be null: no record file, or a quiet console. Neither is
  // closed here.
  Journal(std::FILE* record, std::FILE* console) : record_(record), console_(console) {}

  void Handled(const HandledRequest& handled) override;
  // A line of the gateway's own for the console, between the request lines.
  void Say(std::string_view line);

 private:
  static void WriteLine(std::FILE* stream, std::string_view line);

  std::mutex mutex_;
  std::FILE* record_;
  std::FILE* console_;
};

}  // namespace brevio::gateway
