// Texture entry points of a scene (see d3d8_interface.h).
#include "QS2DriverDirect3D8/d3d8_interface.h"

#include <cstdio>
#include <cstring>

#include "QS2/engine.h"
#include "QS2/terrain.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "core/path.h"

namespace {

// Loads and frees the textures of a scene through the texture manager, and keeps the progress
// callback and two shadow texture references in one shared state. A scene load registers names,
// reserves one extra slot, fills the other slots and then reads the terrain maps;
// D3D8_FreeTextures empties the name tables again. A progress callback has to be set before the
// load to be told of it. Single textures can also be added, reloaded or removed through thin calls
// to the manager.
struct InterfaceState {
  RenderProgressCallback progress = nullptr;
  TextureRef shadow_slot = -1;
  TextureRef static_shadow = -1;
};
InterfaceState g;

void corner_uv(const void* record, float out[2]) {
  if (!record) {
    out[0] = out[1] = 0.0f;
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(record);
  std::memcpy(&out[0], p + 4, 4);
  std::memcpy(&out[1], p + 8, 4);
  out[0] *= 256.0f;
  out[1] *= 256.0f;
}

}  // namespace

void d3d8_interface_reset() { g = InterfaceState{}; }

void D3D8_SetProgressCallback(RenderProgressCallback callback) { g.progress = callback; }
RenderProgressCallback D3D8_GetProgressCallback() { return g.progress; }
TextureRef D3D8_GetShadowTextureSlot() { return g.shadow_slot; }
TextureRef D3D8_GetStaticShadowTexture() { return g.static_shadow; }

void D3D8_GetFaceTexCoords(Face* face, float uv0[2], float uv1[2], float uv2[2]) {
  corner_uv(face ? face->tex_vertex[0] : nullptr, uv0);
  corner_uv(face ? face->tex_vertex[1] : nullptr, uv1);
  corner_uv(face ? face->tex_vertex[2] : nullptr, uv2);
}

void D3D8_LoadTextures() {
  char shadow[512];
  std::snprintf(shadow, sizeof shadow, "%sqsii\\shadow_test.tex", data_dir);
  // Registered before the count is read below, so that the reserved slot comes after this name.
  g.static_shadow = QS2_RegisterTexture(shadow, 0);
  TextureNameTable* t = QS2_GetTextureNameTable();
  if (!t || !t->names) ETRACE_FATAL("Texture names are not set up.");
  // The slot after the last registered name holds the scene's shadow texture.
  g.shadow_slot = t->count;
  // One slot must still be free, because the count grows by one on the next line.
  if (t->count >= kQS2MaxNames) ETRACE_FATAL("Too many textures registered (%d).", t->count);
  t->count += 1;
  CTextureManager& m = D3D8_TextureManager();
  m.Init(t->count);
  for (int i = 0; i < t->count; ++i) {
    // The reserved slot has no name to load. With 40 names it is slot 40, the count becomes 41,
    // and the loop loads 0 to 39.
    if (i == g.shadow_slot) continue;
    if (g.progress) g.progress(2, i, t->count);
    m.LoadTexture(t->names[i], i);
  }
  m.FreeMemoryTextures();
  QS2_SetTerrainCellFormat(0, 0);  // 4-bit cells
  d3d8_load_terrain_maps();
  t->loaded_mark = t->count;
  m.DumpTextureMemory();
}

void D3D8_FreeTextures() {
  D3D8_TextureManager().Shutdown();
  d3d8_free_terrain_maps();
  D3D8_GetNeighbours().free_terrain_maps();
  if (TextureNameTable* t = QS2_GetTextureNameTable()) t->count = 0;
  if (TerrainNameTable* t = QS2_GetTerrainNameTable()) t->count = 0;
  g.shadow_slot = -1;
}

// The returned reference is the manager's slot, while position receives the place in the mesh
// texture list; the two numbers need not match. position may be null.
TextureRef D3D8_AddTexture(const char* name, int* position) {
  CTextureManager& m = D3D8_TextureManager();
  const TextureRef ref = m.AddTexture();
  m.LoadTexture(name, ref);
  const int at = QS2_MeshTextureAppend(ref);
  if (position) *position = at;
  if (TextureNameTable* t = QS2_GetTextureNameTable()) t->count += 1;
  return ref;
}

void D3D8_RemoveTexture(TextureRef ref) { D3D8_TextureManager().RemoveTexture(ref); }

void D3D8_ReloadTexture(TextureRef ref, const char* name) {
  D3D8_TextureManager().LoadTexture(name, ref);
}

void D3D8_AddMemoryTexture(const char* name, void* pixels, uint32_t size, bool alpha, bool halve) {
  D3D8_TextureManager().AddMemoryTexture(name, pixels, size, alpha, halve);
}

bool D3D8_IsMemoryTexture(const char* name) { return D3D8_TextureManager().IsMemoryTexture(name); }

// Sets just these four slots and leaves the rest of the record as it was.
void D3D8_FillTextureSlots(RenderDriver* r) {
  r->LoadTextures = D3D8_LoadTextures;
  r->GetFaceTexCoords = D3D8_GetFaceTexCoords;
  r->FreeTextures = D3D8_FreeTextures;
  r->SetProgressCallback = D3D8_SetProgressCallback;
}
