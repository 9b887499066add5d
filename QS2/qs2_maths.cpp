/*
 * Vector and matrix helpers for row vectors: the point stands left of the matrix, rows 0 to 2 hold
 * the rotation and row 3 the translation. The products and transforms take the fourth column as 0,
 * 0, 0, 1 without reading it. Matrix, transform and cross-product results are built in a local
 * first, so the output may also be an input.
 */
#include "QS2/qs2_maths.h"

#include <bit>
#include <cmath>

void QS2_MatrixIdentity(Matrix4* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->m[i][j] = i == j ? 1.0f : 0.0f;
}

void QS2_MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  Matrix4 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
  // The product applies a first, then b, so a's translation is turned by b's 3x3 part before b's
  // translation is added.
  for (int j = 0; j < 3; ++j)
    r.m[3][j] =
        a->m[3][0] * b->m[0][j] + a->m[3][1] * b->m[1][j] + a->m[3][2] * b->m[2][j] + b->m[3][j];
  for (int i = 0; i < 3; ++i) r.m[i][3] = 0.0f;
  r.m[3][3] = 1.0f;
  *out = r;
}

void QS2_TransformPoint(Vector3* out, const Vector3* p, const Matrix4* m) {
  Vector3 r;
  r.x = p->x * m->m[0][0] + p->y * m->m[1][0] + p->z * m->m[2][0] + m->m[3][0];
  r.y = p->x * m->m[0][1] + p->y * m->m[1][1] + p->z * m->m[2][1] + m->m[3][1];
  r.z = p->x * m->m[0][2] + p->y * m->m[1][2] + p->z * m->m[2][2] + m->m[3][2];
  *out = r;
}

void QS2_RotateVector(Vector3* out, const Vector3* v, const Matrix4* m) {
  Vector3 r;
  r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0];
  r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1];
  r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2];
  *out = r;
}

// Multiplies by the transpose, which undoes QS2_RotateVector only for a pure rotation; with a
// uniform scale of 2 the round trip returns a vector 4 times as long.
void QS2_InverseRotateVector(Vector3* out, const Vector3* v, const Matrix4* m) {
  Vector3 r;
  r.x = v->x * m->m[0][0] + v->y * m->m[0][1] + v->z * m->m[0][2];
  r.y = v->x * m->m[1][0] + v->y * m->m[1][1] + v->z * m->m[1][2];
  r.z = v->x * m->m[2][0] + v->y * m->m[2][1] + v->z * m->m[2][2];
  *out = r;
}

void QS2_InverseTransformPoint(Vector3* out, const Vector3* p, const Matrix4* m) {
  Vector3 d{p->x - m->m[3][0], p->y - m->m[3][1], p->z - m->m[3][2]};
  QS2_InverseRotateVector(out, &d, m);
}

float QS2_Dot3(const Vector3* a, const Vector3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

float QS2_Length3(const Vector3* v) { return std::sqrt(QS2_Dot3(v, v)); }

float QS2_Normalise3(Vector3* v) {
  float s = QS2_Dot3(v, v);
  if (s == 0.0f) return 0.0f;
  float len = std::sqrt(s);
  float k = 1.0f / len;
  v->x *= k;
  v->y *= k;
  v->z *= k;
  return len;
}

void QS2_Cross3(Vector3* out, const Vector3* a, const Vector3* b) {
  Vector3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

float QS2_Dot2(const Vector2* a, const Vector2* b) { return a->x * b->x + a->y * b->y; }

float QS2_Length2(const Vector2* v) { return std::sqrt(QS2_Dot2(v, v)); }

float QS2_Normalise2(Vector2* v) {
  float s = QS2_Dot2(v, v);
  if (s == 0.0f) return 0.0f;
  float len = std::sqrt(s);
  float k = 1.0f / len;
  v->x *= k;
  v->y *= k;
  return len;
}

// Estimates 1/length from the float's bits: the shift halves the exponent and the subtraction
// negates it. Squared length 4 (0x40800000) gives 0x3F000000, exactly 0.5; squared length 2 gives
// 0.75 instead of about 0.707.
void QS2_FastNormalise3(Vector3* v) {
  int32_t bits = std::bit_cast<int32_t>(QS2_Dot3(v, v));
  int32_t half = bits >> 1;
  if (half == 0) return;
  float k = std::bit_cast<float>(int32_t(0x5F400000) - half);
  v->x *= k;
  v->y *= k;
  v->z *= k;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int QS2_RoundToInt(float f) { return int(std::lrint(f)); }
