// The inbox server over the programs' HTTP server: routes for the page and the
// API, and live streams as server-sent events that hold no thread while they wait.
#include <pthread.h>

#include <atomic>
#include <charconv>
#include <string_view>
#include <thread>

#include "common/http/server.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "inbox_json.h"
#include "inbox_server.h"
#include "rules_json.h"
#include "text/utf8.h"
#include "web_assets.h"

namespace brevio::gateway {
namespace {

constexpr char kJson[] = "application/json";
constexpr std::size_t kDefaultPageSize = 50;
constexpr std::size_t kMaxPageSize = 500;
// A stream that sees nothing new says so this often, so that proxies keep the
// connection; a client that leaves is noticed at once regardless.
constexpr std::chrono::seconds kStreamKeepAlive{15};
constexpr std::chrono::milliseconds kStreamWakeGap{20};
constexpr std::size_t kStreamPart = 200;

const http::Fields kHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    // Everything the page needs comes from here; nothing runs that it did not bring.
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

http::Response Reply(int status, std::string json) {
  http::Response response;
  response.status = status;
  response.content_type = kJson;
  response.body = std::move(json);
  return response;
}

http::Response Fail(int status, std::string_view message) {
  return Reply(status, ErrorJson(message));
}

// A whole number from the query; absent leaves value as it is. The refusal, if any.
std::optional<http::Response> NumberParam(const http::Request& request, const char* name,
                                          std::uint64_t& value) {
  const std::string* text = request.Query(name);
  if (!text) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || error != std::errc() || end != text->data() + text->size()) {
    return Fail(400, std::string(name) + " takes a whole number, not '" + *text + "'");
  }
  return std::nullopt;
}

std::string Param(const http::Request& request, const char* name) {
  const std::string* value = request.Query(name);
  return value ? *value : std::string();
}

// The filters a list or a stream asks for; an answer when one cannot be used.
std::optional<http::Response> FilterOf(const http::Request& request, InboxFilter& filter) {
  filter.dest = Param(request, "dest");
  filter.kind = Param(request, "kind");
  filter.outcome = Param(request, "outcome");
  filter.text = Param(request, "q");
  std::uint64_t connection = 0;
  if (auto refused = NumberParam(request, "connection", connection)) return refused;
  if (request.Query("connection")) filter.connection = connection;
  return std::nullopt;
}

// One event of a live stream.
std::string Event(std::string_view name, std::uint64_t id, std::string_view data) {
  std::string event = "id: " + std::to_string(id) + "\nevent: ";
  event.append(name);
  event += "\ndata: ";
  event.append(data);  // JSON on one line
  event += "\n\n";
  return event;
}

// A live stream: what arrives after its position, as it arrives.
class InboxStream : public http::Stream {
 public:
  InboxStream(const Inbox& inbox, InboxFilter filter, std::uint64_t arrival, std::uint64_t clears,
              std::atomic<int>& count)
      : inbox_(inbox),
        filter_(std::move(filter)),
        arrival_(arrival),
        clears_(clears),
        count_(count) {}
  ~InboxStream() override { --count_; }

  Step Next(std::string& out) override {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      // The browser reconnects this soon after an error; the comment opens the stream.
      out = "retry: 1000\n: brevio-gateway inbox\n\n";
      last_write_ = now;
    }
    // A long backlog goes out a part at a time, each part written before the
    // next is made, so that a stream holds little memory.
    // What the watcher took in: a stream never waits for a take-in.
    const std::size_t events_at = out.size();
    const InboxChange change = inbox_.TakenAfter(
        arrival_, clears_, filter_, kStreamPart, [&out](const EntryPointer& entry) {
          if (entry->event.empty()) {
            out += Event("request", entry->arrival, EntryJson(*entry));
          } else {
            out += entry->event;  // made once for every stream
          }
        });
    arrival_ = change.arrival;
    clears_ = change.clears;
    // A clear goes before what came after it.
    if (change.cleared) out.insert(events_at, Event("clear", change.arrival, "{}"));
    if (change.closed) return Step::end;
    if (out.empty() && now - last_write_ >= kStreamKeepAlive) out = ": keep-alive\n\n";
    if (!out.empty()) last_write_ = now;
    return out.empty() ? Step::wait : Step::more;
  }

 private:
  const Inbox& inbox_;
  InboxFilter filter_;
  std::uint64_t arrival_;
  std::uint64_t clears_;
  std::atomic<int>& count_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_write_;
};

// Whether a browser says the request comes from a page of another site.
bool FromAnotherSite(const http::Request& request) {
  if (const std::string* site = request.Header("Sec-Fetch-Site")) {
    if (*site != "same-origin" && *site != "none") return true;
  }
  if (const std::string* origin = request.Header("Origin")) {
    const std::string* host = request.Header("Host");
    if (!host || *origin != "http://" + *host) return true;
  }
  return false;
}

}  // namespace

struct InboxServer::Impl {
  Impl(Inbox& inbox_in, Emulator& emulator_in) : inbox(inbox_in), emulator(emulator_in) {}

  void Routes();
  bool HostAllowed(const http::Request& request) const;
  http::Response List(const http::Request& request) const;
  http::Response OpenStream(const http::Request& request);
  void WatchInbox();

  Inbox& inbox;
  Emulator& emulator;
  http::Server server;
  Endpoint address;
  // Set before serving begins, read while it serves.
  std::string host_name;
  bool loopback = true;
  std::atomic<int> streams{0};
  std::thread watcher;
  std::once_flag stopped;
};

bool InboxServer::Impl::HostAllowed(const http::Request& request) const {
  // Bound to loopback, only names of this machine reach it: a page elsewhere
  // that rebinds its own name to 127.0.0.1 gets nothing.
  if (!loopback) return true;
  const std::string* header = request.Header("Host");
  if (!header) return false;
  const std::string& host = *header;
  const std::string port = std::to_string(server.port());
  const auto names = [&](std::string_view name) {
    return host.size() == name.size() + 1 + port.size() && host.starts_with(name) &&
           host[name.size()] == ':' && host.ends_with(port);
  };
  return names(host_name) || names("localhost") || names("127.0.0.1");
}

http::Response InboxServer::Impl::List(const http::Request& request) const {
  std::uint64_t before = 0;
  std::uint64_t limit = kDefaultPageSize;
  if (auto refused = NumberParam(request, "before", before)) return *refused;
  if (auto refused = NumberParam(request, "limit", limit)) return *refused;
  if (limit < 1 || limit > kMaxPageSize) {
    return Fail(400, "limit takes a number from 1 to " + std::to_string(kMaxPageSize));
  }
  InboxFilter filter;
  if (auto refused = FilterOf(request, filter)) return *refused;
  const InboxPage page =
      inbox.List(filter, request.Query("before") ? std::optional(before) : std::nullopt,
                 static_cast<std::size_t>(limit));
  return Reply(200, PageJson(page));
}

http::Response InboxServer::Impl::OpenStream(const http::Request& request) {
  // A page of another site could take every slot with requests it cannot read.
  if (FromAnotherSite(request)) return Fail(403, "streams are for this inbox's own page");
  const InboxChange now = inbox.Now();
  // Where to start: after since (the cursor of a page of the list), or, when the
  // browser reconnects, after the last id it saw.
  std::uint64_t since = now.arrival;
  if (auto refused = NumberParam(request, "since", since)) return *refused;
  InboxFilter filter;
  if (auto refused = FilterOf(request, filter)) return *refused;
  if (const std::string* last = request.Header("Last-Event-ID")) {
    const auto [end, error] = std::from_chars(last->data(), last->data() + last->size(), since);
    if (error != std::errc() || end != last->data() + last->size()) since = now.arrival;
  }
  if (++streams > kMaxInboxStreams) {
    --streams;
    return Fail(503, "too many live streams");
  }
  // What waits on the queue: with no stream open the watcher left it there, and it
  // takes in again only when the next request comes.
  inbox.TakeIn();
  http::Response response;
  response.content_type = "text/event-stream";
  response.headers = {{"X-Accel-Buffering", "no"}};
  response.stream = std::make_shared<InboxStream>(
      inbox, std::move(filter), std::min(since, now.arrival), now.clears, streams);
  return response;
}

void InboxServer::Impl::WatchInbox() {
  // Whenever the inbox changes, this takes the new requests in and the streams
  // look again; the gateway never waits for them, nor they for one another.
  pthread_setname_np(pthread_self(), "inbox-watcher");
  http::LowerThisThread();
  InboxChange seen = inbox.Now();
  while (!seen.closed) {
    const InboxChange now = inbox.WaitForChange(seen.arrival, seen.clears);
    // With no stream open, the requests wait on the queue for the next reader.
    if (streams > 0) inbox.TakeIn();
    server.Wake();
    seen = now;
    // At most so many looks a second, however fast requests come.
    std::this_thread::sleep_for(kStreamWakeGap);
  }
}

void InboxServer::Impl::Routes() {
  server.Guard([this](const http::Request& request) -> std::optional<http::Response> {
    if (!HostAllowed(request)) return Fail(403, "this inbox answers only to its own address");
    for (const auto& [name, value] : request.query) {
      if (!text::IsUtf8(name) || !text::IsUtf8(value)) {
        return Fail(400, "the query is not UTF-8");
      }
    }
    if (request.method != "GET" && request.method != "HEAD" && FromAnotherSite(request)) {
      return Fail(403, "changes come only from this inbox's own page");
    }
    return std::nullopt;
  });
  server.Fallback([](const http::Request& request) {
    if (request.path.starts_with("/api/")) return Fail(404, "no such endpoint");
    return http::Text(404, "not found\n");
  });
  for (const WebAsset& asset : WebAssets()) {
    server.Route("GET", std::string(asset.path), [&asset](const http::Request&) {
      http::Response response;
      response.content_type = std::string(asset.content_type);
      response.body = std::string(asset.body);
      return response;
    });
  }
  server.Route("GET", "/api/requests",
               [this](const http::Request& request) { return List(request); });
  server.Route("DELETE", "/api/requests", [this](const http::Request&) {
    const std::size_t cleared = inbox.Clear();
    return Reply(200, "{\"cleared\":" + std::to_string(cleared) + "}");
  });
  server.RoutePrefix("GET", "/api/requests/", [this](const http::Request& request) {
    const std::string text = request.path.substr(std::string_view("/api/requests/").size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const EntryPointer entry =
        error == std::errc() && end == text.data() + text.size() ? inbox.Get(number) : nullptr;
    if (!entry) return Fail(404, "request " + text + " is not in the inbox");
    return Reply(200, EntryDetailJson(*entry));
  });
  server.RoutePrefix("DELETE", "/api/requests/", [this](const http::Request& request) {
    const std::string text = request.path.substr(std::string_view("/api/requests/").size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || inbox.Delete({number}) == 0) {
      return Fail(404, "request " + text + " is not in the inbox");
    }
    return Reply(200, "{\"deleted\":1}");
  });
  server.Route("POST", "/api/requests/delete", [this](const http::Request& request) {
    std::string error;
    const std::optional<json::JsonValue> body = json::ParseJson(request.body, error);
    const json::JsonValue* numbers = body ? body->Find("requests") : nullptr;
    if (!numbers || numbers->type != json::JsonValue::Type::array) {
      return Fail(400, body ? "takes {\"requests\":[N,...]}" : error);
    }
    std::vector<std::uint64_t> chosen;
    for (const json::JsonValue& item : numbers->items) {
      if (item.type != json::JsonValue::Type::number || item.number < 1 ||
          item.number > 9007199254740992.0 ||
          item.number != static_cast<double>(static_cast<std::uint64_t>(item.number))) {
        return Fail(400, "requests are whole numbers from 1");
      }
      chosen.push_back(static_cast<std::uint64_t>(item.number));
    }
    return Reply(200, "{\"deleted\":" + std::to_string(inbox.Delete(chosen)) + "}");
  });
  server.Route("GET", "/api/kinds", [](const http::Request&) { return Reply(200, KindsJson()); });
  server.Route("GET", "/api/stream",
               [this](const http::Request& request) { return OpenStream(request); });
  server.Route("GET", "/api/summary", [this](const http::Request&) {
    return Reply(200, SummaryJson(emulator.summary(), inbox.counts()));
  });
  server.Route("GET", "/api/rules", [this](const http::Request&) {
    return Reply(200, RulesJson(emulator.service().rules()));
  });
  server.Route("PUT", "/api/rules", [this](const http::Request& request) {
    std::string error;
    OutcomeRules& rules = emulator.service().rules();
    if (!ReplaceRules(request.body, rules, error)) return Fail(400, error);
    return Reply(200, RulesJson(rules));
  });
}

InboxServer::InboxServer(Inbox& inbox, Emulator& emulator)
    : impl_(std::make_unique<Impl>(inbox, emulator)) {}

InboxServer::~InboxServer() { Stop(); }

bool InboxServer::Available() { return http::Server::Available(); }

bool InboxServer::Start(const Endpoint& endpoint, std::string& error) {
  Impl& impl = *impl_;
  impl.Routes();
  http::Settings settings;
  settings.host = endpoint.host;
  settings.port = endpoint.port;
  settings.default_headers = kHeaders;
  // The inbox is for people watching; the gateway's connections come first.
  settings.background = true;
  // Every stream slot from one address, and room beside them for the page and API.
  settings.limits.connections_per_client = kMaxInboxStreams + 32;
  settings.limits.connections = 4 * settings.limits.connections_per_client;
  impl.host_name = endpoint.host;
  impl.loopback = IsLoopback(endpoint);
  if (!impl.server.Start(settings, error)) {
    error = "cannot serve the inbox on " + endpoint.text() + ": " + error;
    return false;
  }
  impl.address = {endpoint.host, impl.server.port()};
  impl.watcher = std::thread([&impl] { impl.WatchInbox(); });
  return true;
}

void InboxServer::Stop() {
  Impl& impl = *impl_;
  std::call_once(impl.stopped, [&impl] {
    impl.inbox.Close();
    if (impl.watcher.joinable()) impl.watcher.join();
    impl.server.Stop();
  });
}

const Endpoint& InboxServer::address() const { return impl_->address; }

}  // namespace brevio::gateway
