// Animated meshes: one shared vertex list and several frames of triangles
// over it, read from a file of text tags and raw little-endian values (the
// form QS2/anim3df.h writes). The in-race display loads its waving flags as
// animated meshes and draws one frame at a time, either at a placement of
// its own or fixed in front of the camera, both taken from
// "misc\flag_settings.txt":
//
//   lines starting with '#' and lines shorter than 2 characters are skipped;
//   the first counted line is the view offset "x y z" (along the camera's
//   right, up and forward axes), the second the rotation "axis-x axis-y
//   axis-z angle", the third the world position "x y z", the fourth the
//   scale; further lines are ignored. Every value is 0 until read; a line
//   that does not read as its numbers leaves them as they were.
//
// A missing mesh file gives an empty mesh; a file that ends early keeps what
// was read before; triangles that name vertices past the vertex list are
// dropped. The meshes' buffers belong to the scene: the list is freed with
// the graphics system. Main thread only.
#pragma once
#include <vector>

#include "QS2/qs2_maths.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"

class CAnimMesh {
 public:
  // Reads the file through the pack layer (nothing when it cannot be opened).
  void Load(const char* path);
  // Type 1 (format 0x142): the shared vertices and every frame's triangles
  // go into the scene's buffers.
  void Upload();
  // Frame i as an indexed triangle list over the shared vertices; nothing
  // for a frame outside the list or without triangles.
  void DrawFrame(int i);

  CRenderEntry shared;               // vertices, texture, type, vertex buffer place
  std::vector<CRenderEntry> frames;  // triangles and index buffer place only
};

struct FlagSettings {
  Vector3 view_offset{0, 0, 0};
  Vector3 axis{0, 0, 0};
  float angle = 0.0f;  // radians
  Vector3 position{0, 0, 0};
  float scale = 0.0f;
};

// Reads the flag settings (when the file is present), loads and uploads the
// mesh and appends it to the list. Returns its index.
int D3D8_LoadAnimMesh(const char* path);
// Draws a frame of mesh `index`: with attach_to_view the mesh turns about
// the settings' axis and sits at the view offset in front of the camera;
// otherwise world = translation(position) x scaling(scale) x m (m null:
// identity). An index outside the list is fatal.
void D3D8_RenderAnimMesh(Matrix4* m, int index, int frame, int attach_to_view);

int D3D8_GetAnimMeshCount();
CAnimMesh* D3D8_GetAnimMesh(int index);
const FlagSettings& D3D8_GetFlagSettings();
// The world matrix the last frame was drawn with.
const Matrix4& D3D8_GetAnimMeshWorld();
