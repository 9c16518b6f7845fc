#include "records/scramble_table.h"

#include <bitset>

namespace brevio::records {

// The zero byte, the control characters and the blank keep their values.
inline constexpr std::size_t kFixedBytes = 0x21;

bool IsScrambleTable(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 256) return false;
  std::bitset<256> seen;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < kFixedBytes && bytes[i] != i) return false;
    if (seen[bytes[i]]) return false;
    seen[bytes[i]] = true;
  }
  return true;
}

}  // namespace brevio::records
