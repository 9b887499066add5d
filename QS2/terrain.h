// Terrain maps: which surface (dirt, grass, concrete...) lies under each
// texel of a face's texture, and the query that reads it under a point.
//
// Terrain-map file (read through the pack-file layer; little-endian):
//   i32 version, 0
//   i32 width, 1..512
//   i32 height, 1..512
//   width x height cells, row after row, at the engine's cell width: 4 bits
//   (two cells a byte, the even-numbered cell in the high half), 8, 16 or 32
//   bits. The byte size is (cell width in half-bytes x width x height) / 2,
//   rounded toward zero; the cells are kept with one zero byte more, so that
//   the last cell of an odd 4-bit map reads as 0 instead of past the end.
// The renderer's LoadTextures sets the cell width to 4 bits before it loads
// the maps, so every map of the game is 4-bit.
//
// Errors, fatal and reported from this module: "Terrain map %s is wrong
// version"; "Terrain map %s appears to be dodgy" (a width or height outside
// 1..512); "Terrain map %s is too short" (fewer cell bytes than its size). A
// file that cannot be opened, or memory that runs out, gives no map.
//
// The surface remap (codes 13 to 15 all read as 13) is switched per track by
// the race scene. The cell width and the remap are engine-wide. Main thread.
#pragma once
#include "QS2/engine_types.h"

struct FaceContact;

constexpr int kQS2TerrainMaxSize = 512;
constexpr int kQS2TerrainRemapSize = 16;

// Cell width code 0 = 4 bits, 1 = 8, 2 = 16, 3 = 32 (another code is fatal);
// the count is kept and not read.
void QS2_SetTerrainCellFormat(int width_code, int count);
// The cell width in bits.
int QS2_GetTerrainCellBits();
// The map, or null (see above).
TerrainMap* QS2_LoadTerrainMap(const char* path);
// Frees the cells and the record (null: nothing).
void QS2_FreeTerrainMap(TerrainMap* map);
void QS2_SetSurfaceRemap(int on);

// The surface code under point p of the contact's face, or -1 without a
// contact or a terrain map for the face's texture (the renderer's
// GetTerrainMap). p is moved onto the face's plane; its texture coordinates
// are interpolated from the face's corners (the renderer's GetFaceTexCoords,
// in 1/256 units) in the face's projection (collision.h); the cell is
// column trunc(width x u / 256), row trunc(height x v / 256), both truncated
// toward zero and then wrapped into the map. *u and *v receive the
// fractional parts of u / 256 and v / 256, made non-negative
// (trunc(x) - x for a negative x). With the remap on, codes 0..15 go through
// the remap table.
int QS2_TerrainSurfaceAt(const FaceContact* contact, const Vector3* p, float* u, float* v);

// Cell width 4 bits, remap off (engine state reset).
void QS2_TerrainResetState();
