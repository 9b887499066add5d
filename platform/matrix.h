// The one matrix and vector type of the renderer and the engine, with the
// arithmetic written from the published definitions of the utility library
// that came with the original device.
//
// Matrices are row-major for row vectors (p' = p x M), left-handed, m[row][col],
// the translation in row 3. Every function works on caller storage, may take
// an output that aliases an input, and returns its output pointer where the
// original did (null from `x_matrix_inverse` when singular). Pure arithmetic
// in 32-bit floats: any thread, no window or device needed.
#pragma once
#include <cstdint>

namespace plat::gfx {

struct Matrix {
  float m[4][4];
};
struct Vector3f {
  float x, y, z;
};
struct Plane {
  float a, b, c, d;
};

Matrix* x_matrix_identity(Matrix* out);
Matrix* x_matrix_multiply(Matrix* out, const Matrix* a, const Matrix* b);  // a x b
// null when the matrix has no inverse; `determinant` may be null.
Matrix* x_matrix_inverse(Matrix* out, float* determinant, const Matrix* m);
Matrix* x_matrix_perspective_fov_lh(Matrix* out, float fovy, float aspect, float zn, float zf);
Matrix* x_matrix_look_at_lh(Matrix* out, const Vector3f* eye, const Vector3f* at,
                            const Vector3f* up);
Matrix* x_matrix_reflect(Matrix* out, const Plane* plane);
Matrix* x_matrix_rotation_y(Matrix* out, float angle);
Matrix* x_matrix_rotation_axis(Matrix* out, const Vector3f* axis, float angle);
Matrix* x_matrix_scaling(Matrix* out, float sx, float sy, float sz);
Matrix* x_matrix_translation(Matrix* out, float x, float y, float z);
Vector3f* x_vec3_normalize(Vector3f* out, const Vector3f* v);
// (v, 1) x m, divided by the resulting w.
Vector3f* x_vec3_transform_coord(Vector3f* out, const Vector3f* v, const Matrix* m);

}  // namespace plat::gfx
