/*
 * Converts unit quaternions to and from matrices, blends two of them and packs one into 16 or 32
 * bits. Packing and unpacking mirror each other: field_index bounds the stored integers, y keeps
 * only its sign, and rebuild_y runs last because it needs the other three components. quat_slerp
 * builds its result in a local, so out may be either input.
 */
#include "QS2/quat.h"

#include <cmath>

#include "core/numeric.h"

namespace {

// Packing constants, as 32-bit floats.
constexpr float kPack16Scale = 15.5f;          // (32 - 1) / 2
constexpr float kPack16Angle = 19.735212f;     // 31 / (pi / 2)
constexpr float kUnpack16Step = 0.062580645f;  // 1.94 / 31
constexpr float kUnpack16Offset = 0.97f;
constexpr float kUnpack16Angle = 0.05067085f;   // (pi / 2) / 31
constexpr float kPack32Scale = 511.5f;          // (1024 - 1) / 2
constexpr float kPack32Angle = 1303.1606f;      // 2047 / (pi / 2)
constexpr float kUnpack32Step = 0.0019530792f;  // 1.998 / 1023
constexpr float kUnpack32Offset = 0.999f;
constexpr float kUnpack32Angle = 0.0007673651f;  // (pi / 2) / 2047

// Zero counts as positive, so a half-turn keeps its axis: for 180 degrees about x, m[1][2] -
// m[2][1] is 0 and q.x stays 1.
float sgn(float d) { return d >= 0.0f ? 1.0f : -1.0f; }

float root_half(float a) { return std::sqrt(a > 0.0f ? a : 0.0f) / 2.0f; }

// Rounds by adding one half and truncating toward zero, then holds the
// index inside its field (a NaN gives 0).
uint32_t field_index(float value, uint32_t max_index) {
  // In 16 bits x = 0 gives 15.5 + 0.5 = 16, which unpacks to about 0.031, so zero does not come
  // back exactly.
  int32_t i = clamp_to_int(value + 0.5f);
  if (i < 0) return 0;
  if (uint32_t(i) > max_index) return max_index;
  return uint32_t(i);
}

// y from unit length; when x² + z² + w² overshoots 1, y is 0 and the larger
// of x and z (z on a tie) is rebuilt from the other two, keeping its sign.
void rebuild_y(float* x, float* y, float* z, float w, bool y_negative) {
  float s = *x * *x + *z * *z + w * w;
  if (s <= 1.0f) {
    float r = std::sqrt(1.0f - s);
    *y = y_negative ? -r : r;
    return;
  }
  *y = 0.0f;
  float* big = std::fabs(*x) > std::fabs(*z) ? x : z;
  float other = big == x ? *z : *x;
  float rest = w * w + other * other;
  // The 16-bit identity ends here: x = z = 0.031 and w = 1, the tie picks z, x and w alone exceed
  // 1, and z becomes 0.
  if (rest > 1.0f) {
    *big = 0.0f;
    return;
  }
  float r = std::sqrt(1.0f - rest);
  *big = *big > 0.0f ? r : -r;
}

}  // namespace

void quat_from_matrix(Quaternion* out, const Matrix3* mat) {
  const float(*m)[3] = mat->m;
  Quaternion q;
  // 1 plus the trace is 4w², so this gives |w|. The differences used below are 4wx, 4wy and 4wz,
  // which with w >= 0 carry the signs of x, y and z.
  q.w = root_half(1.0f + m[0][0] + m[1][1] + m[2][2]);
  q.x = root_half(1.0f + m[0][0] - m[1][1] - m[2][2]) * sgn(m[1][2] - m[2][1]);
  q.y = root_half(1.0f - m[0][0] + m[1][1] - m[2][2]) * sgn(m[2][0] - m[0][2]);
  q.z = root_half(1.0f - m[0][0] - m[1][1] + m[2][2]) * sgn(m[0][1] - m[1][0]);
  *out = q;
}

void quat_to_matrix(Matrix3* out, const Quaternion* q) {
  float w = q->w, x = q->x, y = q->y, z = q->z;
  Matrix3 r;
  r.m[0][0] = w * w + x * x - y * y - z * z;
  r.m[0][1] = 2.0f * (z * w + y * x);
  r.m[0][2] = 2.0f * (z * x - w * y);
  r.m[1][0] = 2.0f * (y * x - z * w);
  r.m[1][1] = w * w + y * y - x * x - z * z;
  r.m[1][2] = 2.0f * (z * y + w * x);
  r.m[2][0] = 2.0f * (z * x + w * y);
  r.m[2][1] = 2.0f * (z * y - w * x);
  r.m[2][2] = w * w + z * z - x * x - y * y;
  *out = r;
}

void quat_to_rotation_vector(float out[4], const Quaternion* q) {
  float n = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  // A quarter turn about x has w = x = 0.7071, so k = 2 x 0.7854 = 1.571 and out[1] = 1.111.
  float k = n >= 0.00001f ? 2.0f * std::atan2(n, q->w) : 2.0f;
  out[0] = 0.0f;
  out[1] = k * q->x;
  out[2] = k * q->y;
  out[3] = k * q->z;
}

void quat_slerp(Quaternion* out, const Quaternion* q1, float t, const Quaternion* q2) {
  float d = q1->w * q2->w + q1->x * q2->x + q1->y * q2->y + q1->z * q2->z;
  float k1 = 1.0f - t;
  float k2 = t;
  // Near d = 1 or -1 sin(theta) approaches 0 and rounding could push d outside acos's range, so
  // both ends use linear weights.
  if (d >= 0.99999f) {
    // nearly the same rotation: linear weights
  } else if (d > 0.0f) {
    float theta = std::acos(d);
    k2 = std::sin(t * theta) / std::sin(theta);
    // Equals sin((1 - t) theta) / sin(theta). With d = t = 0.5, theta is 60 degrees and both
    // weights come to 0.577.
    k1 = std::cos(t * theta) - d * k2;
  } else if (d > -0.99999f) {
    // the shorter arc runs towards -q2
    float theta = std::acos(-d);
    k2 = -(std::sin(t * theta) / std::sin(theta));
    k1 = std::cos(t * theta) - d * k2;
  } else {
    k1 = 1.0f - t;
    k2 = -t;
  }
  Quaternion r{k1 * q1->w + k2 * q2->w, k1 * q1->x + k2 * q2->x, k1 * q1->y + k2 * q2->y,
               k1 * q1->z + k2 * q2->z};
  *out = r;
}

int32_t quat_pack16(float x, float y, float z, float w) {
  if (w < 0.0f) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  uint32_t xi = field_index((x + 1.0f) * kPack16Scale, 31);
  uint32_t zi = field_index((z + 1.0f) * kPack16Scale, 31);
  // A w rounded just above 1 makes acos a NaN, which field_index turns into 0, the index of w = 1.
  uint32_t ai = field_index(std::acos(w) * kPack16Angle, 31);
  uint32_t ys = y < 0.0f ? 1u : 0u;
  return int32_t(xi | ys << 5 | zi << 6 | ai << 11);
}

void quat_unpack16(int32_t packed, float* x, float* y, float* z, float* w) {
  uint32_t p = uint32_t(packed);
  *x = float(p & 31u) * kUnpack16Step - kUnpack16Offset;
  *z = float(p >> 6 & 31u) * kUnpack16Step - kUnpack16Offset;
  *w = std::cos(float(p >> 11 & 31u) * kUnpack16Angle);
  rebuild_y(x, y, z, *w, (p >> 5 & 1u) != 0);
}

uint32_t quat_pack32(float x, float y, float z, float w) {
  if (w < 0.0f) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  uint32_t xi = field_index((x + 1.0f) * kPack32Scale, 1023);
  uint32_t zi = field_index((z + 1.0f) * kPack32Scale, 1023);
  uint32_t ai = field_index(std::acos(w) * kPack32Angle, 2047);
  uint32_t ys = y < 0.0f ? 1u : 0u;
  // The angle field reaches bit 31: w = 0 gives index 2047 and sets it, hence the unsigned type.
  return xi | ys << 10 | zi << 11 | ai << 21;
}

void quat_unpack32(uint32_t packed, float* x, float* y, float* z, float* w) {
  *x = float(packed & 1023u) * kUnpack32Step - kUnpack32Offset;
  *z = float(packed >> 11 & 1023u) * kUnpack32Step - kUnpack32Offset;
  *w = std::cos(float(packed >> 21 & 2047u) * kUnpack32Angle);
  rebuild_y(x, y, z, *w, (packed >> 10 & 1u) != 0);
}
