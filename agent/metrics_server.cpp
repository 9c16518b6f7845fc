#include "metrics_server.h"

#include <charconv>
#include <chrono>

namespace brevio::agent {
namespace {

constexpr std::size_t kMostRequest = 8192;
constexpr auto kClientTime = std::chrono::seconds(2);

std::string Response(const char* status, const std::string& type, const std::string& body) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

}  // namespace

std::unique_ptr<MetricsServer> MetricsServer::Start(const std::string& address,
                                                    const Metrics& metrics, std::string& error) {
  std::string host = "127.0.0.1";
  std::string port_text = address;
  if (const std::size_t colon = address.rfind(':'); colon != std::string::npos) {
    host = address.substr(0, colon);
    port_text = address.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, failure] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (host.empty() || port_text.empty() || failure != std::errc() ||
      end != port_text.data() + port_text.size() || port > 65535) {
    error = "--metrics: '" + address + "' is not [HOST:]PORT (port 0 to 65535)";
    return nullptr;
  }
  net::StartNetworking();
  net::ServerSocket listener =
      net::ServerSocket::Listen(host, static_cast<std::uint16_t>(port), error);
  if (!listener.valid()) {
    error = "--metrics: cannot serve on " + address + ": " + error;
    return nullptr;
  }
  return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(listener), host, metrics));
}

MetricsServer::MetricsServer(net::ServerSocket listener, std::string host, const Metrics& metrics)
    : listener_(std::move(listener)),
      host_(std::move(host)),
      port_(listener_.LocalPort()),
      metrics_(metrics) {
  thread_ = std::thread([this] { Serve(); });
}

MetricsServer::~MetricsServer() {
  stopping_.store(true);
  // A connection of our own wakes the blocked Accept.
  net::ServerSocket::ConnectTo(host_ == "0.0.0.0" ? "127.0.0.1" : host_, port_);
  thread_.join();
}

void MetricsServer::Serve() {
  while (!stopping_.load()) {
    net::ServerSocket client = listener_.Accept();
    if (stopping_.load()) return;
    if (client.valid()) Answer(client);
  }
}

void MetricsServer::Answer(const net::ServerSocket& client) const {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + kClientTime;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMostRequest) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !client.WaitReadable(left)) return;
    const long got = client.Read(buffer, sizeof buffer);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string line = request.substr(0, request.find("\r\n"));
  std::string answer;
  if (line.starts_with("GET /metrics ") || line.starts_with("GET /metrics?")) {
    answer = Response("200 OK", "text/plain; version=0.0.4; charset=utf-8",
                      Metrics::Exposition(metrics_.Take()));
  } else if (line.starts_with("GET ")) {
    answer = Response("404 Not Found", "text/plain", "only /metrics is served here\n");
  } else {
    answer = Response("405 Method Not Allowed", "text/plain", "only GET is served here\n");
  }
  client.WriteAll(answer.data(), answer.size());
}

}  // namespace brevio::agent
