#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace brevio::testing {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Starts at the first CR LF and so skips the status line. The first header of that name wins,
// compared without regard to case; an absent header and an empty one both give "".
std::string HttpAnswer::Header(std::string_view name) const {
  std::size_t at = headers.find("\r\n");
  while (at != std::string::npos && at + 2 < headers.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = headers.find("\r\n", start);
    const std::string_view line(headers.data() + start,
                                (end == std::string::npos ? headers.size() : end) - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameName(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = end;
  }
  return "";
}

// Does not report failure: the descriptor is left at -1, on which Send returns false and ReadSome
// returns 0.
RawHttp::RawHttp(std::uint16_t port, const char* source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (source) {
    inet_pton(AF_INET, source, &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Close();
  }
  // Set only after the bind, which therefore asked for port 0 and let the system choose the local
  // port.
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (fd_ >= 0 &&
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
  }
}

RawHttp::~RawHttp() { Close(); }

void RawHttp::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close, such as the destructor's, do nothing.
  fd_ = -1;
}

bool RawHttp::Send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return; without it SIGPIPE would end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return fd_ >= 0;
}

// Returns the byte count, 0 when the peer has closed, recv failed or there is no socket, and -1
// when time ran out or poll failed. ClosedWithin relies on 0 and -1 staying apart.
long RawHttp::ReadSome(char* buffer, std::size_t size,
                       std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd wanted{fd_, POLLIN, 0};
  // A deadline already past is raised to 0, which still picks up waiting data; a negative timeout
  // would make poll wait without end.
  if (::poll(&wanted, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return -1;
  const ssize_t got = ::recv(fd_, buffer, size, 0);
  return got < 0 ? 0 : static_cast<long>(got);
}

// One deadline covers the whole answer. If it passes or the peer closes early, the answer holds
// what was parsed so far, and status and headers stay at their defaults if the head was
// incomplete.
HttpAnswer RawHttp::Read(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  HttpAnswer answer;
  std::string& in = buffered_;
  char buffer[16384];
  bool closed = false;
  const auto more = [&] {
    const long got = ReadSome(buffer, sizeof buffer, deadline);
    if (got <= 0) {
      closed = true;
      return false;
    }
    in.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  std::size_t head_end;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    if (!more()) return answer;
  }
  // Keeps the last header line's CR LF but drops the blank line, so the 4 bytes erased are two
  // more than those kept.
  answer.headers = in.substr(0, head_end + 2);
  in.erase(0, head_end + 4);
  // In "HTTP/1.1 200 OK" the first space is at 8, so parsing starts at 9 and stops after 200.
  answer.status = std::atoi(answer.headers.c_str() + answer.headers.find(' ') + 1);
  const std::string length = answer.Header("Content-Length");
  if (!length.empty()) {
    const std::size_t want = std::strtoull(length.c_str(), nullptr, 10);
    while (in.size() < want && more()) {
    }
    answer.body = in.substr(0, want);
    in.erase(0, std::min(want, in.size()));
  } else if (SameName(answer.Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      std::size_t line_end;
      while ((line_end = in.find("\r\n")) == std::string::npos) {
        if (!more()) return answer;
      }
      // The size is hexadecimal and parsing stops at the CR: "1a" gives 26, so the loop waits for
      // 2 + 2 + 26 + 2 = 32 bytes, the chunk's own CR LF included.
      const std::size_t size = std::strtoull(in.c_str(), nullptr, 16);
      while (in.size() < line_end + 2 + size + 2) {
        if (!more()) return answer;
      }
      answer.body.append(in, line_end + 2, size);
      in.erase(0, line_end + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    // With neither a length nor chunks, only the close or the deadline marks the end of the body.
    while (!closed && more()) {
    }
    answer.body = std::move(in);
    in.clear();
  }
  return answer;
}

// Searches all of seen after each read, so a text split across two reads is found. Bytes after the
// text stay in seen and do not go back to buffered_.
bool RawHttp::ReadUntil(std::string_view text, std::string& seen, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  seen += buffered_;
  buffered_.clear();
  while (seen.find(text) == std::string::npos) {
    const long got = ReadSome(buffer, sizeof buffer, deadline);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Discards whatever still arrives. A reset counts as closed too, since ReadSome gives 0 for it.
bool RawHttp::ClosedWithin(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[16384];
  for (;;) {
    const long got = ReadSome(buffer, sizeof buffer, deadline);
    if (got == 0) return true;
    if (got < 0) return false;
  }
}

// extra_headers go in as they are, so each must end in CR LF. A PUT or POST with an empty body
// still states a length of 0.
HttpAnswer HttpRequest(std::uint16_t port, std::string_view method, std::string_view target,
                       std::string_view body, std::string_view extra_headers) {
  RawHttp client(port);
  std::string request = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  request += extra_headers;
  if (!body.empty() || method == "PUT" || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;
  client.Send(request);
  return client.Read();
}

std::size_t ResidentBytes(int pid) {
  std::ifstream statm(pid == 0 ? std::string("/proc/self/statm")
                               : "/proc/" + std::to_string(pid) + "/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  // The first two fields are total and resident size in pages: 256 resident pages of 4096 bytes
  // make 1 MiB. If the file cannot be read, the result is 0.
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace brevio::testing
