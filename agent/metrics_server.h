// The metrics endpoint of brevio-agent run --metrics HOST:PORT: GET /metrics
// answers the Prometheus text exposition of the agent's counters. One client at
// a time, each cut off after two seconds and 8 KiB of request; loopback unless
// another address is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "common/server_socket.h"
#include "metrics.h"

namespace brevio::agent {

class MetricsServer {
 public:
  // Serves on address ("PORT", "HOST:PORT"; HOST defaults to 127.0.0.1); nothing,
  // with the reason in error, when the address is unusable or cannot be bound.
  static std::unique_ptr<MetricsServer> Start(const std::string& address, const Metrics& metrics,
                                              std::string& error);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  MetricsServer(net::ServerSocket listener, std::string host, const Metrics& metrics);
  void Serve();
  void Answer(const net::ServerSocket& client) const;

  net::ServerSocket listener_;
  std::string host_;
  std::uint16_t port_;
  const Metrics& metrics_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace brevio::agent
