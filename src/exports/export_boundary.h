// What every export does at the boundary: null texts read as empty, null
// out-pointers are not written, and no exception crosses into the caller.
#pragma once

#include <cstdint>

#include "transport/result_code.h"

// The export list proper is the version script (ELF) and the module-definition
// file (Windows); this only keeps the names visible where symbols are hidden.
#if defined(_WIN32)
#define BREVIO_EXPORT extern "C"
#else
#define BREVIO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace brevio::exports {

inline const char* Text(const char* text) { return text != nullptr ? text : ""; }

inline void Put(std::int32_t* out, std::int32_t value) {
  if (out != nullptr) *out = value;
}

// The families of exports that answer alike when a call cannot go on.
enum class Family { connect, close, held_send, own_connection, direct };

// What each family returns when its call throws (memory ran out), as brevio.h
// states it.
inline constexpr ResultCode FallbackOf(Family family) {
  switch (family) {
    case Family::connect:
    case Family::own_connection:
      return BREVIO_STARTUP_FAILED;
    case Family::close:
      return BREVIO_CLOSE_DONE;
    case Family::held_send:
      return BREVIO_SEND_INCOMPLETE;
    case Family::direct:
      return BREVIO_DIRECT_STARTUP_FAILED;
  }
  return BREVIO_DIRECT_STARTUP_FAILED;
}

// Runs the call; should it throw, the caller gets its family's fallback.
template <typename Call>
ResultCode Guarded(Family family, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return FallbackOf(family);
  }
}

}  // namespace brevio::exports
