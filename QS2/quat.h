// Unit quaternions: conversion from and to rotation matrices, the rotation
// vector fed to the placement controllers, spherical interpolation, and the
// two compact packings that travel in network car states (16 bits) and in
// replay keyframes and camera path points (32 bits).
//
// The packings are wire and file formats and are reproduced bit for bit; the
// dedicated server uses the same module. Both first negate the quaternion
// when w < 0 (q and -q are the same rotation), so the packed angle acos(w)
// lies in 0..pi/2.
//
// 16-bit layout (bit 0 least significant):
//   bits 0-4   x index  trunc((x + 1) x 15.5 + 0.5)
//   bit  5     1 when y < 0
//   bits 6-10  z index  trunc((z + 1) x 15.5 + 0.5)
//   bits 11-15 angle    trunc(acos(w) x 31/(pi/2) + 0.5)
// 32-bit layout:
//   bits 0-9   x index  trunc((x + 1) x 511.5 + 0.5)
//   bit  10    1 when y < 0
//   bits 11-20 z index  trunc((z + 1) x 511.5 + 0.5)
//   bits 21-31 angle    trunc(acos(w) x 2047/(pi/2) + 0.5)
// Unpacking spans x and z over -0.97..0.97 (16 bits) or -0.999..0.999 (32
// bits) and rebuilds y from unit length with the sign bit.
//
// Any thread; nothing here keeps state.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"

struct Quaternion {
  float w, x, y, z;
};

void quat_from_matrix(Quaternion* out, const Matrix3* m);
void quat_to_matrix(Matrix3* out, const Quaternion* q);
// out[0] = 0, out[1..3] = the vector part times twice the half-angle
// atan2(|v|, w), NOT divided by |v|; below |v| = 0.00001, 2 x the vector part.
// The placement and formation controllers' gains are tuned for this form.
void quat_to_rotation_vector(float out[4], const Quaternion* q);
// From q1 at t = 0 to q2 at t = 1 along the shorter arc; not renormalised.
void quat_slerp(Quaternion* out, const Quaternion* q1, float t, const Quaternion* q2);

// The packed value, upper 16 bits 0. Indices are held to their fields, so an
// input slightly off the unit sphere cannot spill into the next field.
int32_t quat_pack16(float x, float y, float z, float w);
void quat_unpack16(int32_t packed, float* x, float* y, float* z, float* w);
uint32_t quat_pack32(float x, float y, float z, float w);
void quat_unpack32(uint32_t packed, float* x, float* y, float* z, float* w);
