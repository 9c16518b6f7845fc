// The server over libmicrohttpd: epoll, a small pool of worker threads, the
// library's own limits on connections and header memory, and one keeper thread of
// ours that holds the waiting streams (suspended, so they take no worker), notices
// at once when their clients leave, and disconnects clients too slow to send a
// request.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "common/http/server.h"
#include "common/server_socket.h"

namespace brevio::http {
namespace {

using Clock = std::chrono::steady_clock;

// The most a stream writes in one system call.
constexpr std::size_t kStreamBlock = 64 * 1024;

// Folds only A to Z, without the locale, so "Content-Length" equals "content-length" while bytes
// outside ASCII must match exactly. The size test comes first because std::equal reads b as far as
// a is long.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// One registered route. Answer tries the entries in the order they were added, so that order
// decides which of two overlapping routes wins.
struct RouteEntry {
  std::string method;
  std::string path;
  bool prefix = false;
  Handler handler;
};

// One connection, from its start to its close.
struct Connection {
  // Borrowed: the library opens and closes the socket. The keeper uses it to shut down a late
  // client, and a stream's state keeps a copy for polling.
  MHD_socket fd = MHD_INVALID_SOCKET;
  // Since when the connection owes a whole request; none while one is answered.
  std::optional<Clock::time_point> owing_since;
};

// One request, from its target to its answer.
struct Exchange {
  // Length of the target as StartExchange receives it, before the library decodes it and splits
  // off the query.
  std::size_t target_bytes = 0;
  // Access is called several times for one request; this marks the first call, which sees the
  // headers only.
  bool headers_read = false;
  bool body_too_large = false;
  std::string body;
};

struct StreamState;

}  // namespace

// State shared by the caller, the library's workers and the keeper. The routes, guard, fallback,
// tick and settings are read without a lock once serving begins, so they have to be in place
// before Start.
struct Server::Impl {
  std::vector<RouteEntry> routes;
  std::function<std::optional<Response>(const Request&)> guard;  // may be empty
  Handler fallback = [](const Request&) { return Text(404, "not found\n"); };
  std::chrono::milliseconds tick{1000};
  Settings settings;

  MHD_Daemon* daemon = nullptr;
  std::uint16_t bound_port = 0;
  int wake_fd = -1;
  std::thread keeper;

  mutable std::mutex lock;  // guards what follows
  bool stopping = false;
  // Borrowed pointers: NoteConnection makes and deletes each Connection, adding and removing its
  // entry under the lock.
  std::map<MHD_Connection*, Connection*> open;
  // Each entry's connection was suspended under the same lock hold that added it, so whoever takes
  // an entry out must resume that connection.
  std::vector<std::shared_ptr<StreamState>> waiting;  // suspended streams
  std::atomic<std::uint64_t> news{0};                 // Wake calls so far
  std::uint64_t seen_news = 0;                        // the keeper's last look at news
  std::atomic<std::size_t> stream_count{0};
  std::once_flag stopped;

  // Adds one to the eventfd's counter, which makes the keeper's poll return. Signals sent before
  // the keeper reads merge into one, and as the descriptor is non-blocking the write cannot hold
  // up the caller.
  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
  }
  void Keep();
  Response Answer(const Request& request) const;
  MHD_Result Queue(MHD_Connection* connection, const Response& response);
};

namespace {

// What ReadStream needs between calls for one streamed answer. Bytes from sent to the end of
// pending are still to be written; Next is asked for more only when there are none.
struct StreamState {
  Server::Impl* server = nullptr;
  MHD_Connection* connection = nullptr;
  MHD_socket fd = MHD_INVALID_SOCKET;
  std::shared_ptr<Stream> stream;
  std::string pending;
  std::size_t sent = 0;
  // Set once Next has returned end; what is left in pending still goes out before the stream is
  // closed.
  bool last = false;
  bool departed = false;  // under the server's lock
};

using StreamHandle = std::shared_ptr<StreamState>;

// The library's content reader: copies out pending bytes, or refills them from the Stream, or
// parks the connection. A Next that returns more with no data is asked again at once on this
// worker, so a stream with nothing ready has to return wait to free the thread.
ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  const StreamHandle& self = *static_cast<StreamHandle*>(cls);
  StreamState& state = *self;
  Server::Impl& server = *state.server;
  while (state.sent == state.pending.size()) {
    state.pending.clear();
    state.sent = 0;
    if (state.last) return MHD_CONTENT_READER_END_OF_STREAM;
    std::uint64_t news = 0;
    {
      std::lock_guard<std::mutex> held(server.lock);
      // An error ending makes the library drop the connection, as there is nobody left to read a
      // proper end.
      if (state.departed) return MHD_CONTENT_READER_END_WITH_ERROR;
      if (server.stopping) return MHD_CONTENT_READER_END_OF_STREAM;
      // Noted before Next runs, so that a Wake arriving while Next looks for data shows up as a
      // difference in the check below. Without it the stream could be parked on an answer that is
      // already out of date.
      news = server.news;
    }
    // Called without the lock, so a slow Next does not hold up the keeper or the other
    // connections.
    const Stream::Step step = state.stream->Next(state.pending);
    if (step == Stream::Step::end) state.last = true;
    // Data returned together with wait is sent first; the stream is parked only when a later Next
    // gives nothing.
    if (step != Stream::Step::wait || !state.pending.empty()) continue;
    std::lock_guard<std::mutex> held(server.lock);
    if (server.stopping) return MHD_CONTENT_READER_END_OF_STREAM;
    if (server.news != news) continue;  // news came while the stream looked
    // The keeper resumes the connection on news, on its tick, or when the client
    // leaves; until then the connection takes no worker.
    server.waiting.push_back(self);
    // Suspended under the same lock as the push: the keeper takes entries out under that lock, so
    // it cannot resume a connection before it is suspended.
    MHD_suspend_connection(state.connection);
    // Makes the keeper build its poll set again, now with this client's socket in it.
    server.Signal();
    // Zero bytes is a fit answer only because the connection is suspended; otherwise the library
    // would keep calling back in a busy loop.
    return 0;
  }
  // Hands over at most max bytes and remembers the rest. With 150000 bytes pending and a max of
  // 65536, three calls give 65536, 65536 and 18928.
  const std::size_t count = std::min(max, state.pending.size() - state.sent);
  std::memcpy(buffer, state.pending.data() + state.sent, count);
  state.sent += count;
  return static_cast<ssize_t>(count);
}

// Runs when the library lets go of the response. It deletes only the library's handle: the keeper
// may still hold the state through its own copy of the shared pointer. The count is lowered first
// because the server is reached through that handle.
void FreeStream(void* cls) {
  StreamHandle* self = static_cast<StreamHandle*>(cls);
  --(*self)->server->stream_count;
  delete self;
}

// Appends one header or query field to the Fields in cls. The library passes a null value for a
// query name without '=', which is stored as an empty string. MHD_YES asks for the next field.
MHD_Result CollectField(void* cls, MHD_ValueKind, const char* key, std::size_t key_size,
                        const char* value, std::size_t value_size) {
  static_cast<Fields*>(cls)->emplace_back(std::string(key, key_size),
                                          value ? std::string(value, value_size) : std::string());
  return MHD_YES;
}

// The peer's address in dotted form, or an empty string when the library gives none or it is not
// IPv4.
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return "";
  char text[INET_ADDRSTRLEN] = "";
  const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  return text;
}

// Finds the record that NoteConnection stored as the socket's context; nullptr when there is none,
// which callers check.
Connection* ConnectionOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

// Called with the raw target before the headers are parsed. The Exchange returned here becomes the
// request's context, which Access fills and EndExchange deletes.
void* StartExchange(void* cls, const char* uri, MHD_Connection* connection) {
  auto* exchange = new Exchange;
  exchange->target_bytes = std::strlen(uri);
  Server::Impl& server = *static_cast<Server::Impl*>(cls);
  std::lock_guard<std::mutex> held(server.lock);
  if (Connection* open = ConnectionOf(connection)) {
    // Reading a request has begun: it stays owed until its body is in.
    if (!open->owing_since) open->owing_since = Clock::now();
  }
  return exchange;
}

// Ends the exchange, whether it was answered or broken off, and starts the clock for the next
// request. An idle kept-alive connection therefore also has request_time to send something whole.
void EndExchange(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
  Server::Impl& server = *static_cast<Server::Impl*>(cls);
  std::lock_guard<std::mutex> held(server.lock);
  if (Connection* open = ConnectionOf(connection)) open->owing_since = Clock::now();
}

// Creates and removes the record of one connection. The clock starts at once, so a client that
// connects and sends nothing is timed as well.
void NoteConnection(void* cls, MHD_Connection* connection, void** context,
                    MHD_ConnectionNotificationCode code) {
  Server::Impl& server = *static_cast<Server::Impl*>(cls);
  std::lock_guard<std::mutex> held(server.lock);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* open = new Connection;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) open->fd = info->connect_fd;
    open->owing_since = Clock::now();
    *context = open;
    server.open[connection] = open;
  } else {
    // Before the socket is closed: the keeper never touches a reused descriptor.
    server.open.erase(connection);
    delete static_cast<Connection*>(*context);
    *context = nullptr;
  }
}

// Called first with the headers, then for each piece of the body, then once more with no upload
// data, when the request is answered. Limits that the headers reveal are checked on the first
// call, before a body is taken in.
MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* upload, std::size_t* upload_size, void** context) {
  Server::Impl& server = *static_cast<Server::Impl*>(cls);
  Exchange& exchange = *static_cast<Exchange*>(*context);
  const Limits& limits = server.settings.limits;
  if (!exchange.headers_read) {
    exchange.headers_read = true;
    if (exchange.target_bytes > limits.target_bytes) {
      return server.Queue(connection, Text(414, "request target too long\n"));
    }
    Fields headers;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, CollectField, &headers);
    std::size_t header_bytes = exchange.target_bytes;
    // The 4 stands for the colon, space and line end of each field: "Host: a" counts 4 + 1 + 4 = 9
    // bytes.
    for (const auto& [name, value] : headers) header_bytes += name.size() + value.size() + 4;
    if (headers.size() > limits.header_count || header_bytes > limits.header_bytes) {
      return server.Queue(connection, Text(431, "request header fields too large\n"));
    }
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // Refuses a declared length early. A chunked body declares none, so the pieces are counted
    // below as well.
    if (length && std::strtoull(length, nullptr, 10) > limits.body_bytes) {
      return server.Queue(connection, Text(413, "request body too large\n"));
    }
    // Returning without queuing an answer tells the library to go on and read the body.
    return MHD_YES;
  }
  if (*upload_size != 0) {
    // Checked before appending, so the stored body stays within the limit. With 60000 bytes held
    // and a limit of 65536, a piece of 6000 is dropped and the flag set; the 413 follows on the
    // final call.
    if (exchange.body.size() + *upload_size > limits.body_bytes) {
      exchange.body_too_large = true;
    } else {
      exchange.body.append(upload, *upload_size);
    }
    *upload_size = 0;
    return MHD_YES;
  }
  {
    // The whole request is in: the time it is answered in is not the client's.
    std::lock_guard<std::mutex> held(server.lock);
    if (Connection* open = ConnectionOf(connection)) open->owing_since.reset();
  }
  if (exchange.body_too_large) {
    return server.Queue(connection, Text(413, "request body too large\n"));
  }
  Request request;
  request.method = method;
  request.path = url;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, CollectField, &request.headers);
  MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, CollectField, &request.query);
  request.body = std::move(exchange.body);
  request.client = ClientAddress(connection);
  if (request.HeaderCount(MHD_HTTP_HEADER_HOST) > 1) {
    return server.Queue(connection, Text(400, "more than one Host header\n"));
  }
  const Response response = server.Answer(request);
  if (!response.stream) return server.Queue(connection, response);

  // The library carries a plain pointer, so the shared pointer itself lives on the heap until
  // FreeStream deletes it.
  auto* self = new StreamHandle(std::make_shared<StreamState>());
  StreamState& state = **self;
  state.server = &server;
  state.connection = connection;
  state.stream = response.stream;
  // Read without the lock: fd is set when the connection starts and not changed afterwards.
  if (const Connection* open = ConnectionOf(connection)) state.fd = open->fd;
  // Counted before the response exists, because FreeStream lowers the count on the failure path
  // too.
  ++server.stream_count;
  MHD_Response* streamed = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock,
                                                             ReadStream, self, FreeStream);
  if (!streamed) {
    FreeStream(self);
    return MHD_NO;
  }
  for (const auto& [name, value] : server.settings.default_headers) {
    MHD_add_response_header(streamed, name.c_str(), value.c_str());
  }
  MHD_add_response_header(streamed, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(streamed, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), streamed);
  // Drops our reference only. A queued response keeps its own until it is sent; if queuing failed,
  // this releases the stream through FreeStream.
  MHD_destroy_response(streamed);
  return queued;
}

}  // namespace

// The pointer leads into this Request's own headers, so it lasts only as long as they do.
const std::string* Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return &value;
  }
  return nullptr;
}

std::size_t Request::HeaderCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(),
                    [name](const auto& field) { return SameName(field.first, name); }));
}

// Unlike header names, parameter names must match in case; of repeated ones the first is returned.
const std::string* Request::Query(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return &value;
  }
  return nullptr;
}

Response Text(int status, std::string_view text) {
  Response response;
  response.status = status;
  response.body = std::string(text);
  return response;
}

// Asks the guard, then the routes in order, then the fallback. A prefix is compared as plain text,
// so "/api" also takes "/apiary".
Response Server::Impl::Answer(const Request& request) const {
  if (guard) {
    if (std::optional<Response> refused = guard(request)) return std::move(*refused);
  }
  // HEAD is GET without the body, which the library leaves out.
  const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
  bool path_known = false;
  for (const RouteEntry& route : routes) {
    const bool matches =
        route.prefix ? request.path.starts_with(route.path) : request.path == route.path;
    if (!matches) continue;
    path_known = true;
    // A path that matches with another method does not end the search, since a later entry may
    // serve the same path with this one.
    if (route.method == method) return route.handler(request);
  }
  if (path_known) {
    // The fallback is asked here too, and only its 404 is turned into 405; another status from it
    // stands.
    Response refused = fallback(request);
    if (refused.status == 404) refused = Text(405, "method not allowed\n");
    return refused;
  }
  return fallback(request);
}

// Sends a fixed answer. The body is copied because the Response is often a temporary that is gone
// once this returns, while the library writes later.
MHD_Result Server::Impl::Queue(MHD_Connection* connection, const Response& response) {
  MHD_Response* fixed = MHD_create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!fixed) return MHD_NO;
  for (const auto& [name, value] : settings.default_headers) {
    MHD_add_response_header(fixed, name.c_str(), value.c_str());
  }
  MHD_add_response_header(fixed, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(fixed, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), fixed);
  MHD_destroy_response(fixed);
  return queued;
}

// The keeper's loop: polls the wake descriptor and the parked clients' sockets without the lock,
// then under it picks the streams to resume and cuts off late clients.
void Server::Impl::Keep() {
  pthread_setname_np(pthread_self(), "http-keeper");
  if (settings.background) LowerThisThread();
  const auto request_time = settings.limits.request_time;
  // How often late clients are looked for: a quarter of request_time, kept within 10 to 250 ms. A
  // limit of 10000 ms gives 250, one of 200 ms gives 50.
  const auto check = std::clamp<std::chrono::milliseconds>(
      request_time / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  auto next_tick = Clock::now() + tick;
  std::vector<pollfd> polled;
  std::vector<StreamHandle> watched;
  for (;;) {
    polled.assign(1, pollfd{wake_fd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> held(lock);
      if (stopping) return;
      // The copies keep the states alive during the poll, and their order ties watched[i] to
      // polled[i + 1].
      watched = waiting;
    }
    for (const StreamHandle& stream : watched) polled.push_back({stream->fd, POLLRDHUP, 0});
    // Rounded up to whole milliseconds, so a remainder of 0.4 ms does not spin with a zero
    // timeout. An overdue tick is raised to 0, since poll takes a negative timeout as endless.
    const auto wait = std::min<Clock::duration>(check, next_tick - Clock::now());
    const int timeout = static_cast<int>(
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    ::poll(polled.data(), polled.size(), timeout);
    if (polled[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
    }
    std::vector<MHD_Connection*> resume;
    const auto now = Clock::now();
    {
      std::lock_guard<std::mutex> held(lock);
      if (stopping) return;
      const bool everyone = now >= next_tick || seen_news != news;
      // Counted from now, not from the time missed, so a delayed keeper does not run several ticks
      // in a row.
      if (now >= next_tick) next_tick = now + tick;
      seen_news = news;
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (polled[i + 1].revents & (POLLRDHUP | POLLHUP | POLLERR)) watched[i]->departed = true;
      }
      std::erase_if(waiting, [&](const StreamHandle& stream) {
        if (!everyone && !stream->departed) return false;
        resume.push_back(stream->connection);
        return true;
      });
      // A client that owes its request past the limit is cut off; the library
      // then closes its connection.
      for (const auto& [connection, owing] : open) {
        if (owing->owing_since && now - *owing->owing_since > request_time) {
          ::shutdown(owing->fd, SHUT_RDWR);
          // Cleared so that the next rounds do not shut the same socket down again before the
          // library closes it.
          owing->owing_since.reset();
        }
      }
    }
    // Resumed after the lock is released, as a resumed stream takes that lock in ReadStream
    // straight away.
    for (MHD_Connection* connection : resume) MHD_resume_connection(connection);
  }
}

void LowerThisThread() {
  // The batch policy accepts no static priority other than 0.
  const sched_param ordinary{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &ordinary);
  // On Linux the nice value belongs to a thread, so passing the thread's id leaves the rest of the
  // process as it was.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { Stop(); }

void Server::Route(std::string method, std::string path, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(path), false, std::move(handler)});
}

void Server::RoutePrefix(std::string method, std::string prefix, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
}

void Server::Guard(std::function<std::optional<Response>(const Request&)> guard) {
  impl_->guard = std::move(guard);
}

void Server::Fallback(Handler handler) { impl_->fallback = std::move(handler); }

void Server::StreamTick(std::chrono::milliseconds tick) { impl_->tick = tick; }

bool Server::Available() { return true; }

// Opens the socket and the wake descriptor before the daemon, since a worker may signal as soon as
// it serves, and starts the keeper last.
bool Server::Start(const Settings& settings, std::string& error) {
  Impl& impl = *impl_;
  impl.settings = settings;
  // Our own listening socket: never shared with another process (no SO_REUSEPORT).
  net::ServerSocket listener = net::ServerSocket::Listen(settings.host, settings.port, error);
  if (!listener.valid()) return false;
  impl.bound_port = listener.LocalPort();
  impl.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl.wake_fd < 0) {
    error = "cannot make the server's wake-up descriptor";
    return false;
  }
  const Limits& limits = settings.limits;
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (settings.tls) flags |= MHD_USE_TLS;
  // The header memory holds the request line and headers and what is being read
  // and written, so it has room for the answer's headers beside the limit.
  const std::size_t memory = limits.header_bytes + 8 * 1024;
  // The library counts idle time in whole seconds and takes 0 as no limit, so the value is rounded
  // up and is at least 1: 1500 ms gives 2.
  const unsigned idle_seconds = static_cast<unsigned>(
      std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limits.request_time).count()));
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, static_cast<intptr_t>(listener.Release()), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(std::max(1u, limits.threads)), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.connections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits.connections_per_client),
       nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(idle_seconds), nullptr},
      {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&StartExchange), &impl},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&EndExchange), &impl},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&NoteConnection), &impl},
  };
  if (settings.tls) {
    options.push_back(
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings.tls->key_pem.c_str())});
    options.push_back(
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings.tls->certificate_pem.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  const auto start = [&] {
    // The port is 0 because the listening socket comes with the options; the null policy accepts
    // connections from every address.
    impl.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Access, &impl, MHD_OPTION_ARRAY,
                                   options.data(), MHD_OPTION_END);
  };
  if (settings.background) {
    // The library's threads take the priority of the thread that starts them.
    std::thread([&start] {
      LowerThisThread();
      start();
    }).join();
  } else {
    start();
  }
  if (!impl.daemon) {
    ::close(static_cast<int>(options[0].value));
    ::close(impl.wake_fd);
    // Stop returns early without a daemon, so the descriptor is closed and forgotten here.
    impl.wake_fd = -1;
    error = settings.tls ? "cannot start the HTTPS server (is the certificate and key PEM?)"
                         : "cannot start the HTTP server";
    return false;
  }
  // A stream parked before this thread runs is not missed: it is already in waiting, and the
  // eventfd keeps its signal.
  impl.keeper = std::thread([&impl] { impl.Keep(); });
  return true;
}

void Server::Stop() {
  Impl& impl = *impl_;
  if (!impl.daemon) return;
  // A second caller waits here until the first has finished, then returns.
  std::call_once(impl.stopped, [&impl] {
    std::vector<MHD_Connection*> resume;
    {
      std::lock_guard<std::mutex> held(impl.lock);
      impl.stopping = true;
      for (const StreamHandle& stream : impl.waiting) resume.push_back(stream->connection);
      impl.waiting.clear();
    }
    // Ends the keeper's poll now instead of at its timeout.
    impl.Signal();
    // Joining also waits for connections the keeper had already taken from waiting, which are not
    // in resume, to be resumed.
    if (impl.keeper.joinable()) impl.keeper.join();
    // The library must hold no suspended connection when it stops.
    for (MHD_Connection* connection : resume) MHD_resume_connection(connection);
    MHD_stop_daemon(impl.daemon);
    ::close(impl.wake_fd);
  });
}

std::uint16_t Server::port() const { return impl_->bound_port; }

void Server::Wake() {
  // Raised before the signal: in the other order the keeper could wake, see no change and go back
  // to sleep.
  ++impl_->news;
  impl_->Signal();
}

std::size_t Server::connections() const {
  std::lock_guard<std::mutex> held(impl_->lock);
  return impl_->open.size();
}

std::size_t Server::streams() const { return impl_->stream_count; }

}  // namespace brevio::http
