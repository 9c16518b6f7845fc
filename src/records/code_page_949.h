// Code page 949, the code page of every Korean text on the wire: which bytes begin
// a two-byte character. The records' cut-to-capacity writer and the emulator's
// conversion both read it here.
#pragma once

namespace brevio::records {

// A byte from 0x81 to 0xFE begins a pair; every other byte stands alone.
constexpr bool IsCp949Lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace brevio::records
