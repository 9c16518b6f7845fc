#include "endpoint.h"

#include <charconv>

namespace brevio::gateway {

bool IsLoopback(const Endpoint& endpoint) { return endpoint.host.starts_with("127."); }

std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string& error) {
  const std::size_t colon = text.rfind(':');
  unsigned port = 0;
  if (colon == std::string_view::npos || colon == 0) {
    error = "expected HOST:PORT, not '" + std::string(text) + "'";
    return std::nullopt;
  }
  const std::string_view digits = text.substr(colon + 1);
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() ||
      port > 65535) {
    error = "not a port: '" + std::string(digits) + "'";
    return std::nullopt;
  }
  return Endpoint{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace brevio::gateway
