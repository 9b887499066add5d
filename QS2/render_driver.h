// The render driver record: the one interface between the renderer-independent
// code (engine core, race presentation, menu shell, replays, multiplayer) and
// the renderer.
//
// A record is 46 machine words: the driver's name, 44 function slots in the
// fixed order below, and a terminating null. Slot 4 is null in every record.
// The engine binds one record and copies its slots into its own entry points
// (engine.h, QS2_GetDriver); everything else calls the renderer through those
// entry points, never through a record. The record never exposes device
// types: only the engine's types and the vertex records below.
//
// "Empty" slots do nothing; "returns 0/1" slots do nothing else. The records
// are constant; the calls are made on the main thread.
#pragma once
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"

// A screen vertex (24 bytes): x, y in screen pixels, z the depth value, u, v
// in texels of a 256-texel texture, colour ARGB.
struct ScreenVertex {
  float x, y, z;
  float u, v;
  uint32_t colour;
};

// A world-space vertex with a colour (24 bytes).
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// A transformed vertex (28 bytes): screen x, y, depth z, rhw, colour, u, v.
struct TransformedVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

static_assert(sizeof(ScreenVertex) == 24 && sizeof(ColourVertex) == 24 &&
              sizeof(TransformedVertex) == 28);

// A numbered render-state command of the SetState slot. Codes below 10,
// above 51 and those without a name here change nothing.
using RenderStateCommand = int32_t;
enum : RenderStateCommand {
  kStateDepthTestOff = 10,
  kStateDepthTestOn = 11,
  kStateBeginScene = 15,
  kStateEndScene = 16,  // and present, counting one frame
  kStateDepthWriteOn = 17,
  kStateDepthWriteOff = 18,
  kStateTextureClamp = 28,
  kStateTextureWrap = 29,
  kStatePointFilter = 34,
  kStateNormalFilter = 35,
  kStateCullOff = 36,
  kStateCullCounterClockwise = 37,
  kStateFogOff = 39,
  kStateFogOn = 40,
  kStateAlphaModulateOn = 42,
  kStateAlphaModulateOff = 43,
  kStateAlphaTestBlendOn = 44,
  kStateAlphaTestBlendOff = 45,
  kStateDitherOn = 46,
  kStateDitherOff = 47,
  kStateCullClockwise = 48,
  kStateDepthTestAlways = 49,
  kStateSpecularOff = 50,
  kStateSpecularOn = 51,
};

// Called while models and textures load: phase, items done, items in all.
using RenderProgressCallback = void (*)(int phase, int done, int total);

struct RenderDriver {
  // Word 0: the driver's name ("Quindle Spanworks II Direct3D 8").
  const char* name;
  // 1: loads an engine model ".qs2" under parent (or none): drawable meshes,
  // texture and terrain names registered, lights added, collision faces built.
  // With view_hierarchy set it receives the model's view hierarchy. Returns
  // the model's top node, or null without a parent.
  SceneNode* (*LoadMesh)(SceneNode* parent, const char* path, ViewHierNode** view_hierarchy,
                         int flag);
  // 2: every loaded object and the per-load name tables are gone.
  void (*FreeGeometry)();
  // 3: every registered texture and terrain map becomes resident.
  void (*LoadTextures)();
  // 4: always null, never called.
  void (*Slot4)();
  // 5: the current display size in pixels (defaults 640 x 480).
  void (*GetScreenSize)(int* width, int* height);
  // 6: empty, never called.
  void (*Reserved6)();
  // 7: shows the back buffer; a lost device deactivates the program. Returns
  // the device's result code.
  int32_t (*Present)();
  // 8: clears colour and depth.
  void (*ClearScreen)();
  // 9: end of a mode: textures, terrain maps, meshes, scene resources freed.
  void (*KillGraphSystem)();
  // 10: deactivate function of a mode's callback-stack entry (empty).
  void (*Suspend)();
  // 11: activate function: the device is set up again.
  void (*Resume)();
  // 12: called once when the engine binds the record.
  void (*Create)();
  // 13: registered on the clean-up stack by the binding.
  void (*Release)();
  // 14: empty, never called.
  void (*Reserved14)();
  // 15: draws the object's mesh, at most once per engine frame.
  void (*RenderObject)(EngineObject* object);
  // 16: empty, five arguments, never called.
  void (*Reserved16)(int a, int b, int c, int d, int e);
  // 17: one screen triangle.
  void (*DrawTriangle)(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c);
  // 18: a fan of two screen triangles.
  void (*DrawQuad)(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d);
  // 19: an untextured screen line.
  void (*DrawLine)(ScreenVertex* a, ScreenVertex* b);
  // 20: one numbered render-state command.
  void (*SetState)(RenderStateCommand command);
  // 21: empty; the replay display calls it with -1.
  void (*Reserved21)(int value);
  // 22: the face's three texture coordinates, each multiplied by 256.
  void (*GetFaceTexCoords)(Face* face, float uv0[2], float uv1[2], float uv2[2]);
  // 23: empty, never called.
  void (*Reserved23)();
  // 24: a 16-bit A1R5G5B5 picture (rows `width` pixels apart, addressed as a
  // screen-sized picture) copied into the back buffer at (x, y).
  void (*LFBWrite)(int x, int y, int width, int height, const uint16_t* pixels);
  // 25: the front buffer as 24-bit red, green, blue rows from the top
  // (width x height x 3 bytes).
  void (*LFBRead)(char* rgb);
  // 26: returns 0, never called.
  int (*Reserved26)();
  // 27: every light disabled and dropped (engine reset).
  void (*ClearLights)();
  // 28: empty; the race renderer calls it once when a pending flag reaches 2.
  void (*Reserved28)();
  // 29: empty, three arguments, never called.
  void (*Reserved29)(int a, int b, int c);
  // 30: returns 0, two arguments, never called.
  int (*Reserved30)(int a, int b);
  // 31: the default view maps into this screen rectangle (3-D models inside
  // menu panels).
  void (*SetProjectionRect)(float left, float top, float right, float bottom);
  // 32: light 0 replaced by a point light at position with colour (r, g, b)
  // and range; the two other words are ignored.
  void (*SetMainLight)(Vector3* position, float r, float g, float b, int ignored1, float range,
                       int ignored2);
  // 33: the address of the packed normal of the vertex's drawable copy, or
  // null when the driver keeps none (callers treat null as nothing to update).
  uint32_t* (*GetVertexNormalSlot)(EngineVertex* vertex);
  // 34: the terrain map of a face's texture index, or null.
  TerrainMap* (*GetTerrainMap)(int texture_index);
  // 35: empty, never called.
  void (*Reserved35)();
  // 36: empty, never called.
  void (*Reserved36)();
  // 37: the texture bound to stage 0.
  void (*SetTexture)(TextureRef texture);
  // 38: empty; a residency hint (menu images pass 1.0 when refreshed and
  // 10000.0 when hidden).
  void (*Reserved38)(TextureRef texture, float priority);
  // 39: empty, never called.
  void (*Reserved39)();
  // 40: empty, never called.
  void (*Reserved40)();
  // 41: returns 1, never called.
  int (*Reserved41)();
  // 42: textures and terrain maps freed.
  void (*FreeTextures)();
  // 43: empty; every mode start calls it once after pushing its
  // callback-stack entry.
  void (*Reserved43)();
  // 44: stores the progress callback (or none) called while models and
  // textures load.
  void (*SetProgressCallback)(RenderProgressCallback callback);
  // Word 45: always null (end of the record).
  void* end;
};

// The name, 44 slots and the end word, one machine word each.
static_assert(sizeof(RenderDriver) == 46 * sizeof(void*));
