// What the soak process holds: its open descriptors and its resident memory.
#pragma once

#include <cstddef>

namespace brevio::soak {

std::size_t OpenDescriptors();
std::size_t ResidentBytes();

}  // namespace brevio::soak
