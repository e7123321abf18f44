// The one conversion from an application's double to an integer. A plain cast of NaN, an
// infinity or a value outside the target's range is undefined; this one saturates and gives 0
// for NaN, truncating towards zero as the plain cast does for values in range.
#pragma once

#include <concepts>
#include <limits>

namespace zv {

template <std::integral Int>
constexpr Int saturate_to(double value) {
  if (value != value) return 0;  // NaN
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  if (value <= static_cast<double>(lo)) return lo;
  // hi may round up to a power of two as a double; anything at or beyond it saturates.
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<Int>(value);
}

}  // namespace zv
