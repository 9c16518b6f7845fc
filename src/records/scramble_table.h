// The scramble table shared with the gateway: a permutation of the byte values that
// maps 0x00 to 0x20 to themselves, so that the zero byte, the control characters and
// the blank survive scrambling and no other byte becomes zero.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brevio::records {

using ScrambleTable = std::array<std::uint8_t, 256>;

// The table built in from BREVIO_SCRAMBLE_TABLE.
extern const ScrambleTable kScrambleTable;

// Whether bytes can serve as a scramble table: 256 bytes, a permutation of the byte
// values, 0x00 to 0x20 mapped to themselves (the check the build makes of its file).
bool IsScrambleTable(std::span<const std::uint8_t> bytes);

}  // namespace brevio::records
