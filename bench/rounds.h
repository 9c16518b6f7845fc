// Figures of interleaved rounds: each round measures every contender once, and a
// figure is reported as the median of its rounds with their range.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace brevio::bench {

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  spread.median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

// "12345 (11000 to 13000)", each number with the given decimals.
inline std::string SpreadText(const Spread& spread, int decimals) {
  char text[160];
  std::snprintf(text, sizeof text, "%.*f (%.*f to %.*f)", decimals, spread.median, decimals,
                spread.low, decimals, spread.high);
  return text;
}

}  // namespace brevio::bench
