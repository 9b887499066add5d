// The matrix and vector helpers the renderer takes from the device's utility
// library, written out from their published definitions so that they give
// the same results on every backend.
//
// Left-handed, row vectors (p' = p x M), m[row][col], as in qs2_maths.h.
// Each function returns its output pointer (null only where stated) so calls
// can be chained as the renderer does. Outputs may alias inputs. Any thread.
#pragma once
#include "QS2/qs2_maths.h"

// A plane a x + b y + c z + d = 0.
using Plane = plat::gfx::Plane;

// The screen rectangle and depth range that d3dx_vec3_project maps into.
struct ProjectViewport {
  float x, y, width, height;  // pixels
  float min_z, max_z;
};

// Perspective projection: y scale = cot(fov_y / 2), x scale = y scale /
// aspect; depth maps z_near..z_far to 0..1 and w takes view-space z.
//   xs 0  0                         0
//   0  ys 0                         0
//   0  0  zf / (zf - zn)            1
//   0  0  -zn zf / (zf - zn)        0
Matrix4* d3dx_matrix_perspective_fov_lh(Matrix4* out, float fov_y, float aspect, float z_near,
                                        float z_far);
// View matrix: z axis = normalise(at - eye), x axis = normalise(up x z axis),
// y axis = z axis x x axis; the axes are the columns of the upper 3x3 and row
// 3 is (-x.eye, -y.eye, -z.eye, 1).
Matrix4* d3dx_matrix_look_at_lh(Matrix4* out, const Vector3* eye, const Vector3* at,
                                const Vector3* up);
// The full 4x4 product out = a x b (no affine shortcut, unlike QS2_MatrixMultiply).
Matrix4* d3dx_matrix_multiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
// The general inverse by cofactors. The determinant goes to *determinant when
// it is not null; a singular matrix (determinant 0) returns null and leaves
// out unchanged.
Matrix4* d3dx_matrix_inverse(Matrix4* out, float* determinant, const Matrix4* m);
// Reflection about a plane, normalised first (P = plane / |(a, b, c)|):
//   row i, column j (i, j < 3) = -2 P_j P_i + (i == j), column 3 = 0,
//   row 3 = (-2 P.a P.d, -2 P.b P.d, -2 P.c P.d, 1).
Matrix4* d3dx_matrix_reflect(Matrix4* out, const Plane* plane);
// Rotation about y by angle radians: rows (c, 0, -s), (0, 1, 0), (s, 0, c).
Matrix4* d3dx_matrix_rotation_y(Matrix4* out, float angle);
// Rotation about an axis (normalised first) by angle radians, with c = cos,
// s = sin, t = 1 - c:
//   t x x + c     t x y + s z   t x z - s y
//   t x y - s z   t y y + c     t y z + s x
//   t x z + s y   t y z - s x   t z z + c
Matrix4* d3dx_matrix_rotation_axis(Matrix4* out, const Vector3* axis, float angle);
Matrix4* d3dx_matrix_scaling(Matrix4* out, float sx, float sy, float sz);
Matrix4* d3dx_matrix_translation(Matrix4* out, float x, float y, float z);
// out = v / |v|; a zero vector gives the zero vector.
Vector3* d3dx_vec3_normalize(Vector3* out, const Vector3* v);
// (x, y, z, 1) x M, divided by the resulting w (a w of 0 gives the zero vector).
Vector3* d3dx_vec3_transform_coord(Vector3* out, const Vector3* v, const Matrix4* m);
// Object space to screen: v through world x view x projection (with the w
// divide), then x = vp.x + (1 + x) vp.width / 2, y = vp.y + (1 - y) vp.height / 2,
// z = vp.min_z + z (vp.max_z - vp.min_z). Null matrices count as identity.
Vector3* d3dx_vec3_project(Vector3* out, const Vector3* v, const ProjectViewport* viewport,
                           const Matrix4* projection, const Matrix4* view, const Matrix4* world);
