// The inbox server over cpp-httplib: a thread pool of its own, routes for the
// page and the API, and live streams as server-sent events.
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <string_view>
#include <thread>

#include "inbox_json.h"
#include "inbox_server.h"
#include "rules_json.h"
#include "web_assets.h"

namespace brevio::gateway {
namespace {

constexpr char kJson[] = "application/json";
constexpr std::size_t kDefaultPageSize = 50;
constexpr std::size_t kMaxPageSize = 500;
// A stream that sees nothing new says so this often, so that a client that went
// away is noticed and proxies keep the connection.
constexpr std::chrono::seconds kStreamKeepAlive{15};
constexpr std::size_t kMaxBody = 64 * 1024;

// Set as the server's defaults, so they go with the page and the API alike. The policy refuses
// inline script and style and anything from another host: new page code has to come as a file
// among the web assets.
const httplib::Headers kHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    // Everything the page needs comes from here; nothing runs that it did not bring.
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

void Reply(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, kJson);
}

// The body it leaves keeps the error handler in Routes from putting a general message in place of
// this one.
void Fail(httplib::Response& res, int status, std::string_view message) {
  Reply(res, status, ErrorJson(message));
}

// A whole number from the query; absent leaves value as it is.
bool NumberParam(const httplib::Request& req, const char* name, std::uint64_t& value,
                 httplib::Response& res) {
  if (!req.has_param(name)) return true;
  const std::string text = req.get_param_value(name);
  // The whole text must be a number that fits: "12x" stops before the x, "-1" does not parse as
  // unsigned, and 18446744073709551616 is out of range. "12x" still leaves 12 in value, so a
  // caller must not use value, or write to res, after false.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    Fail(res, 400, std::string(name) + " takes a whole number, not '" + text + "'");
    return false;
  }
  return true;
}

// An absent parameter reads as an empty string, so it builds the same filter as an empty one. The
// list and the stream both read their query here and so take the same filters.
InboxFilter FilterOf(const httplib::Request& req) {
  InboxFilter filter;
  filter.dest = req.get_param_value("dest");
  filter.kind = req.get_param_value("kind");
  filter.outcome = req.get_param_value("outcome");
  filter.text = req.get_param_value("q");
  return filter;
}

// One event of a live stream.
std::string Event(std::string_view name, std::uint64_t id, std::string_view data) {
  // A browser sends the last id back as Last-Event-ID when it reconnects, and OpenStream resumes
  // after it. A blank line ends the event, so data must hold no line break.
  std::string event = "id: " + std::to_string(id) + "\nevent: ";
  event.append(name);
  event += "\ndata: ";
  event.append(data);  // JSON on one line
  event += "\n\n";
  return event;
}

// httplib's stop() does nothing until the listening thread has begun to run;
// taking its socket away ends the listening loop whenever that thread gets there.
class Server : public httplib::Server {
 public:
  void StopListening() {
    stop();
    // The exchange gives the socket to one taker alone: if stop() has already taken it, this finds
    // INVALID_SOCKET and does not close the descriptor twice.
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
      ::shutdown(listening, SHUT_RDWR);
      ::close(listening);
    }
  }
};

struct Stream {
  InboxFilter filter;
  std::uint64_t arrival = 0;
  std::uint64_t clears = 0;
  bool started = false;
};

}  // namespace

// What the handlers share. They run on httplib's worker threads and keep a pointer to this object,
// so it must not move, and may go only once Stop has joined the listener. The inbox and the
// emulator are held by reference and must outlive it.
struct InboxServer::Impl {
  Impl(Inbox& inbox_in, Emulator& emulator_in) : inbox(inbox_in), emulator(emulator_in) {}

  void Routes();
  bool HostAllowed(const httplib::Request& req) const;
  void List(const httplib::Request& req, httplib::Response& res) const;
  void OpenStream(const httplib::Request& req, httplib::Response& res);
  bool Pump(Stream& stream, httplib::DataSink& sink) const;

  Inbox& inbox;
  Emulator& emulator;
  Server server;
  Endpoint address;
  bool loopback = true;
  std::thread listener;
  std::atomic<int> streams{0};
  std::once_flag stopped;
};

bool InboxServer::Impl::HostAllowed(const httplib::Request& req) const {
  // Bound to loopback, only names of this machine reach it: a page elsewhere
  // that rebinds its own name to 127.0.0.1 gets nothing.
  if (!loopback) return true;
  const std::string host = req.get_header_value("Host");
  const std::string port = std::to_string(address.port);
  // Compared piece by piece: GCC 12 at -O3 misreads a literal joined to a temporary.
  const auto names = [&](std::string_view name) {
    // For localhost and port 8080 the header must be localhost:8080, 9 + 1 + 4 = 14 characters.
    // The length is compared first, which keeps host[name.size()] in range and leaves no room for
    // anything extra. A header without the port is refused.
    return host.size() == name.size() + 1 + port.size() && host.starts_with(name) &&
           host[name.size()] == ':' && host.ends_with(port);
  };
  return names(address.host) || names("localhost") || names("127.0.0.1");
}

void InboxServer::Impl::List(const httplib::Request& req, httplib::Response& res) const {
  std::uint64_t before = 0;
  std::uint64_t limit = kDefaultPageSize;
  if (!NumberParam(req, "before", before, res) || !NumberParam(req, "limit", limit, res)) return;
  if (limit < 1 || limit > kMaxPageSize) {
    Fail(res, 400, "limit takes a number from 1 to " + std::to_string(kMaxPageSize));
    return;
  }
  // No before and before=0 both leave the number at 0; has_param tells them apart.
  const InboxPage page =
      inbox.List(FilterOf(req), req.has_param("before") ? std::optional(before) : std::nullopt,
                 static_cast<std::size_t>(limit));
  Reply(res, 200, PageJson(page));
}

// httplib calls this again for as long as it returns true and the sink is not done. Each call
// waits for news, up to kStreamKeepAlive, and makes one write; a failed write returns false and
// ends the stream.
bool InboxServer::Impl::Pump(Stream& stream, httplib::DataSink& sink) const {
  std::string out;
  std::chrono::milliseconds wait = kStreamKeepAlive;
  if (!stream.started) {
    stream.started = true;
    // Reconnect soon after the gateway restarts; the comment opens the stream.
    out = "retry: 1000\n: brevio-gateway inbox\n\n";
    wait = std::chrono::milliseconds(0);  // and what a resumed stream missed
  }
  // One deadline for the whole call: wake-ups for entries that the filter leaves out use up the 15
  // seconds and do not start them anew.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  InboxChange change;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    change = inbox.WaitAfter(stream.arrival, stream.clears, stream.filter,
                             std::max(left, std::chrono::milliseconds(0)));
    // Moved on even when the filter let nothing through, so that the next wait starts after those
    // arrivals. Overwriting change loses nothing: the loop goes round only when it held no entry
    // and no clear.
    stream.arrival = change.arrival;
    stream.clears = change.clears;
    // Arrivals that the filter leaves out wake the stream too: wait on for those.
    if (change.cleared || !change.added.empty() || change.closed ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
  if (change.cleared) out += Event("clear", change.arrival, "{}");
  for (const EntryPointer& entry : change.added) {
    out += Event("request", entry->arrival, EntryJson(*entry));
  }
  if (out.empty()) out = ": keep-alive\n\n";
  if (!sink.write(out.data(), out.size())) return false;
  if (change.closed) sink.done();
  return true;
}

void InboxServer::Impl::OpenStream(const httplib::Request& req, httplib::Response& res) {
  auto stream = std::make_shared<Stream>();
  stream->filter = FilterOf(req);
  const InboxChange now = inbox.Now();
  stream->arrival = now.arrival;
  stream->clears = now.clears;
  // Where to start: after since (the cursor of a page of the list), or, when the
  // browser reconnects, after the last id it saw.
  std::uint64_t since = now.arrival;
  if (!NumberParam(req, "since", since, res)) return;
  // Read after since and so stronger: a reconnecting browser repeats the same URL with its old
  // since, and the header tells how far it really got.
  const std::string last = req.get_header_value("Last-Event-ID");
  if (!last.empty()) {
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), since);
    if (error != std::errc() || end != last.data() + last.size()) since = now.arrival;
  }
  // A number ahead of the inbox is pulled back: with since 900 and now.arrival 12 the stream
  // starts after 12 and does not wait for 901.
  stream->arrival = std::min(since, now.arrival);
  // Counted before it is compared, in one atomic step, so that two requests cannot both take the
  // last place. A return added below this must take the count back, as the refusal does.
  if (++streams > kMaxInboxStreams) {
    --streams;
    Fail(res, 503, "too many live streams");
    return;
  }
  res.set_header("X-Accel-Buffering", "no");
  // The provider runs after this handler has returned, so it shares ownership of the stream's
  // state. The last callback runs when httplib is finished with the reply, and frees the place.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, stream](std::size_t, httplib::DataSink& sink) { return Pump(*stream, sink); },
      [this](bool) { --streams; });
}

void InboxServer::Impl::Routes() {
  server.set_default_headers(kHeaders);
  server.set_payload_max_length(kMaxBody);
  // An open stream keeps its worker for as long as it lasts; the eight beyond the stream limit are
  // there for the page and the API. httplib takes ownership of the pool.
  server.new_task_queue = [] { return new httplib::ThreadPool(kMaxInboxStreams + 8); };
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (HostAllowed(req)) return httplib::Server::HandlerResponse::Unhandled;
    Fail(res, 403, "this inbox answers only to its own address");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        // httplib calls this for statuses from 400 up; a body already present is the reason that
        // Fail wrote, and stays.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (req.path.starts_with("/api/")) {
          Fail(res, res.status, res.status == 404 ? "no such endpoint" : "request not served");
        } else {
          res.set_content("not found\n", "text/plain; charset=utf-8");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));

  for (const WebAsset& asset : WebAssets()) {
    // The capture refers to the entry in the built-in table, not to the loop variable, so it stays
    // valid after the loop.
    server.Get(std::string(asset.path), [&asset](const httplib::Request&, httplib::Response& res) {
      res.set_content(asset.body.data(), asset.body.size(), std::string(asset.content_type));
    });
  }
  server.Get("/api/requests",
             [this](const httplib::Request& req, httplib::Response& res) { List(req, res); });
  server.Delete("/api/requests", [this](const httplib::Request&, httplib::Response& res) {
    const std::size_t cleared = inbox.Clear();
    Reply(res, 200, "{\"cleared\":" + std::to_string(cleared) + "}");
  });
  server.Get(R"(/api/requests/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t number = 0;
    const std::string text = req.matches[1];
    // The route lets only digits through, so what fails here is a number too large for 64 bits,
    // such as 99999999999999999999. It gets the same 404 as a request that is not held.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const EntryPointer entry = error == std::errc() ? inbox.Get(number) : nullptr;
    if (!entry) {
      Fail(res, 404, "request " + text + " is not in the inbox");
      return;
    }
    Reply(res, 200, EntryDetailJson(*entry));
  });
  server.Get("/api/stream",
             [this](const httplib::Request& req, httplib::Response& res) { OpenStream(req, res); });
  server.Get("/api/summary", [this](const httplib::Request&, httplib::Response& res) {
    Reply(res, 200, SummaryJson(emulator.summary(), inbox.counts()));
  });
  server.Get("/api/rules", [this](const httplib::Request&, httplib::Response& res) {
    Reply(res, 200, RulesJson(emulator.service().rules()));
  });
  server.Put("/api/rules", [this](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    OutcomeRules& rules = emulator.service().rules();
    if (!ReplaceRules(req.body, rules, error)) {
      Fail(res, 400, error);
      return;
    }
    Reply(res, 200, RulesJson(rules));
  });
}

InboxServer::InboxServer(Inbox& inbox, Emulator& emulator)
    : impl_(std::make_unique<Impl>(inbox, emulator)) {}

InboxServer::~InboxServer() { Stop(); }

bool InboxServer::Available() { return true; }

bool InboxServer::Start(const Endpoint& endpoint, std::string& error) {
  Impl& impl = *impl_;
  impl.Routes();
  // Port 0 lets the system choose and gives back its choice; a failed bind ends as -1 either way.
  const int port = endpoint.port == 0 ? impl.server.bind_to_any_port(endpoint.host)
                   : impl.server.bind_to_port(endpoint.host, endpoint.port) ? endpoint.port
                                                                            : -1;
  if (port <= 0) {
    error = "cannot serve the inbox on " + endpoint.text();
    return false;
  }
  // The port really bound, not the 0 that may have been asked for, because HostAllowed compares
  // with it. Set before the thread starts, so the handlers read it without a lock.
  impl.address = {endpoint.host, static_cast<std::uint16_t>(port)};
  impl.loopback = IsLoopback(endpoint);
  impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
  return true;
}

void InboxServer::Stop() {
  Impl& impl = *impl_;
  std::call_once(impl.stopped, [&impl] {
    // Closed before the server, because Pump ends its stream on change.closed. The listening loop
    // waits for its workers before it returns, so the join would otherwise be held up by open
    // streams.
    impl.inbox.Close();
    impl.server.StopListening();
    if (impl.listener.joinable()) impl.listener.join();
  });
}

const Endpoint& InboxServer::address() const { return impl_->address; }

}  // namespace brevio::gateway
