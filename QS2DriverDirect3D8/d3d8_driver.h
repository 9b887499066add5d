// The Direct3D 8 driver: its device object and display modes, the render
// options store "render.str", the scene state (matrices, lights, fog,
// viewport, frame buffers) and the numbered state commands, behind the
// render driver record.
//
// The driver owns one graphics object and at most one device (platform/gfx.h);
// every game mode starts it with `D3D8_InitGraphSystem` and ends it with
// `D3D8_KillGraphSystem`. Device failures that the driver checks are fatal
// through `D3D8_CheckResult`. A lost device turns into an MSG_ACTIVATEAPP
// (inactive) sent to the game window; reactivation waits for
// `D3D8_IsDeviceAvailable`. Main thread only.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "QS2/engine_types.h"
#include "QS2/qs2_maths.h"
#include "QS2/render_driver.h"
#include "platform/gfx.h"

class D3D8Settings;

// ---- The record -------------------------------------------------------------

// Fills the record with this driver's name and every slot: the mesh loader
// (1, 2, 15), the texture loader (3, 22, 42, 44, filled by
// D3D8_FillTextureSlots) and the terrain maps (34) among them. Slot 4 and the
// end word are null, as in every record.
void D3D8_FillRenderDriver(RenderDriver* out);
void D3D8_SetState(RenderStateCommand command);
// The cull mode the state commands chose last: 2 clockwise, 3 counter-clockwise.
int D3D8_GetCullMode();
uint32_t* D3D8_GetVertexNormalSlot(EngineVertex* vertex);  // always null

// ---- Object, adapters and display modes -------------------------------------

void D3D8_CreateDirect3D();
void D3D8_ReleaseDirect3D();

// String tables: one block holding n row pointers followed by the rows; the
// caller frees the block with free(). Null when n is 0.
char** D3D8_GetAdapterNames(int* count, int* stored_index);
char** D3D8_GetAdapterResolutions(int adapter, int depth, int* count, int* selected);
char** D3D8_GetAdapterColourDepths(int adapter, int* count, int* stored_depth);
void D3D8_SetAdapterIndex(int index);
bool D3D8_IsAdapterChosen();
void D3D8_StoreVideoMode(int width, int height, int depth);
void D3D8_SetVideoModeForNextUse(int width, int height, int depth);
char** GetResolutionList(unsigned adapter, unsigned depth, int* count, int stored_width,
                         int stored_height, int* selected);
char** GetColourDepthList(unsigned adapter, int* count);
// Hz, or 0 to let the device choose.
unsigned FindRefreshRate(unsigned adapter, unsigned width, unsigned height, unsigned depth,
                         unsigned max_refresh);

// The menu shell asks for this when the player changes the display mode:
// the next mode set makes a new device instead of resetting the old one.
void D3D8_RequestDeviceRecreate();

void D3D8_InitGraphSystem(int lockable);
plat::gfx::Result D3D8_SetDisplayMode(int lockable);
void D3D8_KillGraphSystem();
void D3D8_Suspend();
void D3D8_Resume();
bool D3D8_IsDeviceAvailable();
int32_t D3D8_Present();
// The screen every 2-D layout is made for: the size of the device's back
// buffer, which follows the window (see D3D8_SetDisplayMode); before the
// first mode set, "display"/"width" and "height" (640 x 480).
void D3D8_GetScreenSize(int* width, int* height);
plat::gfx::Format D3D8_GetBackBufferFormat();

int D3D8_QueryCapability(int what, int count, int depth);
int D3D8_GetCapability(int what);
void D3D8_SetGamma(float gamma);

// 0 when the result is 0; otherwise stops with "<text>:\n\n<result text>".
int D3D8_CheckResult(plat::gfx::Result result, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void D3D8_FatalError(plat::gfx::Result result, const char* format, va_list args);
[[noreturn]] void D3D8_CardError(int type, plat::gfx::Result result);
// The text that stands for a result in fatal messages.
const char* D3D8_ResultText(plat::gfx::Result result);

// Driver state other parts read.
plat::gfx::Device* D3D8_GetDevice();    // null until the first mode set
plat::gfx::Object* D3D8_GetObject();    // null until created
unsigned D3D8_GetAdapter();             // the adapter of the mode in force
const plat::gfx::Caps& D3D8_GetCaps();  // that adapter's caps, read by every mode set
bool D3D8_HasRenderTargetTextures();    // read by the car shadows
bool D3D8_HasZBias();
int D3D8_GetMaxLights();            // 7 or 4
int D3D8_GetAlphaBatchThreshold();  // 4, or 20 with hardware vertex processing
bool D3D8_IsFirstRun();
// 1 when the latest graph-system start could not open the mode asked for
// and opened the last mode that worked instead.
int D3D8_ModeFellBack();
bool D3D8_ParticlesOn();           // "misc"/"particle"
bool D3D8_EnvironmentMappingOn();  // option and capability
bool D3D8_SpecularOn();            // "misc"/"specular"
bool D3D8_AlphaRenderOn();         // "alpha"/"render"
bool D3D8_FrameRateCounterOn();

// ---- Render options ("render.str") ------------------------------------------

void D3D8_ReadOptions();
void D3D8_ApplyOptions();
void D3D8_FreeOptions();
D3D8Settings* D3D8_GetOptionsStore();
// The settings store behind the render options, for the video options pages.
struct Store;
Store* D3D8_GetOptionsStoreHandle();
bool D3D8_ChooseDepthFormat(plat::gfx::Format back_buffer_format, plat::gfx::Format* depth_format);
void D3D8_ApplyTextureOptions();
int D3D8_GetMaxRefreshRate();
bool D3D8_AlphaBlendingEnabled(bool* supported);
bool D3D8_AlphaTestingEnabled(bool* supported);
const char* D3D8_FormatName(plat::gfx::Format format);

// ---- Scene state ------------------------------------------------------------

struct SpecularMaterial {
  float alpha, red, green, blue;
  float power;
};

void D3D8_CreateSceneResources();
void D3D8_DrawTriangle(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c);
void D3D8_DrawQuad(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d);
void D3D8_DrawLine(ScreenVertex* a, ScreenVertex* b);
void D3D8_DrawTriangleList(const ColourVertex* vertices, int triangle_count, bool set_plain_type);
void D3D8_DrawScreenTriangleList(const TransformedVertex* vertices, int triangle_count,
                                 bool set_screen_type);
void D3D8_SetFarScreenDepth(int on);
void D3D8_SetTexture(TextureRef ref);
void D3D8_ClearTextureStage(int stage);
void D3D8_ClearScreen();
void D3D8_SetClearColour(uint32_t argb);
void D3D8_LFBWrite(int x, int y, int width, int height, const uint16_t* pixels);
void LFBRead(char* rgb);

void D3D8_SetProjectionMatrix(const Matrix4* m);
void D3D8_SetFarPlane(float far_plane);
void D3D8_SetProjectionRect(float left, float top, float right, float bottom);
void D3D8_SetViewLookAt(const Vector3* eye, const Vector3* target, const Vector3* up);
void D3D8_SetWorldMatrix(const Matrix4* m);
void D3D8_GetViewProjectionMatrix(Matrix4* out);
void D3D8_GetWorldViewProjection(Matrix4* out);
void D3D8_SetMirrorView(const Vector3* eye, const Vector3* target, const Vector3* up);
void D3D8_RestoreProjection();
void D3D8_SetViewport(int left, int top, int right, int bottom);
// The kept copies.
const Matrix4& D3D8_GetProjection();
const Matrix4& D3D8_GetView();
const Matrix4& D3D8_GetWorld();
float D3D8_GetFieldOfView();
void D3D8_SetFieldOfView(float radians);

void D3D8_ClearLights();
void D3D8_SetMainLight(Vector3* position, float r, float g, float b, int ignored1, float range,
                       int ignored2);
void D3D8_AddLight(const Vector3* position, const Vector3* colour, float range);
// Gives the light to the device with the next index and appends it, not enabled.
void D3D8_AppendLight(const plat::gfx::Light& light, float spot_cutoff);
void D3D8_SetLightPosition(int index, const Vector3* position);
int D3D8_SelectLights(int car, float x, float y, float z);
void D3D8_DisableLights();
void D3D8_SetCarCount(int n);
// The car's shadow-light point (null for a car outside the count in force).
const Vector3* D3D8_GetShadowLightPoint(int car);
// How far spot lights pull the shadow-light point (1.0; the car shadows set 0.15 in their mode 2).
void D3D8_SetShadowFactor(float k);
float D3D8_GetShadowFactor();
int D3D8_GetLightCount();

void D3D8_SetFog(uint32_t colour, float start, float end);
bool D3D8_FogAvailable();
void D3D8_SetAmbient(uint32_t colour);
uint32_t D3D8_GetAmbient();
void D3D8_SetSpecularMaterial(const SpecularMaterial* m);
void D3D8_SetDiffuseAlphaMode(bool on);

void D3D8_InitEnvironmentMap();
void D3D8_EnableEnvironmentMap(TextureRef ref);
void D3D8_SetEnvironmentMapTexture(TextureRef ref);
int D3D8_SetEnvironmentMapPass(bool on, const Matrix4* world, const Vector3* previous_position,
                               int car);

void D3D8_DrawFrameStats();
void D3D8_CountMesh(unsigned triangles);
// Per-frame statistics that other parts count into.
enum D3D8Stat {
  D3D8_STAT_STATIC_SHADOWS,
  D3D8_STAT_TRACED_SHADOWS,
  D3D8_STAT_RENDERED_SHADOWS,
  D3D8_STAT_OBJECTS_LIT,
  D3D8_STAT_MESHES,
  D3D8_STAT_MESH_TRIANGLES,
  D3D8_STAT_PARTICLES,
  D3D8_STAT_COUNT
};
void D3D8_AddStat(D3D8Stat which, unsigned n);
unsigned D3D8_GetStat(D3D8Stat which);
unsigned D3D8_GetTriangleCount();
unsigned D3D8_GetFrameCount();
