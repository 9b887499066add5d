// The driver's texture entry points of a scene: loading every registered
// texture into its slot, freeing them, run-time additions and memory
// textures, the progress callback, and texture coordinates of faces.
// Main thread only.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/render_driver.h"

void D3D8_LoadTextures();
void D3D8_FreeTextures();
void D3D8_SetProgressCallback(RenderProgressCallback callback);
RenderProgressCallback D3D8_GetProgressCallback();
// Each corner's (u x 256, v x 256) from its texture-vertex record
// ({i32 -1, f32 u, f32 v, ...}); zeros for a corner without one.
void D3D8_GetFaceTexCoords(Face* face, float uv0[2], float uv1[2], float uv2[2]);

TextureRef D3D8_AddTexture(const char* name, int* position);
void D3D8_RemoveTexture(TextureRef ref);
void D3D8_ReloadTexture(TextureRef ref, const char* name);
// Takes ownership of `pixels` (malloc'd).
void D3D8_AddMemoryTexture(const char* name, void* pixels, uint32_t size, bool alpha, bool halve);
bool D3D8_IsMemoryTexture(const char* name);
// The slot reserved for the scene's shadow texture by the last LoadTextures
// (-1 before), and the static shadow texture's reference.
TextureRef D3D8_GetShadowTextureSlot();
TextureRef D3D8_GetStaticShadowTexture();
// Fills slots 3, 22, 42 and 44 of the render driver record.
void D3D8_FillTextureSlots(RenderDriver* r);
void d3d8_interface_reset();  // tests
