// The programs' HTTP server on real loopback sockets: routing, every limit an
// outside client meets, streams that hold no worker and end when their client
// leaves, a port that is taken, and TLS.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/http/server.h"
#include "raw_http.h"

namespace brevio {
namespace {

using std::chrono::milliseconds;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::RawHttp;

// Counts to a limit on Wake; tells the test when it is destroyed.
class CountingStream : public http::Stream {
 public:
  CountingStream(std::atomic<int>& wakes, int last, std::promise<void>& gone)
      : wakes_(wakes), last_(last), gone_(gone) {}
  // A promise can be set once, so a fixture can serve /stream to one client only: a second
  // stream's destructor would throw here, which ends the program.
  ~CountingStream() override { gone_.set_value(); }
  // Reports the newest count rather than each step: if wakes_ goes from 0 to 2 between two calls,
  // the client reads "event 2" and no "event 1".
  Step Next(std::string& out) override {
    const int now = wakes_;
    // shown_ starts at 0 like wakes_, so a new stream has nothing to say until the first
    // increment.
    if (now == shown_) return Step::wait;
    shown_ = now;
    out = "event " + std::to_string(now) + "\n";
    // Not ==, because merged wakes can carry the count past last_ in one call.
    return now >= last_ ? Step::end : Step::more;
  }

 private:
  // The fixture owns the counter and the promise, so both must outlive the stream.
  std::atomic<int>& wakes_;
  int last_;
  std::promise<void>& gone_;
  int shown_ = 0;
};

// Each test calls Serve itself, so that it can choose its limits before the server starts.
class HttpServer : public ::testing::Test {
 protected:
  // Adds the routes and the guard, then starts the server. The ASSERT macros return from the
  // function they stand in, so this one has to return void.
  void Serve(http::Limits limits = {}, bool background = false) {
    // A missing query value or header is a null pointer and is shown as "-".
    server_.Route("GET", "/echo", [](const http::Request& request) {
      http::Response response;
      const std::string* name = request.Query("name");
      const std::string* agent = request.Header("x-agent");
      response.body = request.method + " " + request.path + " name=" + (name ? *name : "-") +
                      " agent=" + (agent ? *agent : "-") + " client=" + request.client;
      return response;
    });
    server_.Route("PUT", "/echo", [](const http::Request& request) {
      return http::Text(200, "got " + std::to_string(request.body.size()) + ": " + request.body);
    });
    // 7 is the length of "/items/", so "/items/42" answers "item 42".
    server_.RoutePrefix("GET", "/items/", [](const http::Request& request) {
      return http::Text(200, "item " + request.path.substr(7));
    });
    server_.Route("GET", "/stream", [this](const http::Request&) {
      http::Response response;
      response.content_type = "text/event-stream";
      response.stream = std::make_shared<CountingStream>(wakes_, 3, gone_);
      return response;
    });
    // A response from the guard replaces the route's own; nullopt lets the request go on to its
    // route.
    server_.Guard([](const http::Request& request) -> std::optional<http::Response> {
      if (request.Header("x-refuse")) return http::Text(403, "refused\n");
      return std::nullopt;
    });
    http::Settings settings;
    settings.limits = limits;
    settings.background = background;
    settings.default_headers = {{"X-Content-Type-Options", "nosniff"}};
    std::string error;
    ASSERT_TRUE(server_.Start(settings, error)) << error;
    ASSERT_NE(server_.port(), 0);
  }
  std::uint16_t port() const { return server_.port(); }
  // One header line with its line end but no blank line after it. A caller adds "\r\n" to finish
  // the request, or leaves it off to keep the request open.
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }

  // Atomic because the tests count up while the server's threads read it in Next.
  std::atomic<int> wakes_{0};
  std::promise<void> gone_;
  // Declared last and so destroyed first: its handlers hold the fixture's address, and its streams
  // refer to wakes_ and gone_.
  http::Server server_;
};

TEST_F(HttpServer, RoutesByMethodAndPath) {
  Serve();
  struct Case {
    const char* method;
    const char* target;
    const char* headers;
    const char* body;
    int status;
    const char* answer;
  };
  // The query's %E5%90%8D must come back as the bytes E5 90 8D, undisturbed by the bare "x" after
  // it. The last case adds a Host line to the one HttpRequest sends, which makes two.
  const Case cases[] = {
      {"GET", "/echo?name=%E5%90%8D&x", "X-Agent: t1\r\n", "", 200,
       "GET /echo name=\xE5\x90\x8D agent=t1 client=127.0.0.1"},
      {"GET", "/echo", "", "", 200, "GET /echo name=- agent=- client=127.0.0.1"},
      {"PUT", "/echo", "", "abc", 200, "got 3: abc"},
      {"GET", "/items/42", "", "", 200, "item 42"},
      {"GET", "/nothing", "", "", 404, "not found\n"},
      {"DELETE", "/echo", "", "", 405, "method not allowed\n"},
      {"GET", "/echo", "X-Refuse: 1\r\n", "", 403, "refused\n"},
      {"GET", "/echo", "Host: 127.0.0.1\r\n", "", 400, "more than one Host header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.headers);
    const HttpAnswer answer = HttpRequest(port(), c.method, c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
    // Checked for the refusals too: the default headers belong on a 400, 403, 404 or 405 as much
    // as on a 200.
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
  }
  // HEAD is answered through the GET route, with the length that GET would have: "item 7" is 6
  // bytes.
  const HttpAnswer head = HttpRequest(port(), "HEAD", "/items/7");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "6");
}

TEST_F(HttpServer, RefusesWhatExceedsALimit) {
  http::Limits limits;
  limits.header_count = 20;
  limits.header_bytes = 4096;
  limits.target_bytes = 256;
  limits.body_bytes = 1000;
  Serve(limits);
  std::string many;
  // 21 headers and the Host line make 22, above the 20 allowed. They come to 179 bytes, far below
  // header_bytes, so it is the count that refuses them.
  for (int i = 0; i < 21; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  const std::string body(1001, 'b');
  struct Case {
    std::string request;
    int status;
  };
  const std::string host = Host();
  // Each request passes one limit or breaks one rule. The chunk size 3e9 is hexadecimal for 1001,
  // so the body limit has to hold without a Content-Length as well.
  const Case cases[] = {
      {"GET /echo HTTP/1.1\r\n" + host + many + "\r\n", 431},
      {"GET /echo HTTP/1.1\r\n" + host + "X-Big: " + std::string(5000, 'h') + "\r\n\r\n", 431},
      {"GET /echo?" + std::string(300, 'q') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"PUT /echo HTTP/1.1\r\n" + host + "Content-Length: 1001\r\n\r\n" + body, 413},
      {"PUT /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3e9\r\n" + body +
           "\r\n0\r\n\r\n",
       413},
      {"GET /echo HTTP/1.1\r\n\r\n", 400},  // HTTP/1.1 without a Host
      {"GET /echo HTTP/1.1\r\n" + host + "Bad header\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    // A connection per case, so that the unread rest of a refused request cannot be taken for the
    // start of the next.
    RawHttp client(port());
    client.Send(c.request);
    EXPECT_EQ(client.Read().status, c.status);
  }
  // Just within every limit.
  const HttpAnswer fine =
      HttpRequest(port(), "PUT", "/echo?" + std::string(200, 'q'), std::string(1000, 'b'));
  // The target is 206 bytes of 256, and the body is exactly the 1000 allowed: a limit is the
  // largest size still accepted.
  EXPECT_EQ(fine.status, 200);
}

TEST_F(HttpServer, AFloodOfHeadersTakesNoMemory) {
  Serve();
  // Measured once the server runs, so that its fixed cost is not counted as growth.
  const std::size_t base = testing::ResidentBytes();
  // Four clients at once, each sending 2 million headers (about 40 MB).
  std::array<std::thread, 4> floods;
  std::array<int, 4> statuses{};
  for (std::size_t i = 0; i < floods.size(); ++i) {
    // Each thread writes its own element, and the array is read after the joins, so no lock is
    // needed.
    floods[i] = std::thread([this, i, &statuses] {
      RawHttp client(port());
      std::string chunk;
      for (int n = 0; n < 10000; ++n)
        chunk += "X-Flood-" + std::to_string(n % 10) + ": 1234567\r\n";
      bool sent = client.Send("GET /echo HTTP/1.1\r\n" + Host());
      // A line is 20 bytes and a chunk 200,000, so 200 rounds send 40 MB. The blank line that
      // would end the headers is not sent, and the first failed send stops the loop.
      for (int round = 0; sent && round < 200; ++round) sent = client.Send(chunk);
      statuses[i] = client.Read().status;
    });
  }
  for (std::thread& flood : floods) flood.join();
  // The answer is 431, unless the close of a connection with unread bytes (a reset)
  // overtakes it.
  for (const int status : statuses) EXPECT_TRUE(status == 431 || status == 0) << status;
  // The four floods send about 160 MB together, so a server that kept even a fair share of it
  // would pass these 16 MB.
  EXPECT_LT(testing::ResidentBytes(), base + 16 * 1024 * 1024);
  EXPECT_EQ(HttpRequest(port(), "GET", "/items/1").status, 200);
}

TEST_F(HttpServer, SlowClientsAreCutOffAndStarveNoOne) {
  http::Limits limits;
  limits.connections_per_client = 8;
  // Short enough for the test to wait out, and far below the 2000 ms that the checks allow for a
  // close.
  limits.request_time = milliseconds(300);
  Serve(limits);
  // Eight connections from one address, each sending the start of a request.
  std::vector<std::unique_ptr<RawHttp>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawHttp>(port()));
    // One whole request first, so that the server holds the connection.
    ASSERT_TRUE(slow.back()->Send("GET /items/0 HTTP/1.1\r\n" + Host() + "\r\n"));
    ASSERT_EQ(slow.back()->Read().status, 200);
    // Without the blank line the request stays unfinished, and its time starts to run.
    ASSERT_TRUE(slow.back()->Send("GET /echo HTTP/1.1\r\n" + Host()));
  }
  // A ninth from the same address is refused, while another address is served.
  RawHttp ninth(port());
  ninth.Send("GET /echo HTTP/1.1\r\n" + Host() + "\r\n");
  // Status 0 means that no answer came: the connection over the limit is dropped without a
  // response.
  EXPECT_EQ(ninth.Read().status, 0);
  RawHttp other(port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  other.Send("GET /items/9 HTTP/1.1\r\n" + Host() + "\r\n");
  EXPECT_EQ(other.Read(milliseconds(1000)).status, 200);
  // A header now and then does not keep a connection past the request's time.
  const auto start = std::chrono::steady_clock::now();
  for (auto& client : slow) {
    client->Send("X-Drip: 1\r\n");
    EXPECT_TRUE(client->ClosedWithin(milliseconds(2000)));
  }
  // The eight times run side by side and end about 300 ms after their starts. Cut off one after
  // another they would take 8 x 300 = 2400 ms and fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
  // An idle connection is closed as well.
  RawHttp idle(port());
  EXPECT_TRUE(idle.ClosedWithin(milliseconds(2000)));
  // The address is served again, once the server has counted the closes.
  const auto cleared = std::chrono::steady_clock::now() + milliseconds(2000);
  // A client can see its close before the server has counted it, and a request sent too early
  // would still be the ninth. The deadline keeps a stuck count from hanging the test.
  while (server_.connections() > 0 && std::chrono::steady_clock::now() < cleared) {
    std::this_thread::yield();
  }
  EXPECT_EQ(HttpRequest(port(), "GET", "/items/2").status, 200);
}

TEST_F(HttpServer, AStreamEndsWhenItsClientLeaves) {
  Serve();
  std::future<void> gone = gone_.get_future();
  {
    // The block bounds the client's life: its destructor closes the connection, and that is the
    // departure the stream has to notice.
    RawHttp client(port());
    client.Send("GET /stream HTTP/1.1\r\n" + Host() + "\r\n");
    // Count first, then wake. In the other order a woken stream could find the old count, go back
    // to waiting and get no second wake.
    ++wakes_;
    server_.Wake();
    std::string seen;
    ASSERT_TRUE(client.ReadUntil("event 1\n", seen)) << seen;
    EXPECT_NE(seen.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_EQ(server_.streams(), 1u);
    // The stream waits holding no worker: other requests are answered.
    EXPECT_EQ(HttpRequest(port(), "GET", "/items/3").status, 200);
  }
  // Well before any tick (a second) would have noticed.
  EXPECT_EQ(gone.wait_for(milliseconds(500)), std::future_status::ready);
  EXPECT_EQ(server_.streams(), 0u);
}

TEST_F(HttpServer, AStreamRunsToItsEnd) {
  Serve();
  RawHttp client(port());
  // With Connection: close the end of the stream also ends the connection, so Read has a definite
  // end to wait for.
  client.Send("GET /stream HTTP/1.1\r\n" + Host() + "Connection: close\r\n\r\n");
  std::thread waker([this] {
    for (int i = 0; i < 3; ++i) {
      ++wakes_;
      server_.Wake();
    }
  });
  const HttpAnswer answer = client.Read();
  waker.join();
  EXPECT_EQ(answer.status, 200);
  // The three wakes may merge, so the body can hold three events or just the last; only its end is
  // certain.
  EXPECT_TRUE(answer.body.ends_with("event 3\n")) << answer.body;
}

TEST_F(HttpServer, StopEndsWaitingStreams) {
  Serve();
  RawHttp client(port());
  client.Send("GET /stream HTTP/1.1\r\n" + Host() + "\r\n");
  std::string seen;
  // Reading to the end of the headers makes sure that the stream is open before Stop. Nothing
  // wakes it, so only Stop can end it.
  ASSERT_TRUE(client.ReadUntil("\r\n\r\n", seen));
  server_.Stop();
  EXPECT_TRUE(client.ClosedWithin(milliseconds(2000)));
}

// The name, scheduling policy and nice value of each thread of this process.
struct ThreadPriority {
  std::string name;
  int policy = -1;
  // Outside the range of nice values (-20 to 19), as -1 is no policy above, so a field that was
  // not read cannot pass for a real one.
  int nice = -100;
};

// Linux lists each thread of a process as a directory under /proc/self/task.
std::vector<ThreadPriority> ThreadPriorities() {
  std::vector<ThreadPriority> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ThreadPriority thread;
    std::ifstream(task.path() / "comm") >> thread.name;
    std::ifstream stat(task.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // After the name in parentheses: the state is field 3, nice 19, policy 41.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 41 && fields >> field; ++n) {
      if (n == 19) thread.nice = std::stoi(field);
      if (n == 41) thread.policy = std::stoi(field);
    }
    threads.push_back(thread);
  }
  return threads;
}

TEST_F(HttpServer, InTheBackgroundItsThreadsYieldToTheProgram) {
  Serve({}, true);
  EXPECT_EQ(HttpRequest(port(), "GET", "/echo").status, 200);
  int lowered = 0;
  for (const ThreadPriority& thread : ThreadPriorities()) {
    SCOPED_TRACE(thread.name);
    if (thread.name.starts_with("MHD") || thread.name == "http-keeper") {
      // SCHED_BATCH with nice 19, the weakest nice value, lets the program's own threads go first
      // when the processor is busy.
      EXPECT_EQ(thread.policy, SCHED_BATCH);
      EXPECT_EQ(thread.nice, 19);
      ++lowered;
    }
  }
  EXPECT_GE(lowered, 2);  // the keeper and at least one worker
  // The thread that started it is as it was.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
  // On Linux a nice value belongs to a thread, so the thread id asks about this thread alone. The
  // 0 presumes that the tests were started at normal priority.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 0);
}

TEST(HttpServerPort, ATakenPortIsAnError) {
  http::Server first;
  std::string error;
  ASSERT_TRUE(first.Start({}, error)) << error;
  http::Server second;
  http::Settings same;
  // first is still running and holds this port, so the second bind has to fail.
  same.port = first.port();
  EXPECT_FALSE(second.Start(same, error));
  EXPECT_NE(error.find("cannot bind 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
      << error;
  http::Settings bad;
  // The host has to be a numeric address; even a name as common as localhost is refused.
  bad.host = "localhost";
  EXPECT_FALSE(second.Start(bad, error));
}

TEST(HttpServerTls, ServesOverTls) {
  // The process id in the name keeps test runs that overlap from sharing files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brevio-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string key = (dir / "key.pem").string();
  const std::string cert = (dir / "cert.pem").string();
  // A self-signed certificate good for one day; -nodes leaves the key without a passphrase, so the
  // server can load it unasked.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-subj /CN=127.0.0.1 -days 1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  http::Server server;
  server.Route("GET", "/", [](const http::Request&) { return http::Text(200, "over tls\n"); });
  http::Settings settings;
  // Tls takes the PEM texts themselves, certificate before key, not the paths.
  settings.tls = http::Tls{read(cert), read(key)};
  std::string error;
  ASSERT_TRUE(server.Start(settings, error)) << error;
  // -k accepts the self-signed certificate, and -s keeps progress output away.
  const std::string fetch = "curl -sk https://127.0.0.1:" + std::to_string(server.port()) + "/";
  FILE* curl = ::popen(fetch.c_str(), "r");
  ASSERT_NE(curl, nullptr);
  char buffer[64] = "";
  // fread goes on until the pipe ends or the buffer is full, so an answer that comes in pieces is
  // still read whole.
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, curl);
  ::pclose(curl);
  EXPECT_EQ(std::string(buffer, got), "over tls\n");
  // Plain HTTP to the TLS port gets no answer.
  EXPECT_EQ(HttpRequest(server.port(), "GET", "/").status, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brevio
