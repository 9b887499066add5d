// Matrix and vector arithmetic (see platform/matrix.h).
#include "platform/matrix.h"

#include <cmath>
#include <cstring>

namespace plat::gfx {

namespace {

// Row 3 of the look-at matrix uses this to measure how far the eye lies along each view axis.
float dot3(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: cross3 of (0,1,0) and (0,0,1) is (1,0,0), and swapping
// them gives (-1,0,0).
Vector3f cross3(const Vector3f& a, const Vector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3f sub3(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Returns by value so that calls can be nested, as look-at does; a zero vector comes back as zero.
Vector3f norm3(const Vector3f& v) {
  Vector3f out;
  x_vec3_normalize(&out, &v);
  return out;
}

}  // namespace

Matrix* x_matrix_identity(Matrix* out) {
  // All-zero bytes are 0.0f in the platform's floats, so only the diagonal is left to fill.
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
  return out;
}

Matrix* x_matrix_multiply(Matrix* out, const Matrix* a, const Matrix* b) {
  // The product is built in a local because `out` may be `a` or `b`; writing in place would
  // overwrite elements that later sums still read. With row vectors, `a` acts on a point first and
  // `b` second.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

// Divides the adjugate by the determinant. Each element of `inv` is a signed 3x3 cofactor, already
// stored transposed, so the index in `inv` is the index in the result. The input is read as 16
// floats in row order, m[row * 4 + col].
Matrix* x_matrix_inverse(Matrix* out, float* determinant, const Matrix* in) {
  const float* m = &in->m[0][0];
  // Also keeps the input intact while the cofactors are computed, since `out` may be the same
  // matrix.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row, reusing the first column of `inv`. For a scaling by 2, 4, 5,
  // inv[0] is 4 * 5 * 1 = 20 and det is 2 * 20 = 40, so the first element becomes 20 / 40 = 0.5.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (determinant) *determinant = det;
  // The determinant has been reported by now, but `out` is left untouched. The test is for exact
  // zero, so a nearly singular matrix still gets an inverse, with very large elements.
  if (det == 0.0f) return nullptr;
  float k = 1.0f / det;
  for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = inv[i] * k;
  return out;
}

// Maps view depth zn to 0 and zf to 1 after the divide by w. With zn = 1 and zf = 101, m[2][2] is
// 1.01 and m[3][2] is -1.01: depth 1 gives 0, and depth 101 gives 101 / 101 = 1. zn and zf must
// differ and `aspect` must not be 0.
Matrix* x_matrix_perspective_fov_lh(Matrix* out, float fovy, float aspect, float zn, float zf) {
  std::memset(out, 0, sizeof *out);
  // `fovy` is the full vertical angle in radians; a right angle gives a scale of 1.
  float y_scale = 1.0f / std::tan(fovy / 2.0f);
  out->m[0][0] = y_scale / aspect;
  out->m[1][1] = y_scale;
  out->m[2][2] = zf / (zf - zn);
  // Copies view depth into w, which x_vec3_transform_coord then divides by.
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zn * zf / (zf - zn);
  return out;
}

Matrix* x_matrix_look_at_lh(Matrix* out, const Vector3f* eye, const Vector3f* at,
                            const Vector3f* up) {
  // The view direction is the z axis. `up` only has to lean away from it: if the two are parallel
  // the cross product is zero, and x and y collapse to zero vectors.
  Vector3f z = norm3(sub3(*at, *eye));
  Vector3f x = norm3(cross3(*up, z));
  // Already of unit length, because z and x are unit vectors at right angles. The axes go into the
  // columns, and the negated dot products in row 3 move the eye to the origin.
  Vector3f y = cross3(z, x);
  *out = Matrix{{{x.x, y.x, z.x, 0.0f},
                 {x.y, y.y, z.y, 0.0f},
                 {x.z, y.z, z.z, 0.0f},
                 {-dot3(x, *eye), -dot3(y, *eye), -dot3(z, *eye), 1.0f}}};
  return out;
}

Matrix* x_matrix_reflect(Matrix* out, const Plane* plane) {
  float len = std::sqrt(plane->a * plane->a + plane->b * plane->b + plane->c * plane->c);
  // A zero normal gives k = 0, which turns the result into the identity.
  float k = len > 0.0f ? 1.0f / len : 0.0f;
  // d is scaled along with the normal so the plane stays in place. Plane (0, 2, 0, -6) becomes b =
  // 1, d = -3, giving y' = -y + 6: a point at y = 5 lands at 1, mirrored about y = 3.
  float a = plane->a * k, b = plane->b * k, c = plane->c * k, d = plane->d * k;
  *out = Matrix{{{1 - 2 * a * a, -2 * b * a, -2 * c * a, 0},
                 {-2 * a * b, 1 - 2 * b * b, -2 * c * b, 0},
                 {-2 * a * c, -2 * b * c, 1 - 2 * c * c, 0},
                 {-2 * a * d, -2 * b * d, -2 * c * d, 1}}};
  return out;
}

// A positive quarter turn takes +z to +x: row 2 becomes (1, 0, 0).
Matrix* x_matrix_rotation_y(Matrix* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = Matrix{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
  return out;
}

Matrix* x_matrix_rotation_axis(Matrix* out, const Vector3f* axis, float angle) {
  // The formula below holds only for a unit axis, so any length is accepted except zero, which
  // would leave cos(angle) on the diagonal instead of a rotation. Axis (0, 1, 0) gives the same
  // matrix as x_matrix_rotation_y.
  Vector3f v = norm3(*axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = Matrix{{{t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0},
                 {t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0},
                 {t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0},
                 {0, 0, 0, 1}}};
  return out;
}

Matrix* x_matrix_scaling(Matrix* out, float sx, float sy, float sz) {
  x_matrix_identity(out);
  out->m[0][0] = sx;
  out->m[1][1] = sy;
  out->m[2][2] = sz;
  return out;
}

Matrix* x_matrix_translation(Matrix* out, float x, float y, float z) {
  x_matrix_identity(out);
  // Row 3 is added to a point because its implied w is 1.
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

Vector3f* x_vec3_normalize(Vector3f* out, const Vector3f* v) {
  float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // Guards the divisions below; only an exact zero length takes this branch.
  if (len == 0.0f) {
    *out = {0, 0, 0};
  } else {
    *out = {v->x / len, v->y / len, v->z / len};
  }
  return out;
}

Vector3f* x_vec3_transform_coord(Vector3f* out, const Vector3f* v, const Matrix* m) {
  // All four sums are finished before `out` is written, so `out` may be `v`.
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
  // A w of zero has no finite point, so the result is the origin rather than infinities.
  float k = r[3] != 0.0f ? 1.0f / r[3] : 0.0f;
  *out = {r[0] * k, r[1] * k, r[2] * k};
  return out;
}

}  // namespace plat::gfx
