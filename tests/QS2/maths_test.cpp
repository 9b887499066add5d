/*
 * Checks the engine's vector and matrix functions and the d3dx helpers against results worked out
 * by hand. Points are row vectors, so translation sits in row 3 and a product applies its left
 * factor first. The engine's multiply treats its inputs as affine while the d3dx one uses all
 * sixteen elements, and the shared inputs kA and kB have an odd column 3 to tell the two apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QS2/d3dx.h"
#include "QS2/qs2_maths.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Elements not given stay zero. There is no bounds check, so pass at most four rows of four.
Matrix4 rows(std::initializer_list<std::initializer_list<float>> r) {
  Matrix4 m{};
  int i = 0;
  for (auto row : r) {
    int j = 0;
    for (float f : row) m.m[i][j++] = f;
    ++i;
  }
  return m;
}

// A tolerance of 0 demands equal values.
void expect_matrix(const Matrix4& got, const Matrix4& want, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << "at [" << i << "][" << j << "]";
}

void expect_vector(const Vector3& got, Vector3 want, float tolerance = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Column 3 deliberately not (0, 0, 0, 1).
const Matrix4 kA = rows({{0, 0, -1, 5}, {0, 1, 0, 7}, {1, 0, 0, 9}, {1, 2, 3, 4}});
const Matrix4 kB = rows({{2, 0, 0, 1}, {0, 3, 0, 1}, {0, 0, 4, 1}, {10, 20, 30, 1}});

TEST(Matrix, AffineMultiplyIgnoresAndForcesColumnThree) {
  Matrix4 out;
  QS2_MatrixMultiply(&out, &kA, &kB);
  // Row 3 is (1, 2, 3) scaled to (2, 6, 12) plus B's translation (10, 20, 30). The 5, 7, 9 and 4
  // in A's last column play no part.
  expect_matrix(out, rows({{0, 0, -4, 0}, {0, 3, 0, 0}, {2, 0, 0, 0}, {12, 26, 42, 1}}));
  Matrix4 in_place = kA;
  QS2_MatrixMultiply(&in_place, &in_place, &kB);  // an output may alias an input
  expect_matrix(in_place, out);
}

TEST(Matrix, PointsAreRowVectorsWithTranslationInRowThree) {
  Matrix4 m;
  QS2_MatrixMultiply(&m, &kA, &kB);
  Vector3 p{1, 1, 1}, out;
  QS2_TransformPoint(&out, &p, &m);
  expect_vector(out, {14, 29, 38});
  // Rotation leaves row 3 out: (14, 29, 38) less (12, 26, 42) is (2, 3, -4).
  QS2_RotateVector(&out, &p, &m);
  expect_vector(out, {2, 3, -4});
}

TEST(Matrix, InverseTransformUndoesARigidTransform) {
  // A quarter turn about y plus a move, without scale: (1, 2, 3) goes to (8, 8, 6) and must come
  // back.
  Matrix4 m = rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {5, 6, 7, 1}});
  Vector3 p{1, 2, 3}, world, back;
  QS2_TransformPoint(&world, &p, &m);
  QS2_InverseTransformPoint(&back, &world, &m);
  expect_vector(back, p);
  QS2_RotateVector(&world, &p, &m);
  QS2_InverseRotateVector(&back, &world, &m);
  expect_vector(back, p);
}

TEST(Vector, DotLengthCrossAndNormalise) {
  Vector3 a{3, 4, 12};
  EXPECT_EQ(QS2_Length3(&a), 13.0f);
  Vector3 x{1, 0, 0}, y{0, 1, 0}, out;
  QS2_Cross3(&out, &x, &y);
  expect_vector(out, {0, 0, 1});
  // The result must be complete before it is stored: writing x.x = 0 first would turn the z of 1
  // into 0.
  QS2_Cross3(&x, &x, &y);  // aliasing
  expect_vector(x, {0, 0, 1});
  Vector3 v{0, 3, 4};
  // The return value is the length before scaling; a zero vector returns 0 and stays as it is,
  // with no division by zero.
  EXPECT_EQ(QS2_Normalise3(&v), 5.0f);
  expect_vector(v, {0, 0.6f, 0.8f});
  Vector3 zero{0, 0, 0};
  EXPECT_EQ(QS2_Normalise3(&zero), 0.0f);
  expect_vector(zero, {0, 0, 0});
  Vector2 w{3, 4};
  EXPECT_EQ(QS2_Length2(&w), 5.0f);
  EXPECT_EQ(QS2_Normalise2(&w), 5.0f);
  EXPECT_FLOAT_EQ(w.x, 0.6f);
}

TEST(Vector, FastNormaliseUsesTheBitEstimateWithoutRefinement) {
  Vector3 v{0, 0, 2};  // 4.0 = 0x40800000; 0x5F400000 - 0x20400000 = 0x3F000000 = 0.5
  QS2_FastNormalise3(&v);
  expect_vector(v, {0, 0, 1}, 0);
  Vector3 w{0, 3, 4};  // 25.0: an estimate, not exactly 1/5
  // 25.0 is 0x41C80000, so the estimate is 0x5F400000 - 0x20E40000 = 0x3E5C0000, about 0.2148
  // instead of 0.2. The vector ends up about 1.074 long, inside the 0.1 allowed.
  QS2_FastNormalise3(&w);
  EXPECT_NEAR(QS2_Length3(&w), 1.0f, 0.1f);
  EXPECT_NE(QS2_Length3(&w), 1.0f);
  Vector3 zero{0, 0, 0};
  QS2_FastNormalise3(&zero);
  expect_vector(zero, {0, 0, 0}, 0);
}

TEST(Vector, RoundingFollowsTheCurrentModeHalfToEven) {
  // Adding a half and truncating would give 3 here; ties go to the even neighbour.
  EXPECT_EQ(QS2_RoundToInt(2.5f), 2);
  EXPECT_EQ(QS2_RoundToInt(3.5f), 4);
  EXPECT_EQ(QS2_RoundToInt(-1.5f), -2);
  EXPECT_EQ(QS2_RoundToInt(2.4f), 2);
}

// --- device utility helpers ---------------------------------------------------

TEST(D3dx, PerspectiveFovLeftHanded) {
  Matrix4 m;
  d3dx_matrix_perspective_fov_lh(&m, kPi / 2, 2.0f, 1.0f, 101.0f);
  // The y scale is cot(45 degrees) = 1, and x is that over the aspect of 2. Depth uses 101 / (101
  // - 1) = 1.01, and the 1 in column 3 copies z into w.
  expect_matrix(m, rows({{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -1.01f, 0}}));
}

TEST(D3dx, LookAtLeftHanded) {
  Vector3 up{0, 1, 0}, eye{0, 0, -5}, at{0, 0, 0};
  Matrix4 m;
  d3dx_matrix_look_at_lh(&m, &eye, &at, &up);
  expect_matrix(m, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}));
  // Looking down -x from (3, 0, 0): the right axis is +z.
  Vector3 side{3, 0, 0};
  d3dx_matrix_look_at_lh(&m, &side, &at, &up);
  // The view axes stand in the columns. Forward is -x, so the eye lies at -3 along it and row 3
  // adds 3 to bring it to the origin.
  expect_matrix(m, rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 3, 1}}));
}

TEST(D3dx, FullMultiplyAndInverse) {
  Matrix4 out;
  d3dx_matrix_multiply(&out, &kA, &kB);
  // Row 0 of A is (0, 0, -1, 5): -1 x row 2 of B + 5 x row 3 of B.
  EXPECT_FLOAT_EQ(out.m[0][0], 50);
  // -1 x 4 + 5 x 30 = 146, where the affine multiply, ignoring the 5, gives -4.
  EXPECT_FLOAT_EQ(out.m[0][2], 146);
  EXPECT_FLOAT_EQ(out.m[0][3], 4);

  Matrix4 s = rows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}), inv;
  float det = 0;
  ASSERT_EQ(d3dx_matrix_inverse(&inv, &det, &s), &inv);
  EXPECT_FLOAT_EQ(det, 8.0f);
  expect_matrix(inv,
                rows({{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {-0.5f, -1, -1.5f, 1}}));

  Matrix4 product, id;
  // The determinant pointer may be null.
  ASSERT_NE(d3dx_matrix_inverse(&inv, nullptr, &kA), nullptr);
  d3dx_matrix_multiply(&product, &kA, &inv);
  QS2_MatrixIdentity(&id);
  expect_matrix(product, id, 1e-5f);

  // Row 1 is twice row 0, so the determinant is 0 and there is no inverse.
  Matrix4 singular = rows({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  Matrix4 untouched = id;
  EXPECT_EQ(d3dx_matrix_inverse(&untouched, &det, &singular), nullptr);
  // The determinant is written even on failure, replacing the 8 from before, while the output
  // matrix is left alone.
  EXPECT_EQ(det, 0.0f);
  expect_matrix(untouched, id, 0);
}

TEST(D3dx, ReflectNormalisesThePlane) {
  Plane p{0, 2, 0, -4};  // y = 2
  Matrix4 m;
  // The plane becomes (0, 1, 0, -2), so y turns into 4 - y and 3 into 1.
  d3dx_matrix_reflect(&m, &p);
  expect_matrix(m, rows({{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 4, 0, 1}}));
  Vector3 q{1, 3, 5}, out;
  d3dx_vec3_transform_coord(&out, &q, &m);
  expect_vector(out, {1, 1, 5});
}

TEST(D3dx, RotationsScalingAndTranslation) {
  Matrix4 ry, ra, rx;
  d3dx_matrix_rotation_y(&ry, kPi / 2);
  Vector3 x{1, 0, 0}, out;
  d3dx_vec3_transform_coord(&out, &x, &ry);
  expect_vector(out, {0, 0, -1});  // +x turns to -z
  Vector3 long_y{0, 2, 0};
  d3dx_matrix_rotation_axis(&ra, &long_y, kPi / 2);  // the axis is normalised
  expect_matrix(ra, ry);
  Vector3 axis_x{1, 0, 0}, y{0, 1, 0};
  d3dx_matrix_rotation_axis(&rx, &axis_x, kPi / 2);
  d3dx_vec3_transform_coord(&out, &y, &rx);
  expect_vector(out, {0, 0, 1});  // +y turns to +z

  Matrix4 s, t;
  d3dx_matrix_scaling(&s, 2, 3, 4);
  d3dx_matrix_translation(&t, 5, 6, 7);
  Vector3 p{1, 1, 1};
  // The output is also an input here. Scaling comes first: 1 x 2 + 5 = 7; the other order would
  // give (1 + 5) x 2 = 12.
  d3dx_vec3_transform_coord(&out, &p, d3dx_matrix_multiply(&s, &s, &t));
  expect_vector(out, {7, 9, 11});
}

TEST(D3dx, NormalizeTransformCoordAndProject) {
  Vector3 v{3, 0, 4}, out;
  d3dx_vec3_normalize(&out, &v);
  expect_vector(out, {0.6f, 0, 0.8f});
  Vector3 zero{0, 0, 0};
  d3dx_vec3_normalize(&out, &zero);
  expect_vector(out, {0, 0, 0}, 0);

  Matrix4 proj, world;
  d3dx_matrix_perspective_fov_lh(&proj, kPi / 2, 2.0f, 1.0f, 101.0f);
  Vector3 p{1, 1, 2};
  d3dx_vec3_transform_coord(&out, &p, &proj);  // w = 2
  expect_vector(out, {0.25f, 0.5f, 0.505f});

  d3dx_matrix_translation(&world, 0, 0, 1);
  ProjectViewport vp{0, 0, 640, 480, 0, 1};
  Vector3 q{1, 1, 1};
  // The null view counts as identity. The world matrix moves q to (1, 1, 2), which projects to
  // (0.25, 0.5) as above; then x = 1.25 x 320 = 400 and, with y pointing down, y = 0.5 x 240 =
  // 120.
  d3dx_vec3_project(&out, &q, &vp, &proj, nullptr, &world);
  expect_vector(out, {400, 120, 0.505f}, 1e-4f);
}

}  // namespace
