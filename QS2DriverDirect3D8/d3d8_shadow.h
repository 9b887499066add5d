// Car shadows: every car darkens the track faces under it with a small
// shadow texture projected along the light that casts its shadow (the car's
// shadow-light point, chosen by D3D8_SelectLights).
//
// Three modes trade quality for speed:
//   0  the car's meshes drawn as a grey silhouette, seen from the light,
//      into the car's 128 x 128 tile of one texture;
//   1  a 16 x 16 mask traced through the simple shadow mesh
//      "qsii\shadowcar.alp" (196 rays, one per inner texel);
//   2  the fixed texture "qsii\shadow_test.tex", turned with the car.
// The projection pass multiplies the frame by the texture (0xAA darkens to
// two thirds, 0xFF leaves it), so the textures are white where there is no
// shadow.
//
// Life cycle: the race renderer sets the mode when it sets a track up (which
// reloads the shadow mesh), then draws each car's shadow once per frame
// inside the scene, after the track. In mode 0 the shadow waits: the
// renderer flushes the waiting shadows after the last car, and the scene's
// end flushes what is left. The flush draws every waiting silhouette on the
// CPU into its tile and projects them all in one draw, without a break of
// the scene. The shadow textures' device textures follow the scene's device
// resources. Main thread only.
#pragma once
#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"

// Mode 0 becomes 1 on a device without render-target textures. Sets the
// shadow factor of the light choice (0.15 in mode 2, else 1.0) and the
// shadow radius (20 in mode 0, else 15), then loads the shadow mesh.
void D3D8_SetShadowMode(int mode);
// How many silhouette shadows wait at most; one more flushes them first.
constexpr int kShadowSilhouettes = 16;
int D3D8_GetShadowMode();
// The distance around a car within which the race renderer collects the
// faces that receive its shadow.
float D3D8_GetShadowRadius();

// Draws one car's shadow.
//   triangles      receiving triangles, three world positions each (36 bytes)
//   car_position   the car's position
//   radius         the radius the shadow covers around the car
//   car_matrix     the car's matrix (the traced mask works in car space)
//   car            the car's index among the shadow-light points
//   mesh_lists     one list of engine objects per part of the car, or null
//                  (mode 0 draws them; modes 0 and 1 need them to make a
//                  texture of their own, else the fixed texture is used)
//   mesh_matrices  one matrix per list, or null for identity
//   heading        the car's forward direction (turns the fixed texture)
// Nothing is drawn for a car without a shadow-light point, or when more
// triangles are given than the shadow stream holds (333). A silhouette
// shadow (mode 0 with parts) is drawn by the next D3D8_FlushCarShadows.
void D3D8_RenderCarShadow(const Vector3* triangles, int triangle_count, const Vector3* car_position,
                          float radius, const Matrix4* car_matrix, int car,
                          PoolList* const* mesh_lists, int mesh_list_count,
                          const Matrix4* mesh_matrices, const Vector3* heading);

// Draws the silhouette of every waiting shadow into its tile of one texture
// and projects them, those drawn in one view in one draw, in the view their
// cars were drawn in. Nothing when no shadow waits or no scene is open.
void D3D8_FlushCarShadows();

// The texture matrix of the last shadow: camera space to the shadow
// texture (the projection's corners carry the same mapping of their world
// positions as texture coordinates).
const Matrix4& D3D8_GetShadowTextureMatrix();
// The traced mask of the last mode-1 shadow: 16 x 16 intensities, rows from
// the top (255 clear, 170 in shadow before smoothing).
const uint8_t* D3D8_GetShadowMask();
