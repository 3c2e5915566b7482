#pragma once
// Logical positions and sizes arrive as doubles, some of them computed from what a peer sent;
// GTK takes ints. Converting a double outside int's range is undefined, so every conversion to
// pixels goes through here.

#include <cmath>
#include <limits>

namespace framework::detail {

// Toward zero, saturated at int's range; not-a-number is 0.
inline int to_pixels(double value) {
  constexpr int lowest = std::numeric_limits<int>::min();
  constexpr int highest = std::numeric_limits<int>::max();
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(lowest)) return lowest;
  if (value >= static_cast<double>(highest)) return highest;
  return static_cast<int>(value);
}

}  // namespace framework::detail
