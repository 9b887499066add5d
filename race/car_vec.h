// Small inline vector helpers of the car physics, on the engine's Vector3.
// 32-bit float arithmetic throughout, written out component by component in
// the order the physics formulas give, so that a step repeats bit for bit.
// Private to race/ (the physics files bring them in with a using-directive).
#pragma once
#include <cmath>

#include "QS2/qs2_maths.h"

namespace car_vec {

inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(float s, Vector3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3& operator+=(Vector3& a, Vector3 b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
  return a;
}
inline Vector3& operator-=(Vector3& a, Vector3 b) {
  a.x -= b.x;
  a.y -= b.y;
  a.z -= b.z;
  return a;
}
inline Vector3& operator*=(Vector3& a, float s) {
  a.x *= s;
  a.y *= s;
  a.z *= s;
  return a;
}
inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length_sq(Vector3 a) { return dot(a, a); }
inline float length(Vector3 a) { return std::sqrt(dot(a, a)); }
// a / |a|, or a unchanged when its length is 0.
inline Vector3 normalised(Vector3 a) {
  const float l = length(a);
  return l != 0.0f ? a * (1.0f / l) : a;
}
// A car-local vector in world axes: q.x right + q.y up + q.z forward.
inline Vector3 to_world(Vector3 q, Vector3 right, Vector3 up, Vector3 forward) {
  return right * q.x + up * q.y + forward * q.z;
}
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace car_vec
