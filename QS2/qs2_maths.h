// The engine's vectors and matrices.
//
// Matrices follow the row-vector convention the renderer hands to the device
// unchanged: a point is a row vector multiplied on the left (p' = p x M),
// rows 0 to 2 of a Matrix4 hold the rotation/scale axes and row 3 the
// translation; column 3 is (0, 0, 0, 1) for every affine matrix. m[row][col].
// A Matrix3 is a rotation in the same convention (rows right, up, forward).
//
// Every function works on caller storage and allocates nothing; an output may
// alias an input. All arithmetic is in 32-bit floats. Any thread (no shared
// scratch state).
#pragma once
#include <cstdint>

#include "platform/matrix.h"

struct Vector2 {
  float x, y;
};

// The renderer's own types, so matrices pass to the device as they are.
using Vector3 = plat::gfx::Vector3f;
using Matrix4 = plat::gfx::Matrix;

struct Matrix3 {
  float m[3][3];
};

void QS2_MatrixIdentity(Matrix4* m);
// out = a x b for affine matrices: the upper 3x3 is the product of the upper
// 3x3s, row 3 is a's translation carried through b plus b's translation, and
// column 3 is forced to (0, 0, 0, 1) whatever the inputs hold. A child's world
// matrix is its local matrix times its parent's world matrix, in this order.
void QS2_MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
// out = p x M with the translation (row 3).
void QS2_TransformPoint(Vector3* out, const Vector3* p, const Matrix4* m);
// out = v x the upper 3x3 of M (no translation).
void QS2_RotateVector(Vector3* out, const Vector3* v, const Matrix4* m);
// out = (p - T) x R transposed, R the upper 3x3 and T row 3: the inverse of
// QS2_TransformPoint for a rigid matrix.
void QS2_InverseTransformPoint(Vector3* out, const Vector3* p, const Matrix4* m);
// out = v x R transposed.
void QS2_InverseRotateVector(Vector3* out, const Vector3* v, const Matrix4* m);

float QS2_Dot3(const Vector3* a, const Vector3* b);
float QS2_Length3(const Vector3* v);
// Scales v to unit length and returns its old length; a vector whose squared
// length is exactly 0 is left as it is and 0 is returned.
float QS2_Normalise3(Vector3* v);
// out = a x b (right-handed component formula; y up, z forward).
void QS2_Cross3(Vector3* out, const Vector3* a, const Vector3* b);
float QS2_Dot2(const Vector2* a, const Vector2* b);
float QS2_Length2(const Vector2* v);
float QS2_Normalise2(Vector2* v);
// Scales v by an estimate of 1/length with no refinement step: the squared
// length's bit pattern shifted right by one and subtracted from 0x5F400000,
// read back as a float. When the shifted pattern is 0 the vector is unchanged.
void QS2_FastNormalise3(Vector3* v);
// Nearest integer in the current rounding mode (round half to even by default).
int QS2_RoundToInt(float f);
