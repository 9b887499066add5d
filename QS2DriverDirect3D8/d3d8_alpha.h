// Alpha meshes: a track's see-through scenery (fences, trees, crowds,
// banners) from a text file ".alp" of meshes with alpha-tested or
// alpha-blended textures, kept as an optimised copy ".qa2" beside it:
//
//   ".alp"  "num meshes %d", then that many meshes in the ".alp" mesh syntax
//           (d3d8_mesh.h);
//   ".qa2"  u32 mesh count, then that many mesh records (d3d8_mesh.h) in
//           ".alp" order.
//
// One set is loaded per track and drawn every frame after the solid scene:
// meshes outside the view are skipped, the alpha-tested ones go first in file
// order, the alpha-blended ones follow sorted back to front, and render
// entries of at most the batch threshold (4 triangles, 20 with hardware
// vertex processing) are gathered into one triangle list per run of one
// texture. Broken files are fatal with their path. Main thread only.
#pragma once
#include "QS2DriverDirect3D8/d3d8_mesh.h"

// Loads the set from the ".qa2" beside `alp` when it is current, else parses
// the ".alp" and writes the ".qa2". 0 when neither alpha blending nor alpha
// testing is in use, when the ".alp" is missing (and no current ".qa2"
// exists), or when the current ".qa2" cannot be opened; else 1.
int D3D8_LoadAlphaMeshes(const char* alp);
void D3D8_RenderAlphaMeshes();
// Destroys every mesh of the set and the set (the scene reset, the rebuild).
void D3D8_FreeAlphaMeshes();

// The set (tests): -1 without a set.
int D3D8_GetAlphaMeshCount();
CD3D8Mesh* D3D8_GetAlphaMesh(int index);
