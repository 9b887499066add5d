// Number helpers shared by every module.
//
// `clamp_to_int` is the one road from a float that may be out of range (from
// a file, the network or the physics) to an integer: NaN gives 0, values
// beyond the range give its ends, others truncate toward zero as a C cast.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// The magnitude no float from a data file may pass where it reaches the
// simulation (metres, metres a second, radians a second, revolutions a
// minute, gains alike): a track lies well within it, and the square of such a
// value (1e12) stays far inside the float range, where 1e23 squared does not.
constexpr float kFileFloatLimit = 1.0e6f;
// Whether a float from a file may reach the simulation.
constexpr bool file_float_ok(float f) { return f >= -kFileFloatLimit && f <= kFileFloatLimit; }

template <typename Int = int32_t, typename Float>
constexpr Int clamp_to_int(Float f) {
  if (f != f) return 0;
  constexpr Float lo = Float(std::numeric_limits<Int>::min());
  constexpr Float hi = Float(std::numeric_limits<Int>::max());
  if (f <= lo) return std::numeric_limits<Int>::min();
  if (f >= hi) return std::numeric_limits<Int>::max();
  return Int(f);
}
