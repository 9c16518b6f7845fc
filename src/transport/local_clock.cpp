/*
 * Reads the system clock as local calendar time.
 */
#include <ctime>

#include "transport/core_settings.h"

namespace brevio::transport {

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // The two variants take their arguments in opposite order.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace brevio::transport
