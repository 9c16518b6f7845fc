// A TCP address the gateway serves on or refuses on: an IPv4 host and a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevio::gateway {

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;

  std::string text() const { return host + ":" + std::to_string(port); }
  bool operator==(const Endpoint&) const = default;
};

// Whether the host is an address of the loopback network, 127.0.0.0/8.
bool IsLoopback(const Endpoint& endpoint);

// HOST:PORT with a dotted IPv4 host and a port from 0 (any free one) to 65535.
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string& error);

}  // namespace brevio::gateway
