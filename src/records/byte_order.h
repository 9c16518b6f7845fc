// Integers on the wire are 32-bit two's complement, least significant byte first,
// whatever the host's byte order.
#pragma once

#include <cstdint>

namespace brevio::records {

inline void store_le32(std::uint8_t* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(bits);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
  at[2] = static_cast<std::uint8_t>(bits >> 16);
  at[3] = static_cast<std::uint8_t>(bits >> 24);
}

inline std::int32_t load_le32(const std::uint8_t* at) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
  return static_cast<std::int32_t>(bits);
}

}  // namespace brevio::records
