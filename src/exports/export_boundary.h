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

// Runs the call; should it throw (memory ran out), the caller gets fallback.
template <typename Call>
ResultCode Guarded(ResultCode fallback, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

}  // namespace brevio::exports
