// What every export does at the boundary: null texts read as empty, null
// out-pointers are not written, and no exception crosses into the caller.
#pragma once

#include <cstdint>

#include "transport/export_family.h"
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

// What each family returns when its call throws (memory ran out), as brevio.h
// states it.
inline constexpr ResultCode FallbackOf(ExportFamily family) {
  switch (family) {
    case ExportFamily::connect:
    case ExportFamily::unit:
      return BREVIO_STARTUP_FAILED;
    case ExportFamily::close:
      return BREVIO_CLOSE_DONE;
    case ExportFamily::held:
      return BREVIO_SEND_INCOMPLETE;
    case ExportFamily::direct:
    case ExportFamily::list:
    case ExportFamily::account:
      return BREVIO_DIRECT_STARTUP_FAILED;
  }
  return BREVIO_DIRECT_STARTUP_FAILED;
}

// Runs the call; should it throw, the caller gets its family's fallback.
template <typename Call>
ResultCode Guarded(ExportFamily family, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return FallbackOf(family);
  }
}

}  // namespace brevio::exports
