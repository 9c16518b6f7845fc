// Result codes shared by the whole library; their values live in brevio.h.
#pragma once

#include <cstdint>
#include <optional>

#include "brevio.h"

namespace brevio {

using ResultCode = std::int32_t;

// The status byte of a reply that arrived, kept apart from the result code that
// it becomes: some status bytes read as the library's own codes.
using ReplyStatus = std::optional<std::uint8_t>;

inline void Note(ReplyStatus* out, std::uint8_t status) {
  if (out != nullptr) *out = status;
}

// A reply's status byte, read as a signed 8-bit value and widened (0x85 gives -123).
inline ResultCode SignedStatus(std::uint8_t status) { return static_cast<std::int8_t>(status); }

// Held-style exports: 'O' is success, 'X' is 99, any other byte passes through.
inline ResultCode HeldResult(std::uint8_t status) {
  if (status == 'O') return BREVIO_OK;
  if (status == 'X') return BREVIO_REFUSED;
  return SignedStatus(status);
}

// Direct-exchange exports: 'O' is success, every other byte ('X' = 88) passes through.
inline ResultCode DirectResult(std::uint8_t status) {
  return status == 'O' ? BREVIO_OK : SignedStatus(status);
}

}  // namespace brevio
