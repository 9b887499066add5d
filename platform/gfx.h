// The Direct3D-8-like graphics device: the object that lists adapters and
// creates devices, the device with its fixed-function state, and the
// resources (textures, surfaces, vertex and index buffers) it makes.
//
// The renderer is written against this interface only. Two backends stand
// behind it: OpenGL (platform/gfx_gl.cpp: an SDL window when there is a
// display, an EGL surfaceless context with an off-screen back buffer when
// headless) and a recording device without GL (platform/gfx_record.h) that
// tests use to see every call and to fake capabilities and failures.
//
// Conventions are those of the fixed-function device the game was written
// for: matrices are row-major for row vectors (p' = p x M), left-handed, clip
// depth 0..1; screen y grows downwards and pixel centres lie on integer
// coordinates; clockwise-on-screen triangles are the front faces of the
// default cull mode (CULL_CCW culls counter-clockwise ones). Colours are
// 32-bit ARGB words. Numeric values of formats, states and results keep the
// values the game compares (formats 20..29 above all).
//
// Objects are reference-counted: a creating call hands out one reference,
// `release` drops one, the last frees. A device keeps its resources' GL
// objects; resources must be released before the device. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/matrix.h"

namespace plat {
struct Window;
}

namespace plat::gfx {

using Result = int32_t;

// Results. Values follow the ones the original platform reports, so that
// result texts and traces stay recognisable.
enum : Result {
  OK = 0,
  E_FAIL_ = int32_t(0x80004005u),
  E_OUTOFMEMORY_ = int32_t(0x8007000Eu),
  E_INVALIDARG_ = int32_t(0x80070057u),
  ERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu),
  ERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u),
  ERR_UNSUPPORTEDCOLOROPERATION = int32_t(0x88760819u),
  ERR_UNSUPPORTEDCOLORARG = int32_t(0x8876081Au),
  ERR_UNSUPPORTEDALPHAOPERATION = int32_t(0x8876081Bu),
  ERR_UNSUPPORTEDALPHAARG = int32_t(0x8876081Cu),
  ERR_TOOMANYOPERATIONS = int32_t(0x8876081Du),
  ERR_CONFLICTINGTEXTUREFILTER = int32_t(0x8876081Eu),
  ERR_UNSUPPORTEDFACTORVALUE = int32_t(0x8876081Fu),
  ERR_CONFLICTINGRENDERSTATE = int32_t(0x88760821u),
  ERR_UNSUPPORTEDTEXTUREFILTER = int32_t(0x88760822u),
  ERR_CONFLICTINGTEXTUREPALETTE = int32_t(0x88760826u),
  ERR_DRIVERINTERNALERROR = int32_t(0x88760827u),
  ERR_NOTFOUND = int32_t(0x88760866u),
  ERR_MOREDATA = int32_t(0x88760867u),
  ERR_DEVICELOST = int32_t(0x88760868u),
  ERR_DEVICENOTRESET = int32_t(0x88760869u),
  ERR_NOTAVAILABLE = int32_t(0x8876086Au),
  ERR_INVALIDDEVICE = int32_t(0x8876086Bu),
  ERR_INVALIDCALL = int32_t(0x8876086Cu),
};

// Surface, texture, depth and index formats.
enum Format : uint32_t {
  FMT_UNKNOWN = 0,
  FMT_R8G8B8 = 20,
  FMT_A8R8G8B8 = 21,
  FMT_X8R8G8B8 = 22,
  FMT_R5G6B5 = 23,
  FMT_X1R5G5B5 = 24,
  FMT_A1R5G5B5 = 25,
  FMT_A4R4G4B4 = 26,
  FMT_R3G3B2 = 27,
  FMT_A8 = 28,
  FMT_A8R3G3B2 = 29,
  FMT_X4R4G4B4 = 30,
  FMT_L8 = 50,
  FMT_D16_LOCKABLE = 70,
  FMT_D32 = 71,
  FMT_D15S1 = 73,
  FMT_D24S8 = 75,
  FMT_D24X8 = 77,
  FMT_D24X4S4 = 79,
  FMT_D16 = 80,
  FMT_VERTEXDATA = 100,
  FMT_INDEX16 = 101,
  FMT_INDEX32 = 102,
};

// Bytes per pixel of a colour format (0 for depth, index and unknown ones).
uint32_t format_bytes(Format f);
bool format_is_depth(Format f);
// One pixel to and from a 32-bit ARGB word (missing alpha reads as 255).
uint32_t format_to_argb(Format f, const uint8_t* pixel);
void format_from_argb(Format f, uint32_t argb, uint8_t* pixel);

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2 };
enum ResourceType : uint32_t {
  RTYPE_SURFACE = 1,
  RTYPE_TEXTURE = 3,
  RTYPE_VERTEXBUFFER = 6,
  RTYPE_INDEXBUFFER = 7,
};
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2 };

enum : uint32_t {
  USAGE_RENDERTARGET = 0x1,
  USAGE_DEPTHSTENCIL = 0x2,
  USAGE_WRITEONLY = 0x8,
  USAGE_DYNAMIC = 0x200,
};
enum : uint32_t {
  LOCK_READONLY = 0x10,
  LOCK_NOSYSLOCK = 0x800,
  LOCK_NOOVERWRITE = 0x1000,
  LOCK_DISCARD = 0x2000,
};
enum : uint32_t {
  CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
  CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};
enum : uint32_t { ENUM_NO_WHQL_LEVEL = 0x2 };
enum : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
enum : uint32_t { PRESENT_INTERVAL_DEFAULT = 0, PRESENT_INTERVAL_IMMEDIATE = 0x80000000u };
enum : uint32_t { PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1 };
enum : uint32_t { CLEAR_TARGET = 0x1, CLEAR_ZBUFFER = 0x2, CLEAR_STENCIL = 0x4 };
enum : uint32_t { SGR_NO_CALIBRATION = 0, SGR_CALIBRATE = 1 };
enum : uint32_t { BACKBUFFER_TYPE_MONO = 0 };

enum PrimitiveType : uint32_t {
  PT_POINTLIST = 1,
  PT_LINELIST = 2,
  PT_LINESTRIP = 3,
  PT_TRIANGLELIST = 4,
  PT_TRIANGLESTRIP = 5,
  PT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits. The renderer uses four layouts:
// 0x002 (x, y, z), 0x142 (x, y, z, colour, u, v), 0x144 (x, y, z, rhw,
// colour, u, v) and 0x152 (x, y, z, nx, ny, nz, colour, u, v).
enum : uint32_t {
  FVF_XYZ = 0x002,
  FVF_XYZRHW = 0x004,
  FVF_NORMAL = 0x010,
  FVF_DIFFUSE = 0x040,
  FVF_SPECULAR = 0x080,
  FVF_TEX1 = 0x100,
};
// Bytes per vertex of one of the four layouts; 0 for any other.
uint32_t fvf_stride(uint32_t fvf);

enum TransformType : uint32_t {
  TS_VIEW = 2,
  TS_PROJECTION = 3,
  TS_TEXTURE0 = 16,
  TS_TEXTURE1 = 17,
  TS_TEXTURE2 = 18,
  TS_WORLD = 256,
};

// Render states (the subset the renderer sets; values as on the original device).
enum RenderState : uint32_t {
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_LASTPIXEL = 16,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_FOGCOLOR = 34,
  RS_FOGTABLEMODE = 35,
  RS_FOGSTART = 36,  // float bits
  RS_FOGEND = 37,    // float bits
  RS_FOGDENSITY = 38,
  RS_ZBIAS = 47,
  RS_RANGEFOGENABLE = 48,
  RS_TEXTUREFACTOR = 60,
  RS_CLIPPING = 136,
  RS_LIGHTING = 137,
  RS_AMBIENT = 139,
  RS_FOGVERTEXMODE = 140,
  RS_COLORVERTEX = 141,
  RS_LOCALVIEWER = 142,
  RS_NORMALIZENORMALS = 143,
  RS_DIFFUSEMATERIALSOURCE = 145,
  RS_SPECULARMATERIALSOURCE = 146,
  RS_AMBIENTMATERIALSOURCE = 147,
  RS_EMISSIVEMATERIALSOURCE = 148,
  RS_COUNT = 256,
};

enum TextureStageState : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  TSS_TEXCOORDINDEX = 11,
  TSS_ADDRESSU = 13,
  TSS_ADDRESSV = 14,
  TSS_MAGFILTER = 16,
  TSS_MINFILTER = 17,
  TSS_MIPFILTER = 18,
  TSS_MIPMAPLODBIAS = 19,  // float bits
  TSS_MAXMIPLEVEL = 20,
  TSS_MAXANISOTROPY = 21,
  TSS_TEXTURETRANSFORMFLAGS = 24,
  TSS_COUNT = 32,
};
constexpr int kMaxStages = 3;  // stages 0..2

enum : uint32_t {
  TOP_DISABLE = 1,
  TOP_SELECTARG1 = 2,
  TOP_SELECTARG2 = 3,
  TOP_MODULATE = 4,
  TOP_MODULATE2X = 5,
  TOP_MODULATE4X = 6,
  TOP_ADD = 7,
  TOP_ADDSIGNED = 8,
  TOP_SUBTRACT = 10,
  TOP_BLENDDIFFUSEALPHA = 12,
  TOP_BLENDTEXTUREALPHA = 13,
  TOP_BLENDFACTORALPHA = 14,
  TOP_BLENDCURRENTALPHA = 16,
};
enum : uint32_t {
  TA_DIFFUSE = 0,
  TA_CURRENT = 1,
  TA_TEXTURE = 2,
  TA_TFACTOR = 3,
  TA_SPECULAR = 4,
  TA_SELECTMASK = 0xF,
  TA_COMPLEMENT = 0x10,
  TA_ALPHAREPLICATE = 0x20,
};
enum : uint32_t {
  TSS_TCI_PASSTHRU = 0,
  TSS_TCI_CAMERASPACENORMAL = 0x10000,
  TSS_TCI_CAMERASPACEPOSITION = 0x20000,
  TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
};
enum : uint32_t {
  TTFF_DISABLE = 0,
  TTFF_COUNT1 = 1,
  TTFF_COUNT2 = 2,
  TTFF_COUNT3 = 3,
  TTFF_COUNT4 = 4,
  TTFF_PROJECTED = 256,
};
enum : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3 };
enum : uint32_t {
  TEXF_NONE = 0,
  TEXF_POINT = 1,
  TEXF_LINEAR = 2,
  TEXF_ANISOTROPIC = 3,
};
enum : uint32_t {
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
};
enum : uint32_t {
  CMP_NEVER = 1,
  CMP_LESS = 2,
  CMP_EQUAL = 3,
  CMP_LESSEQUAL = 4,
  CMP_GREATER = 5,
  CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7,
  CMP_ALWAYS = 8,
};
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
enum : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1 };
enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

// Capability bits.
enum : uint32_t { DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000 };
enum : uint32_t {
  PMISCCAPS_CULLNONE = 0x10,
  PMISCCAPS_CULLCW = 0x20,
  PMISCCAPS_CULLCCW = 0x40,
};
enum : uint32_t {
  PRASTERCAPS_DITHER = 0x1,
  PRASTERCAPS_ZTEST = 0x10,
  PRASTERCAPS_FOGVERTEX = 0x80,
  PRASTERCAPS_FOGTABLE = 0x100,
  PRASTERCAPS_MIPMAPLODBIAS = 0x2000,
  PRASTERCAPS_ZBIAS = 0x4000,
  PRASTERCAPS_FOGRANGE = 0x10000,
  PRASTERCAPS_ANISOTROPY = 0x20000,
};
enum : uint32_t {
  PBLENDCAPS_ZERO = 0x1,
  PBLENDCAPS_ONE = 0x2,
  PBLENDCAPS_SRCCOLOR = 0x4,
  PBLENDCAPS_INVSRCCOLOR = 0x8,
  PBLENDCAPS_SRCALPHA = 0x10,
  PBLENDCAPS_INVSRCALPHA = 0x20,
  PBLENDCAPS_DESTCOLOR = 0x100,
};
enum : uint32_t {
  PCMPCAPS_NEVER = 0x1,
  PCMPCAPS_LESS = 0x2,
  PCMPCAPS_EQUAL = 0x4,
  PCMPCAPS_LESSEQUAL = 0x8,
  PCMPCAPS_GREATER = 0x10,
  PCMPCAPS_NOTEQUAL = 0x20,
  PCMPCAPS_GREATEREQUAL = 0x40,
  PCMPCAPS_ALWAYS = 0x80,
};
enum : uint32_t {
  PTEXTURECAPS_PERSPECTIVE = 0x1,
  PTEXTURECAPS_ALPHA = 0x4,
  PTEXTURECAPS_MIPMAP = 0x4000
};
enum : uint32_t {
  PTFILTERCAPS_MINFPOINT = 0x100,
  PTFILTERCAPS_MINFLINEAR = 0x200,
  PTFILTERCAPS_MINFANISOTROPIC = 0x400,
  PTFILTERCAPS_MIPFPOINT = 0x10000,
  PTFILTERCAPS_MIPFLINEAR = 0x20000,
  PTFILTERCAPS_MAGFPOINT = 0x1000000,
  PTFILTERCAPS_MAGFLINEAR = 0x2000000,
  PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
};
enum : uint32_t {
  TEXOPCAPS_DISABLE = 0x1,
  TEXOPCAPS_SELECTARG1 = 0x2,
  TEXOPCAPS_SELECTARG2 = 0x4,
  TEXOPCAPS_MODULATE = 0x8,
  TEXOPCAPS_MODULATE2X = 0x10,
  TEXOPCAPS_MODULATE4X = 0x20,
  TEXOPCAPS_ADD = 0x40,
};

struct ColourValue {
  float r, g, b, a;
};
struct Rect {
  int32_t left, top, right, bottom;
};
struct Point {
  int32_t x, y;
};

struct DisplayMode {
  uint32_t width, height, refresh_rate;
  Format format;
};

struct AdapterIdentifier {
  char driver[512];
  char description[512];
};

// What a device of one adapter can do (the fields the renderer reads).
struct Caps {
  DevType device_type;
  uint32_t adapter_ordinal;
  uint32_t dev_caps;
  uint32_t primitive_misc_caps;
  uint32_t raster_caps;
  uint32_t z_cmp_caps;
  uint32_t src_blend_caps;
  uint32_t dest_blend_caps;
  uint32_t alpha_cmp_caps;
  uint32_t texture_caps;
  uint32_t texture_filter_caps;
  uint32_t max_texture_width, max_texture_height;
  uint32_t max_anisotropy;
  uint32_t max_texture_blend_stages;
  uint32_t max_simultaneous_textures;
  uint32_t texture_op_caps;
  uint32_t max_active_lights;
};

struct PresentParameters {
  uint32_t back_buffer_width, back_buffer_height;
  Format back_buffer_format;
  uint32_t back_buffer_count;
  uint32_t multisample_type;  // 0 none, else samples per pixel (2..16)
  uint32_t swap_effect;
  plat::Window* device_window;
  bool windowed;
  bool enable_auto_depth_stencil;
  Format auto_depth_stencil_format;
  uint32_t flags;
  uint32_t fullscreen_refresh_rate;  // 0: the device chooses
  uint32_t fullscreen_presentation_interval;
};

struct Viewport {
  uint32_t x, y, width, height;
  float min_z, max_z;
};

struct Light {
  LightType type;
  ColourValue diffuse, specular, ambient;
  Vector3f position, direction;
  float range, falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta, phi;  // inner and outer cone angles, radians
};

struct Material {
  ColourValue diffuse, ambient, specular, emissive;
  float power;
};

struct SurfaceDesc {
  Format format;
  ResourceType type;
  uint32_t usage;
  Pool pool;
  uint32_t size;
  uint32_t multisample_type;
  uint32_t width, height;
};

struct LockedRect {
  int32_t pitch;
  void* bits;
};

struct VertexBufferDesc {
  uint32_t size, usage, fvf;
  Pool pool;
};
struct IndexBufferDesc {
  uint32_t size, usage;
  Format format;
  Pool pool;
};

struct GammaRamp {
  uint16_t red[256], green[256], blue[256];
};

class Unknown {
 public:
  Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;
  virtual uint32_t add_ref() { return ++refs_; }
  // Drops one reference; the last one destroys the object. Returns what is
  // left. (Surfaces of a texture count on their texture instead.)
  virtual uint32_t release();

 protected:
  virtual ~Unknown();

 private:
  uint32_t refs_ = 1;
};

// Releases and nulls a pointer when it holds an object.
template <typename T>
void safe_release(T*& p) {
  if (p) p->release();
  p = nullptr;
}

class Surface : public Unknown {
 public:
  virtual Result get_desc(SurfaceDesc* out) = 0;
  // rect null: the whole surface. The pitch is in bytes.
  virtual Result lock_rect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
  virtual Result unlock_rect() = 0;
};

class Texture : public Unknown {
 public:
  virtual uint32_t level_count() = 0;
  virtual Result get_level_desc(uint32_t level, SurfaceDesc* out) = 0;
  virtual Result get_surface_level(uint32_t level, Surface** out) = 0;
  virtual Result lock_rect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
  virtual Result unlock_rect(uint32_t level) = 0;
};

class VertexBuffer : public Unknown {
 public:
  // size 0 with offset 0 locks the whole buffer.
  virtual Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual Result unlock() = 0;
  virtual Result get_desc(VertexBufferDesc* out) = 0;
};

class IndexBuffer : public Unknown {
 public:
  virtual Result lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual Result unlock() = 0;
  virtual Result get_desc(IndexBufferDesc* out) = 0;
};

class Object;

class Device : public Unknown {
 public:
  // OK, ERR_DEVICELOST (lost, cannot be reset yet) or ERR_DEVICENOTRESET
  // (lost, may be reset now; the OpenGL device also answers this when its
  // window's size no longer matches the back buffer).
  virtual Result test_cooperative_level() = 0;
  // New parameters, sized as for create_device; the state starts afresh.
  virtual Result reset(PresentParameters* params) = 0;
  // Shows the back buffer; the source and target rectangles of the original
  // call are always null in this game and are left out.
  virtual Result present() = 0;
  virtual Result get_display_mode(DisplayMode* out) = 0;
  virtual Result get_device_caps(Caps* out) = 0;
  // The object that made this device (one more reference) and the adapter.
  virtual Result get_object(Object** out, uint32_t* adapter) = 0;
  virtual void set_gamma_ramp(uint32_t flags, const GammaRamp* ramp) = 0;
  virtual void show_cursor(bool show) = 0;

  // The frame now beginning may be left undrawn where it would show the
  // picture already shown (platform/frame_repeat.h); the mark lasts until
  // the next present. A device that cannot tell draws every frame.
  virtual void may_repeat_frame() {}

  virtual Result begin_scene() = 0;
  virtual Result end_scene() = 0;
  // rects null: the whole viewport.
  virtual Result clear(uint32_t rect_count, const Rect* rects, uint32_t flags, uint32_t colour,
                       float z, uint32_t stencil) = 0;

  virtual Result set_render_state(RenderState state, uint32_t value) = 0;
  virtual Result get_render_state(RenderState state, uint32_t* value) = 0;
  virtual Result set_texture_stage_state(uint32_t stage, TextureStageState type,
                                         uint32_t value) = 0;
  virtual Result get_texture_stage_state(uint32_t stage, TextureStageState type,
                                         uint32_t* value) = 0;
  virtual Result set_transform(TransformType type, const Matrix* m) = 0;
  virtual Result get_transform(TransformType type, Matrix* out) = 0;
  virtual Result set_light(uint32_t index, const Light* light) = 0;
  virtual Result light_enable(uint32_t index, bool enable) = 0;
  virtual Result set_material(const Material* material) = 0;
  virtual Result set_viewport(const Viewport* viewport) = 0;
  virtual Result get_viewport(Viewport* out) = 0;
  virtual Result set_texture(uint32_t stage, Texture* texture) = 0;

  virtual Result create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBuffer** out) = 0;
  virtual Result create_index_buffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IndexBuffer** out) = 0;
  virtual Result create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, Texture** out) = 0;
  // A lockable surface in system memory, for copies to and from the buffers.
  virtual Result create_image_surface(uint32_t width, uint32_t height, Format format,
                                      Surface** out) = 0;
  virtual Result create_depth_stencil_surface(uint32_t width, uint32_t height, Format format,
                                              uint32_t multisample, Surface** out) = 0;

  virtual Result set_vertex_shader(uint32_t fvf) = 0;  // the vertex format of later draws
  virtual Result set_stream_source(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
  virtual Result set_indices(IndexBuffer* buffer, uint32_t base_vertex_index) = 0;
  virtual Result draw_primitive(PrimitiveType type, uint32_t start_vertex,
                                uint32_t primitive_count) = 0;
  virtual Result draw_indexed_primitive(PrimitiveType type, uint32_t min_index,
                                        uint32_t num_vertices, uint32_t start_index,
                                        uint32_t primitive_count) = 0;

  virtual Result get_back_buffer(uint32_t index, uint32_t type, Surface** out) = 0;
  // Copies the front buffer (what was presented last) into an A8R8G8B8
  // image surface of the display size.
  virtual Result get_front_buffer(Surface* dest) = 0;
  // Copies rectangles of an image surface into another surface (typically
  // the back buffer) without scaling; rects null copies the whole source,
  // points null keeps the source positions. Parts outside either surface
  // are clipped.
  virtual Result copy_rects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                            const Point* points) = 0;
  virtual Result set_render_target(Surface* target, Surface* depth) = 0;
  virtual Result get_render_target(Surface** out) = 0;
  virtual Result get_depth_stencil_surface(Surface** out) = 0;
};

class Object : public Unknown {
 public:
  virtual uint32_t get_adapter_count() = 0;
  virtual Result get_adapter_identifier(uint32_t adapter, uint32_t flags,
                                        AdapterIdentifier* out) = 0;
  virtual uint32_t get_adapter_mode_count(uint32_t adapter) = 0;
  virtual Result enum_adapter_modes(uint32_t adapter, uint32_t mode, DisplayMode* out) = 0;
  virtual Result get_adapter_display_mode(uint32_t adapter, DisplayMode* out) = 0;
  // Top-left corner of the adapter's monitor on the desktop; false when unknown.
  virtual bool get_adapter_monitor_origin(uint32_t adapter, int32_t* x, int32_t* y) = 0;
  virtual Result get_device_caps(uint32_t adapter, DevType type, Caps* out) = 0;
  virtual Result check_device_format(uint32_t adapter, DevType type, Format adapter_format,
                                     uint32_t usage, ResourceType rtype, Format check) = 0;
  virtual Result check_device_multisample_type(uint32_t adapter, DevType type, Format format,
                                               bool windowed, uint32_t samples) = 0;
  // The device window (params->device_window, else `focus`) is asked for
  // the back buffer's size, full screen unless params->windowed; the OpenGL
  // device then makes its back buffer the size the window really shows and
  // writes that size back into params (the recording device keeps the asked
  // size). Without a window the asked size stands.
  virtual Result create_device(uint32_t adapter, DevType type, plat::Window* focus,
                               uint32_t behaviour_flags, PresentParameters* params,
                               Device** out) = 0;
};

// The backend the game's renderer loads. `load` stands for finding the
// graphics library (null: none on this system); `create` for its creation
// entry (null: the entry is missing); `create` returns null when the object
// cannot be made.
struct Backend {
  const char* name;
  Object* (*create)(uint32_t sdk_version);
};
const Backend* backend_load();
// Tests install another backend (the recording one); nullptr restores the
// default (OpenGL).
void backend_set(const Backend* backend);
const Backend* backend_gl();

// The adapter that stands in for the display when there is none (headless):
// its name and modes. The default lists 640x480 up to 1600x1200 at 60, 75
// and 85 Hz in R5G6B5 and X8R8G8B8.
void headless_adapter_set(const char* description, const DisplayMode* modes, uint32_t count);
void headless_adapter_reset();

}  // namespace plat::gfx
