#include "QS2/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "QS2/d3dx.h"

namespace {

struct Unpacked {
  float x, y, z, w;
};

Unpacked unpack16(int32_t p) {
  Unpacked u;
  quat_unpack16(p, &u.x, &u.y, &u.z, &u.w);
  return u;
}

Unpacked unpack32(uint32_t p) {
  Unpacked u;
  quat_unpack32(p, &u.x, &u.y, &u.z, &u.w);
  return u;
}

TEST(QuatPack, IdentityPacksToTheDocumentedValues) {
  EXPECT_EQ(quat_pack16(0, 0, 0, 1), 1040);      // x and z index 16, angle 0
  EXPECT_EQ(quat_pack32(0, 0, 0, 1), 1049088u);  // x and z index 512
  // q and -q are one rotation.
  EXPECT_EQ(quat_pack16(0, 0, 0, -1), 1040);
  EXPECT_EQ(quat_pack32(-0.0f, -0.0f, -0.0f, -1), 1049088u);

  Unpacked a = unpack16(1040);
  EXPECT_EQ(a.w, 1.0f);
  EXPECT_NEAR(a.x, 0.0313f, 1e-4f);
  EXPECT_EQ(a.y, 0.0f);  // x² + z² + w² > 1: y is 0 and z is rebuilt
  EXPECT_EQ(a.z, 0.0f);
  Unpacked b = unpack32(1049088);
  EXPECT_EQ(b.w, 1.0f);
  EXPECT_NEAR(b.x, 0.00098f, 1e-5f);
  EXPECT_EQ(b.y, 0.0f);
  EXPECT_EQ(b.z, 0.0f);
}

TEST(QuatPack, EdgeIndicesFillTheirFieldsAndNoMore) {
  // A half turn about x: x index 31, z index 16, angle index 31.
  EXPECT_EQ(quat_pack16(1, 0, 0, 0), 31 | 16 << 6 | 31 << 11);
  EXPECT_EQ(quat_pack32(1, 0, 0, 0), 1023u | 512u << 11 | 2047u << 21);
  EXPECT_EQ(quat_pack16(-1, 0, 0, 0) & 31, 0);
  // Slightly off the unit sphere: the index stays in its field and the y
  // sign bit stays clear.
  int32_t over = quat_pack16(1.2f, 0.1f, -1.2f, 0.1f);
  EXPECT_EQ(over & 31, 31);
  EXPECT_EQ(over >> 5 & 1, 0);
  EXPECT_EQ(over >> 6 & 31, 0);
  EXPECT_EQ(quat_pack16(0, 0, 0, 1.5f) >> 11, 0);  // acos undefined: angle 0
  EXPECT_LT(quat_pack16(0.5f, 0.5f, 0.5f, 0.5f), 1 << 16);

  // Top indices: x = z = 0.97 and w = cos(pi/2) overshoot unit length, so
  // y is 0 and z (the tie goes to z) is rebuilt from x and w.
  Unpacked top = unpack16(0xFFFF);
  EXPECT_NEAR(top.x, 0.97f, 1e-6f);
  EXPECT_EQ(top.y, 0.0f);
  EXPECT_NEAR(top.z, std::sqrt(1.0f - 0.97f * 0.97f - top.w * top.w), 1e-6f);
  EXPECT_GT(top.z, 0.0f);
  Unpacked top32 = unpack32(0xFFFFFFFFu);
  EXPECT_NEAR(top32.x, 0.999f, 1e-6f);
  EXPECT_LE(top32.x * top32.x + top32.y * top32.y + top32.z * top32.z + top32.w * top32.w, 1.0001f);
}

TEST(QuatPack, TheSignOfYTravelsInItsBit) {
  float s = 0.5f;
  int32_t p16 = quat_pack16(s, -s, s, s);
  uint32_t p32 = quat_pack32(s, -s, s, s);
  EXPECT_EQ(p16 >> 5 & 1, 1);
  EXPECT_EQ(p32 >> 10 & 1, 1u);
  EXPECT_LT(unpack16(p16).y, 0.0f);
  EXPECT_LT(unpack32(p32).y, 0.0f);
}

// The rotation angle between a unit quaternion and an unpacked one.
float angle_between(float x1, float y1, float z1, float w1, const Unpacked& u) {
  float n = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z + u.w * u.w);
  float d = std::fabs(x1 * u.x + y1 * u.y + z1 * u.z + w1 * u.w) / n;
  return 2.0f * std::acos(std::fmin(d, 1.0f));
}

struct Precision {
  float xz;     // x and z: one packing step plus the narrower unpacked span
  float w;      // w: half an angle step
  float angle;  // the whole rotation, where y is well conditioned (|y| >= 0.3)
};

void expect_round_trip(float x, float y, float z, float w, const Unpacked& u, const Precision& p) {
  EXPECT_NEAR(u.w, w, p.w);
  if (u.x * u.x + u.z * u.z + u.w * u.w > 1.0f) return;  // x or z was rebuilt
  EXPECT_NEAR(u.x, x, p.xz);
  EXPECT_NEAR(u.z, z, p.xz);
  if (std::fabs(y) >= 0.3f) {
    EXPECT_EQ(u.y < 0, y < 0);
    EXPECT_LT(angle_between(x, y, z, w, u), p.angle);
  }
}

TEST(QuatPack, RoundTripsStayWithinThePackingsPrecision) {
  // Unit quaternions spread over the sphere (a fixed linear congruential
  // sequence), with w made non-negative as the packing does.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 214013u + 2531011u;
    return float(state >> 16 & 0x7FFF) / 32767.0f * 2.0f - 1.0f;
  };
  const Precision p16{2.0f / 31.0f, 0.026f, 0.4f};
  const Precision p32{2.0f / 1023.0f, 0.0004f, 0.02f};
  for (int i = 0; i < 2000; ++i) {
    float x = next(), y = next(), z = next(), w = next();
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    float k = (w < 0 ? -1.0f : 1.0f) / n;
    x *= k, y *= k, z *= k, w *= k;
    expect_round_trip(x, y, z, w, unpack16(quat_pack16(x, y, z, w)), p16);
    expect_round_trip(x, y, z, w, unpack32(quat_pack32(x, y, z, w)), p32);
    if (testing::Test::HasFailure()) break;
  }
}

TEST(Quat, MatrixConversionsMatchTheRowVectorRotation) {
  Quaternion q{std::cos(0.5f), std::sin(0.5f), 0, 0};  // 1 radian about x
  Matrix3 m;
  quat_to_matrix(&m, &q);
  Matrix4 r;
  Vector3 axis{1, 0, 0};
  d3dx_matrix_rotation_axis(&r, &axis, 1.0f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r.m[i][j], 1e-6f);

  Quaternion turns[] = {{std::cos(0.4f), 0, std::sin(0.4f), 0},
                        {std::cos(1.2f), 0, 0, -std::sin(1.2f)},
                        {0.5f, -0.5f, 0.5f, 0.5f}};
  for (const Quaternion& t : turns) {
    Quaternion back;
    quat_to_matrix(&m, &t);
    quat_from_matrix(&back, &m);
    EXPECT_NEAR(back.w, t.w, 1e-5f);
    EXPECT_NEAR(back.x, t.x, 1e-5f);
    EXPECT_NEAR(back.y, t.y, 1e-5f);
    EXPECT_NEAR(back.z, t.z, 1e-5f);
  }
}

TEST(Quat, RotationVectorIsNotDividedByTheSine) {
  Quaternion q{std::cos(0.5f), std::sin(0.5f), 0, 0};
  float out[4];
  quat_to_rotation_vector(out, &q);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[1], 2.0f * 0.5f * std::sin(0.5f), 1e-6f);
  EXPECT_EQ(out[2], 0.0f);
  Quaternion tiny{1, 0, 0.000001f, 0};
  quat_to_rotation_vector(out, &tiny);
  EXPECT_FLOAT_EQ(out[2], 0.000002f);
}

TEST(Quat, SlerpEndsArcsAndOppositeRotations) {
  Quaternion id{1, 0, 0, 0}, q2{std::cos(0.25f), std::sin(0.25f), 0, 0}, out;
  quat_slerp(&out, &id, 0.0f, &q2);
  EXPECT_NEAR(out.w, 1.0f, 1e-6f);
  quat_slerp(&out, &id, 1.0f, &q2);
  EXPECT_NEAR(out.w, q2.w, 1e-6f);
  EXPECT_NEAR(out.x, q2.x, 1e-6f);
  quat_slerp(&out, &id, 0.5f, &q2);
  EXPECT_NEAR(out.w, std::cos(0.125f), 1e-6f);
  EXPECT_NEAR(out.x, std::sin(0.125f), 1e-6f);

  // Negative dot product: the shorter arc, towards -q2.
  Quaternion neg{-q2.w, -q2.x, 0, 0};
  quat_slerp(&out, &id, 0.5f, &neg);
  EXPECT_NEAR(out.w, std::cos(0.125f), 1e-6f);
  EXPECT_NEAR(out.x, std::sin(0.125f), 1e-6f);

  // d = -1: (1 - t) q1 - t q2.
  Quaternion opposite{-1, 0, 0, 0};
  quat_slerp(&out, &id, 0.25f, &opposite);
  EXPECT_FLOAT_EQ(out.w, 0.75f + 0.25f);
  // Nearly equal: linear weights, not renormalised.
  Quaternion close{0.999999f, 0.001f, 0, 0};
  quat_slerp(&out, &id, 0.5f, &close);
  EXPECT_FLOAT_EQ(out.x, 0.0005f);
}

}  // namespace
