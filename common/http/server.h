// A small HTTP/1.1 server for the programs (the emulator's inbox, the agent's API)
// over libmicrohttpd: bounded in every dimension an outside client controls, routes
// by method and path, fixed and streamed responses, optional TLS.
//
// Handlers run on the server's few worker threads and must not block; a response
// that waits for news is a Stream, which holds no thread while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevio::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What one client may take. Requests beyond a limit are answered with its status
// (431, 414, 413) or, for connections and time, closed.
struct Limits {
  unsigned connections = 128;            // open at once, in all
  unsigned connections_per_client = 32;  // open at once from one address
  std::size_t header_bytes = 16 * 1024;  // request line and headers together: 431
  std::size_t header_count = 64;         // 431
  std::size_t target_bytes = 4096;       // the request target, query included: 414
  std::size_t body_bytes = 64 * 1024;    // 413
  // From the connection's start, or the end of its last answer, to the whole next
  // request (headers and body) read; a client slower than this is disconnected.
  std::chrono::milliseconds request_time{10000};
  unsigned threads = 4;  // workers running handlers and writing answers
};

struct Tls {
  std::string certificate_pem;
  std::string key_pem;
};

struct Settings {
  std::string host = "127.0.0.1";  // a dotted IPv4 address
  std::uint16_t port = 0;          // 0: any free port (see Server::port)
  Limits limits;
  std::optional<Tls> tls;
  // Sent with every answer, before the answer's own headers.
  Fields default_headers;
  // The server's threads yield to the program's others (see LowerThisThread):
  // for a server beside the work its program is for, whose readers must not slow
  // that work down.
  bool background = false;
};

// The calling thread, from now on, runs at the lowest priority of the ordinary
// scheduler (the batch policy, nice 19): it takes a processor when none of the
// process's other threads wants it, and never preempts them.
void LowerThisThread();

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  Fields query;      // decoded, in the order written; a name without '=' has ""
  Fields headers;    // as received, in order
  std::string body;
  std::string client;  // the peer's address

  // The first value of a header (names compare without case) or of a query
  // parameter; nullptr when absent.
  const std::string* Header(std::string_view name) const;
  std::size_t HeaderCount(std::string_view name) const;
  const std::string* Query(std::string_view name) const;
};

// A response that is written as it is produced, for as long as it lasts.
class Stream {
 public:
  enum class Step {
    more,  // out holds data (maybe none); call again when it has been written
    wait,  // nothing now: call again after Server::Wake or the next tick
    end,   // out holds the last data
  };
  virtual ~Stream() = default;
  // Appends what is ready to out.
  virtual Step Next(std::string& out) = 0;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  Fields headers;
  std::shared_ptr<Stream> stream;  // when set, the body is ignored and this streams
};

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes, before Start. An exact path, or with prefix a path beginning with it.
  void Route(std::string method, std::string path, Handler handler);
  void RoutePrefix(std::string method, std::string prefix, Handler handler);
  // Runs before any route; an answer from it is sent instead.
  void Guard(std::function<std::optional<Response>(const Request&)> guard);
  // Answers what no route takes (a 404 of the server's own by default).
  void Fallback(Handler handler);
  // How often a waiting stream is asked again without a Wake (keep-alives).
  void StreamTick(std::chrono::milliseconds tick);

  // Binds host:port (a port in use is an error, never shared) and serves; false
  // with the reason in error when it cannot.
  bool Start(const Settings& settings, std::string& error);
  // Ends the streams and stops serving; waits for the handlers running. Idempotent.
  void Stop();
  // The port as bound.
  std::uint16_t port() const;
  // Asks every waiting stream again, soon, from the server's own thread; never blocks.
  void Wake();
  // Connections open now, and streams open now (for tests and metrics).
  std::size_t connections() const;
  std::size_t streams() const;

  // Whether this build has a server at all (not on Windows).
  static bool Available();

  struct Impl;  // the library's side, seen by its callbacks

 private:
  std::unique_ptr<Impl> impl_;
};

// text/plain answers of a status with a short reason.
Response Text(int status, std::string_view text);

}  // namespace brevio::http
