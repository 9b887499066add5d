// The engine's names for the device utility helpers. The arithmetic lives
// once, in platform/matrix.h; the engine's Matrix4 and Vector3 are its types,
// so the calls pass straight through.
#include "QS2/d3dx.h"

#include "platform/matrix.h"

namespace gx = plat::gfx;

// Returns out, as D3DX does, so that a call can be nested inside another expression; the wrappers
// below do the same.
Matrix4* d3dx_matrix_perspective_fov_lh(Matrix4* out, float fov_y, float aspect, float z_near,
                                        float z_far) {
  gx::x_matrix_perspective_fov_lh(out, fov_y, aspect, z_near, z_far);
  return out;
}

Matrix4* d3dx_matrix_look_at_lh(Matrix4* out, const Vector3* eye, const Vector3* at,
                                const Vector3* up) {
  gx::x_matrix_look_at_lh(out, eye, at, up);
  return out;
}

Matrix4* d3dx_matrix_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  gx::x_matrix_multiply(out, a, b);
  return out;
}

// The one matrix wrapper whose result needs checking: null reports that the helper found no
// inverse.
Matrix4* d3dx_matrix_inverse(Matrix4* out, float* determinant, const Matrix4* m) {
  return gx::x_matrix_inverse(out, determinant, m) ? out : nullptr;
}

Matrix4* d3dx_matrix_reflect(Matrix4* out, const Plane* plane) {
  gx::x_matrix_reflect(out, plane);
  return out;
}

Matrix4* d3dx_matrix_rotation_y(Matrix4* out, float angle) {
  gx::x_matrix_rotation_y(out, angle);
  return out;
}

Matrix4* d3dx_matrix_rotation_axis(Matrix4* out, const Vector3* axis, float angle) {
  gx::x_matrix_rotation_axis(out, axis, angle);
  return out;
}

Matrix4* d3dx_matrix_scaling(Matrix4* out, float sx, float sy, float sz) {
  gx::x_matrix_scaling(out, sx, sy, sz);
  return out;
}

Matrix4* d3dx_matrix_translation(Matrix4* out, float x, float y, float z) {
  gx::x_matrix_translation(out, x, y, z);
  return out;
}

Vector3* d3dx_vec3_normalize(Vector3* out, const Vector3* v) {
  gx::x_vec3_normalize(out, v);
  return out;
}

Vector3* d3dx_vec3_transform_coord(Vector3* out, const Vector3* v, const Matrix4* m) {
  gx::x_vec3_transform_coord(out, v, m);
  return out;
}

// The engine's viewport is in floats, so the projection is composed here.
Vector3* d3dx_vec3_project(Vector3* out, const Vector3* v, const ProjectViewport* vp,
                           const Matrix4* projection, const Matrix4* view, const Matrix4* world) {
  Matrix4 all;
  // Starting from the identity lets each null matrix be left out as if it were the identity.
  QS2_MatrixIdentity(&all);
  // Vectors are rows, multiplied from the left, so world must come first and projection last. The
  // product is written over its own left operand, which relies on the helper allowing that.
  if (world) d3dx_matrix_multiply(&all, &all, world);
  if (view) d3dx_matrix_multiply(&all, &all, view);
  if (projection) d3dx_matrix_multiply(&all, &all, projection);
  Vector3 p;
  // The transform also divides by w, so x and y run from -1 to 1 across the view. Screen y grows
  // downwards, hence 1 - p.y: in a 640 x 480 viewport at 0,0 the point (0.5, 0.5) lands at x = 1.5
  // * 640 / 2 = 480 and y = 0.5 * 480 / 2 = 120. Depth 0 to 1 is spread over min_z to max_z.
  d3dx_vec3_transform_coord(&p, v, &all);
  *out = Vector3{vp->x + (1.0f + p.x) * vp->width / 2.0f, vp->y + (1.0f - p.y) * vp->height / 2.0f,
                 vp->min_z + p.z * (vp->max_z - vp->min_z)};
  return out;
}
