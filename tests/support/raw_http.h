// An HTTP client for tests that says exactly what it sends: one TCP connection to
// a loopback server, bytes written as given, answers read as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevio::testing {

struct HttpAnswer {
  int status = 0;       // 0: no answer (the connection closed or timed out)
  std::string headers;  // the status line and headers, as received
  std::string body;     // de-chunked

  // The first value of a header (name without case), or "".
  std::string Header(std::string_view name) const;
};

class RawHttp {
 public:
  // Connects to 127.0.0.1:port, from source (another loopback address) if given.
  explicit RawHttp(std::uint16_t port, const char* source = nullptr);
  ~RawHttp();
  RawHttp(const RawHttp&) = delete;
  RawHttp& operator=(const RawHttp&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Writes all of bytes; false when the server closed or refused them.
  bool Send(std::string_view bytes);
  // Reads one whole answer (fixed length, chunked, or to the close).
  HttpAnswer Read(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Reads a streamed answer's head and then its body until it holds text.
  bool ReadUntil(std::string_view text, std::string& seen,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Whether the server closes the connection within limit (reading what comes).
  bool ClosedWithin(std::chrono::milliseconds limit);
  void Close();

 private:
  // Up to size bytes, waiting until the deadline: the count, 0 at the close, -1
  // when the time ran out.
  long ReadSome(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffered_;
};

// One request on a fresh connection: GET (or method) with a Host header for port.
HttpAnswer HttpRequest(std::uint16_t port, std::string_view method, std::string_view target,
                       std::string_view body = {}, std::string_view extra_headers = {});

// The resident memory of this process (or of pid), in bytes.
std::size_t ResidentBytes(int pid = 0);

}  // namespace brevio::testing
