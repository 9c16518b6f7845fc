// The scramble table shared with the gateway: a permutation of the byte values that
// maps 0x00 to 0x20 to themselves. Generated from BREVIO_SCRAMBLE_TABLE at build time.
#pragma once

#include <array>
#include <cstdint>

namespace brevio::records {

extern const std::array<std::uint8_t, 256> kScrambleTable;

}  // namespace brevio::records
