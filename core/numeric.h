// Number helpers shared by every module.
//
// `clamp_to_int` is the one road from a float that may be out of range (from
// a file, the network or the physics) to an integer: NaN gives 0, values
// beyond the range give its ends, others truncate toward zero as a C cast.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

template <typename Int = int32_t, typename Float>
constexpr Int clamp_to_int(Float f) {
  if (f != f) return 0;
  constexpr Float lo = Float(std::numeric_limits<Int>::min());
  constexpr Float hi = Float(std::numeric_limits<Int>::max());
  if (f <= lo) return std::numeric_limits<Int>::min();
  if (f >= hi) return std::numeric_limits<Int>::max();
  return Int(f);
}
