// Small vector arithmetic of the computer drivers, in 32-bit floats as the
// simulation computes. Internal to ai/.
#pragma once
#include <cmath>

#include "QS2/qs2_maths.h"

namespace ai_vec {

inline Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 scale(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length2(const Vector3& a) { return dot(a, a); }
inline float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
// a / |a|, or zero for a zero vector.
inline Vector3 unit(const Vector3& a) {
  const float l = length(a);
  return l > 0.0f ? scale(a, 1.0f / l) : Vector3{0, 0, 0};
}
inline float distance2(const Vector3& a, const Vector3& b) { return length2(sub(a, b)); }

}  // namespace ai_vec
