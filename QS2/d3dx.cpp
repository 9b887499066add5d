#include "QS2/d3dx.h"

#include <cmath>

namespace {

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

Matrix4* d3dx_matrix_perspective_fov_lh(Matrix4* out, float fov_y, float aspect, float z_near,
                                        float z_far) {
  float ys = 1.0f / std::tan(fov_y / 2.0f);
  float xs = ys / aspect;
  float q = z_far / (z_far - z_near);
  Matrix4 r{};
  r.m[0][0] = xs;
  r.m[1][1] = ys;
  r.m[2][2] = q;
  r.m[2][3] = 1.0f;
  r.m[3][2] = -z_near * q;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_look_at_lh(Matrix4* out, const Vector3* eye, const Vector3* at,
                                const Vector3* up) {
  Vector3 z = sub(*at, *eye);
  d3dx_vec3_normalize(&z, &z);
  Vector3 x;
  QS2_Cross3(&x, up, &z);
  d3dx_vec3_normalize(&x, &x);
  Vector3 y;
  QS2_Cross3(&y, &z, &x);
  Matrix4 r{};
  r.m[0][0] = x.x, r.m[0][1] = y.x, r.m[0][2] = z.x;
  r.m[1][0] = x.y, r.m[1][1] = y.y, r.m[1][2] = z.y;
  r.m[2][0] = x.z, r.m[2][1] = y.z, r.m[2][2] = z.z;
  r.m[3][0] = -QS2_Dot3(&x, eye);
  r.m[3][1] = -QS2_Dot3(&y, eye);
  r.m[3][2] = -QS2_Dot3(&z, eye);
  r.m[3][3] = 1.0f;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_inverse(Matrix4* out, float* determinant, const Matrix4* mat) {
  const float* m = &mat->m[0][0];
  float inv[16];
  // Cofactors of the transposed matrix (the adjugate), row by row.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (determinant) *determinant = det;
  if (det == 0.0f) return nullptr;
  float k = 1.0f / det;
  float* o = &out->m[0][0];
  for (int i = 0; i < 16; ++i) o[i] = inv[i] * k;
  return out;
}

Matrix4* d3dx_matrix_reflect(Matrix4* out, const Plane* plane) {
  float len = std::sqrt(plane->a * plane->a + plane->b * plane->b + plane->c * plane->c);
  float k = len != 0.0f ? 1.0f / len : 0.0f;
  float p[4] = {plane->a * k, plane->b * k, plane->c * k, plane->d * k};
  Matrix4 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = -2.0f * p[j] * p[i] + (i == j ? 1.0f : 0.0f);
  for (int j = 0; j < 3; ++j) r.m[3][j] = -2.0f * p[j] * p[3];
  r.m[3][3] = 1.0f;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_rotation_y(Matrix4* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Matrix4 r = identity();
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_rotation_axis(Matrix4* out, const Vector3* axis, float angle) {
  Vector3 v;
  d3dx_vec3_normalize(&v, axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Matrix4 r = identity();
  r.m[0][0] = t * v.x * v.x + c;
  r.m[0][1] = t * v.x * v.y + s * v.z;
  r.m[0][2] = t * v.x * v.z - s * v.y;
  r.m[1][0] = t * v.x * v.y - s * v.z;
  r.m[1][1] = t * v.y * v.y + c;
  r.m[1][2] = t * v.y * v.z + s * v.x;
  r.m[2][0] = t * v.x * v.z + s * v.y;
  r.m[2][1] = t * v.y * v.z - s * v.x;
  r.m[2][2] = t * v.z * v.z + c;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_scaling(Matrix4* out, float sx, float sy, float sz) {
  Matrix4 r = identity();
  r.m[0][0] = sx;
  r.m[1][1] = sy;
  r.m[2][2] = sz;
  *out = r;
  return out;
}

Matrix4* d3dx_matrix_translation(Matrix4* out, float x, float y, float z) {
  Matrix4 r = identity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  *out = r;
  return out;
}

Vector3* d3dx_vec3_normalize(Vector3* out, const Vector3* v) {
  float len = QS2_Length3(v);
  if (len == 0.0f) {
    *out = Vector3{0.0f, 0.0f, 0.0f};
    return out;
  }
  float k = 1.0f / len;
  *out = Vector3{v->x * k, v->y * k, v->z * k};
  return out;
}

Vector3* d3dx_vec3_transform_coord(Vector3* out, const Vector3* v, const Matrix4* m) {
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
  float k = r[3] != 0.0f ? 1.0f / r[3] : 0.0f;
  *out = Vector3{r[0] * k, r[1] * k, r[2] * k};
  return out;
}

Vector3* d3dx_vec3_project(Vector3* out, const Vector3* v, const ProjectViewport* vp,
                           const Matrix4* projection, const Matrix4* view, const Matrix4* world) {
  Matrix4 all = identity();
  if (world) d3dx_matrix_multiply(&all, &all, world);
  if (view) d3dx_matrix_multiply(&all, &all, view);
  if (projection) d3dx_matrix_multiply(&all, &all, projection);
  Vector3 p;
  d3dx_vec3_transform_coord(&p, v, &all);
  *out = Vector3{vp->x + (1.0f + p.x) * vp->width / 2.0f, vp->y + (1.0f - p.y) * vp->height / 2.0f,
                 vp->min_z + p.z * (vp->max_z - vp->min_z)};
  return out;
}
