/*
 * Serves the agent's metrics over HTTP. Start parses the address, sets tight limits, registers the
 * handlers and only then starts the server; each GET takes a fresh snapshot and formats it. The
 * handler keeps a reference to the Metrics object, which must therefore outlive the returned
 * server.
 */
#include "metrics_server.h"

#include <charconv>

namespace brevio::agent {

std::unique_ptr<MetricsServer> MetricsServer::Start(const std::string& address,
                                                    const Metrics& metrics, std::string& error) {
  http::Settings settings;
  std::string port_text = address;
  if (const std::size_t colon = address.rfind(':'); colon != std::string::npos) {
    // Without a colon the default host stays in place; ":9100" sets an empty host, which is
    // refused below.
    settings.host = address.substr(0, colon);
    port_text = address.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, failure] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so "90a" is caught by the end
  // pointer, while 70000 parses and needs the range test.
  if (settings.host.empty() || port_text.empty() || failure != std::errc() ||
      end != port_text.data() + port_text.size() || port > 65535) {
    error = "--metrics: '" + address + "' is not [HOST:]PORT (port 0 to 65535)";
    return nullptr;
  }
  settings.port = static_cast<std::uint16_t>(port);
  // A scraper needs no more than this.
  settings.limits.connections = 16;
  settings.limits.connections_per_client = 4;
  settings.limits.body_bytes = 0;
  settings.limits.request_time = std::chrono::seconds(2);
  settings.limits.threads = 1;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<MetricsServer> served(new MetricsServer());
  served->host_ = settings.host;
  served->server_.Route("GET", "/metrics", [&metrics](const http::Request&) {
    http::Response response;
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    response.body = Metrics::Exposition(metrics.Take());
    return response;
  });
  served->server_.Fallback([](const http::Request& request) {
    // The path exists but the method is wrong, and HTTP requires a 405 answer to list the
    // permitted methods in Allow.
    if (request.path == "/metrics") {
      http::Response response = http::Text(405, "only GET is served here");
      response.headers.emplace_back("Allow", "GET");
      return response;
    }
    return http::Text(404, "only /metrics is served here");
  });
  if (!served->server_.Start(settings, error)) {
    error = "--metrics: cannot serve on " + address + ": " + error;
    return nullptr;
  }
  return served;
}

// Also runs when Start fails after creating the object, so Stop is then called on a server that
// did not start.
MetricsServer::~MetricsServer() { server_.Stop(); }

}  // namespace brevio::agent
