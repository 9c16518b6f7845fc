// The metrics endpoint of brevio-agent run --metrics [HOST:]PORT: GET /metrics
// answers the Prometheus text exposition of the agent's counters, over the
// programs' HTTP server (common/http, with its limits on clients, sizes and time);
// loopback unless another address is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/http/server.h"
#include "metrics.h"

namespace brevio::agent {

class MetricsServer {
 public:
  // Serves on address ("PORT" or "HOST:PORT", HOST a dotted IPv4 address and
  // 127.0.0.1 unless given); nothing, with the reason in error, when the address
  // is unusable or cannot be bound.
  static std::unique_ptr<MetricsServer> Start(const std::string& address, const Metrics& metrics,
                                              std::string& error);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return server_.port(); }

 private:
  MetricsServer() = default;

  http::Server server_;
  std::string host_;
};

}  // namespace brevio::agent
