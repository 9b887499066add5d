// The render driver record: the driver's name and 44 function slots through
// which the engine and the game draw, and the vertex records the slots take.
//
// This is the driver's own copy of the record type; the engine's header
// (QS2/) may replace it, slot for slot, when the two are merged. The engine
// binds record 0, calls `Create` once and registers `Release` on the
// clean-up stack. Empty slots do nothing; slot 4 is null and never called.
// Main thread only.
#pragma once
#include <cstdint>

#include "QS2DriverDirect3D8/engine_types.h"

// Screen-space vertex of the drawing slots (24 bytes): x, y in screen
// pixels; z a depth value (scaled by 0.000001 when drawn); u, v in texels of
// a 256-texel texture; colour ARGB.
struct ScreenVertex {
  float x, y, z;
  float u, v;
  uint32_t colour;
};
static_assert(sizeof(ScreenVertex) == 24);

// World-space coloured vertex (24 bytes; vertex format 0x142).
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(ColourVertex) == 24);

// Pre-transformed vertex (28 bytes; vertex format 0x144).
struct TransformedVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TransformedVertex) == 28);

// The numbered commands of the `SetState` slot (codes 10 to 51 act).
using RenderStateCommand = int32_t;

using ProgressCallback = void (*)(int phase, int done, int total);

struct RenderDriver {
  const char* name;  // "Quindle Spanworks II Direct3D 8"
  // 1: loads an engine model ".qs2"; returns its top node (null without a parent).
  SceneNode* (*LoadMesh)(SceneNode* parent, const char* path, ViewHierNode** view_hierarchy,
                         int flag);
  void (*FreeGeometry)();     // 2: every loaded object and the per-load name tables
  void (*LoadTextures)();     // 3: every registered texture and terrain map made resident
  void (*Reserved4)();        // 4: null, never called
  void (*GetScreenSize)(int* width, int* height);  // 5: display size (640 x 480 by default)
  void (*Reserved6)();        // 6
  int32_t (*Present)();       // 7: shows the back buffer; a lost device deactivates the program
  void (*ClearScreen)();      // 8: colour and depth cleared
  void (*KillGraphSystem)();  // 9: end of a mode
  void (*Suspend)();          // 10: deactivate function of a mode's callback-stack entry
  void (*Resume)();           // 11: activate function: the device is set up again
  void (*Create)();           // 12: once, when the engine binds the record
  void (*Release)();          // 13: on the clean-up stack from the binding
  void (*Reserved14)();       // 14
  void (*RenderObject)(EngineObject* object);  // 15: the object's mesh, once per engine frame
  void (*Reserved16)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);  // 16
  void (*DrawTriangle)(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c);  // 17
  void (*DrawQuad)(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d);  // 18
  void (*DrawLine)(ScreenVertex* a, ScreenVertex* b);  // 19: untextured
  void (*SetState)(RenderStateCommand command);       // 20
  void (*Reserved21)(int);    // 21: the replay display passes -1
  // 22: the face's three texture coordinates, each times 256.
  void (*GetFaceTexCoords)(Face* face, float uv0[2], float uv1[2], float uv2[2]);
  void (*Reserved23)();       // 23
  // 24: a 16-bit A1R5G5B5 picture of width x height copied into the back buffer at (x, y).
  void (*LFBWrite)(int x, int y, int width, int height, const uint16_t* pixels);
  void (*LFBRead)(char* rgb);  // 25: the front buffer as 24-bit RGB rows
  int (*Reserved26)();        // 26: returns 0
  void (*ClearLights)();      // 27: every light disabled and dropped
  void (*Reserved28)();       // 28
  void (*Reserved29)(intptr_t, intptr_t, intptr_t);  // 29
  int (*Reserved30)(intptr_t, intptr_t);            // 30: returns 0
  void (*SetProjectionRect)(float left, float top, float right, float bottom);  // 31
  // 32: light 0 replaced (the fifth and seventh arguments are ignored).
  void (*SetMainLight)(Vector3* position, float r, float g, float b, int ignored1, float range,
                       int ignored2);
  uint32_t* (*GetVertexNormalSlot)(EngineVertex* vertex);  // 33: always null here
  TerrainMap* (*GetTerrainMap)(int texture_index);          // 34
  void (*Reserved35)();       // 35
  void (*Reserved36)();       // 36
  void (*SetTexture)(TextureRef ref);  // 37: texture bound to stage 0
  void (*Reserved38)(TextureRef ref, float hint);  // 38: residency hint, ignored
  void (*Reserved39)();       // 39
  void (*Reserved40)();       // 40
  int (*Reserved41)();        // 41: returns 1
  void (*FreeTextures)();     // 42: textures and terrain maps freed
  void (*Reserved43)();       // 43: called once by every mode start
  void (*SetProgressCallback)(ProgressCallback callback);  // 44
  void* end;                  // 0
};
