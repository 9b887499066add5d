// The driver's scene state: the scene object with its streams and pools,
// screen primitives, matrices and projections, viewport, clear colour, fog,
// ambient light and material, the light list and the choice of lights per
// car, the car environment map, the frame buffers and the frame statistics.
#include "QS2DriverDirect3D8/d3d8_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/time.h"

namespace gfx = plat::gfx;

namespace {

// Mirrors the device's scene state in `s` and owns the vertex and index buffers in g_scene.
// Between BeginScene and EndScene a draw picks a render type, then goes through UseStream, which
// skips states the device already has; this works only while the caches are forgotten whenever
// something else changes the device. Screen primitives and triangle lists are appended to
// ring-like dynamic streams, while static geometry is drawn from shared pools. Matrices, fog and
// lights are kept here as well as sent on, so that later calculations can use them and fog and
// lights can be restored after a mode set.
constexpr uint32_t kFvfShadow = gfx::FVF_XYZ | gfx::FVF_TEX1;
constexpr uint32_t kFvfColour = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;     // 0x142
constexpr uint32_t kFvfScreen = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;  // 0x144

Matrix4 identity() {
  Matrix4 m;
  gfx::x_matrix_identity(&m);
  return m;
}

// Everything has a usable start value, so d3d8_scene_reset can restore the whole state by
// assigning a fresh object.
struct SceneState {
  SceneState()
      : world(identity()),
        view(identity()),
        inverse_view(identity()),
        projection(identity()),
        saved_projection(identity()) {}
  Matrix4 world, view, inverse_view, projection, saved_projection;
  gfx::Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
  // Opaque blue, as alpha, red, green, blue from the top byte.
  uint32_t clear_colour = 0xFF0000FF;
  // 0x66 is 102 of 255 in each channel, a grey of 0.4.
  uint32_t ambient = 0x666666;
  uint32_t fog_colour = 0;
  float fog_start = 0.0f, fog_end = 0.0f;
  bool fog_set = false;  // SetFog was called: re-applied after mode sets
  bool fog_available = false;
  bool far_screen_depth = false;
  float fov = float(std::numbers::pi / 3.0);
  // Scales how far spot lights pull a car's shadow point in D3D8_SelectLights; 0 leaves the point
  // straight above the car.
  float shadow_factor = 1.0f;
  // Running totals that are not cleared per frame; the statistics work on their differences.
  unsigned triangles = 0, frames = 0;
  // Counts since the last D3D8_DrawFrameStats, which zeroes them at its end.
  unsigned stats[D3D8_STAT_COUNT] = {};
  // Frame timer and the statistics sums.
  uint64_t timer_last = 0;
  double sum_ms = 0.0;
  unsigned sum_frames = 0, sum_triangles = 0, last_frames = 0, last_triangles = 0;
  bool stats_started = false;
  float fps = 0.0f, mtris = 0.0f, tris_per_frame = 0.0f;
  // Per car.
  std::vector<Vector3> shadow_points;
  // The shift of the reflection gathered so far for each car, in texture coordinates;
  // D3D8_SetCarCount sets it back to zero.
  std::vector<std::pair<float, float>> env_offsets;
  // Environment map.
  TextureRef env_texture = -1;
  // Set only by D3D8_EnableEnvironmentMap; choosing a texture does not switch the pass on.
  bool env_on = false;
  gfx::Matrix env_matrix{};
};

CScene g_scene;
SceneState s;

// May be null while there is no device. Helpers that can run at such times test it, the drawing
// functions do not.
gfx::Device* dev() { return D3D8_GetDevice(); }

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void display_size(int* w, int* h) { D3D8_GetScreenSize(w, h); }

// The mean of the true aspect and 1, not the true aspect: 640 by 480 gives (1.333 + 1) / 2 =
// 1.167. The test on the height avoids a division by zero.
float default_aspect() {
  int w, h;
  display_size(&w, &h);
  return (float(w) / float(h > 0 ? h : 1) + 1.0f) * 0.5f;
}

void default_projection(Matrix4* out) {
  gfx::x_matrix_perspective_fov_lh(out, s.fov, default_aspect(), 1.0f, 10000.0f);
}

// Records the matrix even without a device, so the getters and the far plane, mirror and restore
// functions share one current projection.
void set_projection(const Matrix4& m) {
  s.projection = m;
  if (dev()) dev()->set_transform(gfx::TS_PROJECTION, &s.projection);
}

// Prefers linear vertex fog, then table fog; with neither, fog counts as unavailable and no state
// is set. RS_FOGENABLE is not touched here, so this only prepares colour and distances.
void apply_fog() {
  gfx::Device* d = dev();
  if (!d) return;
  uint32_t raster = D3D8_GetCaps().raster_caps;
  s.fog_available = true;
  if (raster & gfx::PRASTERCAPS_FOGRANGE) {
    d->set_render_state(gfx::RS_FOGCOLOR, s.fog_colour);
    d->set_render_state(gfx::RS_RANGEFOGENABLE, 0);
    d->set_render_state(gfx::RS_FOGVERTEXMODE, gfx::FOG_LINEAR);
  } else if (raster & gfx::PRASTERCAPS_FOGTABLE) {
    d->set_render_state(gfx::RS_FOGCOLOR, s.fog_colour);
    d->set_render_state(gfx::RS_FOGTABLEMODE, gfx::FOG_LINEAR);
  } else {
    s.fog_available = false;
    return;
  }
  // The distances are float states and are passed as bit patterns.
  d->set_render_state(gfx::RS_FOGSTART, bits_of(s.fog_start));
  d->set_render_state(gfx::RS_FOGEND, bits_of(s.fog_end));
}

gfx::Light point_light(const Vector3* p, float r, float gr, float b, float range) {
  gfx::Light l{};
  l.type = gfx::LIGHT_POINT;
  l.diffuse = {r, gr, b, 1.0f};
  l.specular = {1, 1, 1, 1};
  l.position = *p;
  l.range = range;
  // The other two attenuation terms stay 0 from the initialiser, so the light does not fade with
  // distance but stops at its range.
  l.attenuation0 = 1.0f;
  return l;
}

// Skips the device call when nothing changes, which matters because D3D8_SelectLights runs this
// over the whole list for each object. `enabled` must therefore match the device's own state.
void enable_light(D3DLight& l, bool on) {
  if (l.enabled == on) return;
  if (dev()) dev()->light_enable(l.index, on);
  l.enabled = on;
}

double timer_ms() {
  uint64_t f = plat::counter_frequency();
  // Goes to double before multiplying by 1000, as a large counter value could overflow in
  // integers. Without a counter the time stays 0.
  return f ? double(plat::counter_now()) * 1000.0 / double(f) : 0.0;
}

}  // namespace

CScene& D3D8_Scene() { return g_scene; }

// ---- Scene object ------------------------------------------------------------

void CScene::SetRenderType(int type) {
  // The cached type is trusted, so code that changes these states directly has to call
  // ForgetRenderType, as D3D8_SetDiffuseAlphaMode does.
  if (type == render_type_) return;
  gfx::Device* d = dev();
  // The common start, texture times vertex or lit colour, is set first so that a type following 4
  // does not inherit its texture-only stage.
  d->set_texture_stage_state(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
  d->set_texture_stage_state(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
  d->set_texture_stage_state(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
  switch (type) {
    // Unlit geometry that brings its own vertex colours.
    case 1:
      d->set_render_state(gfx::RS_LIGHTING, 0);
      d->set_render_state(gfx::RS_COLORVERTEX, 1);
      break;
    // Lit geometry. Normals are renormalised because a scaled world matrix would otherwise change
    // the brightness, and colours come from the material.
    case 2:
      d->set_render_state(gfx::RS_LIGHTING, 1);
      d->set_render_state(gfx::RS_NORMALIZENORMALS, 1);
      d->set_render_state(gfx::RS_COLORVERTEX, 0);
      break;
    // Screen primitives: clamped, so filtering at the edge of a picture does not fetch texels from
    // the opposite side.
    case 3:
      d->set_render_state(gfx::RS_LIGHTING, 0);
      d->set_render_state(gfx::RS_NORMALIZENORMALS, 0);
      d->set_render_state(gfx::RS_COLORVERTEX, 1);
      d->set_texture_stage_state(0, gfx::TSS_ADDRESSU, gfx::TADDRESS_CLAMP);
      d->set_texture_stage_state(0, gfx::TSS_ADDRESSV, gfx::TADDRESS_CLAMP);
      wrap_ = false;
      break;
    // The texture colour alone, with neither lighting nor vertex colour.
    case 4:
      d->set_render_state(gfx::RS_LIGHTING, 0);
      d->set_render_state(gfx::RS_COLORVERTEX, 0);
      d->set_texture_stage_state(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
      d->set_texture_stage_state(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
      break;
    // Other types, such as the 5 used for plain triangle lists, get only the common stage setup
    // and keep the current lighting states.
    default: break;
  }
  if (type != 3) {
    // Wrapping is restored only if type 3 had switched to clamping.
    if (!wrap_) {
      d->set_texture_stage_state(0, gfx::TSS_ADDRESSU, gfx::TADDRESS_WRAP);
      d->set_texture_stage_state(0, gfx::TSS_ADDRESSV, gfx::TADDRESS_WRAP);
    }
    wrap_ = true;
  }
  render_type_ = type;
}

void CScene::BeginScene() {
  // Scenes do not nest; a second begin is reported and ignored, so the flag needs just one
  // EndScene.
  if (rendering_) {
    debug_print("BeginScene called while rendering.");
    return;
  }
  rendering_ = true;
  dev()->show_cursor(false);
  D3D8_CheckResult(dev()->begin_scene(), "BeginScene failed");
  D3D8_TextureManager().SetAlphaMode(0);
  // The device's stream is not known here: the next draw sets its own.
  stream_cache_ = kStreamNone;
  format_cache_ = -1;
  // No drawing type is 0, so the next SetRenderType with a real type sends its states again.
  render_type_ = 0;
}

bool CScene::EndScene() {
  if (!rendering_) {
    debug_print("EndScene called while not rendering.");
    return false;
  }
  // Cleared before the device call, so a failing end does not block the next BeginScene.
  rendering_ = false;
  if (dev()->end_scene() != gfx::OK) debug_print("EndScene failed.");
  // Leaves no texture bound on stage 0 between scenes.
  D3D8_TextureManager().Unbind(0);
  return true;
}

// First fit over the pool: takes the first buffer of the same format with enough room left, else
// adds a new one. Space is never given back singly; FreeAll drops the whole pool. The returned
// number stays valid until then, as buffers are only appended.
bool CScene::AllocVertexSpace(uint32_t format, uint32_t count, int* buffer_number,
                              uint32_t* first_vertex) {
  *buffer_number = -1;
  *first_vertex = 0;
  // A request cannot span buffers, so one that exceeds a whole buffer fails with number -1.
  if (count > kPoolVertices) return false;
  for (size_t i = 0; i < vertex_pool_.size(); ++i) {
    CD3D8VertexBuffer& b = *vertex_pool_[i];
    // `fill` never exceeds the count, so the unsigned subtraction cannot wrap. With 1000 vertices
    // and 900 used, a request for 100 fits and one for 101 does not.
    if (b.format() == format && b.count() - b.fill >= count) {
      *buffer_number = int(i);
      *first_vertex = b.fill;
      b.fill += count;
      return true;
    }
  }
  auto b = std::make_unique<CD3D8VertexBuffer>();
  D3D8_CheckResult(b->Create(false, dev(), kPoolVertices, format, gfx::fvf_stride(format)),
                   "CreateVertexBuffer");
  // The request takes the start of the new buffer, which is why the first vertex stays 0.
  b->fill = count;
  vertex_pool_.push_back(std::move(b));
  *buffer_number = int(vertex_pool_.size() - 1);
  return true;
}

// Works like AllocVertexSpace, but any buffer with room will do, as all indices share one size.
bool CScene::AllocIndexSpace(uint32_t count, int* buffer_number, uint32_t* first_index) {
  *buffer_number = -1;
  *first_index = 0;
  if (count > kPoolIndices) return false;
  for (size_t i = 0; i < index_pool_.size(); ++i) {
    CD3D8IndexBuffer& b = *index_pool_[i];
    if (b.capacity() - b.fill >= count) {
      *buffer_number = int(i);
      *first_index = b.fill;
      b.fill += count;
      return true;
    }
  }
  auto b = std::make_unique<CD3D8IndexBuffer>();
  // Two bytes per index, so the byte size is twice the index count.
  D3D8_CheckResult(b->Create(false, kPoolIndices * 2, dev(), false, kPoolIndices),
                   "CreateIndexBuffer");
  b->fill = count;
  index_pool_.push_back(std::move(b));
  *buffer_number = int(index_pool_.size() - 1);
  return true;
}

// Gives null for a number outside the pool, including the -1 of a failed allocation, which
// DrawEntry then skips.
CD3D8VertexBuffer* CScene::VertexPoolBuffer(int n) {
  return n >= 0 && size_t(n) < vertex_pool_.size() ? vertex_pool_[size_t(n)].get() : nullptr;
}

CD3D8IndexBuffer* CScene::IndexPoolBuffer(int n) {
  return n >= 0 && size_t(n) < index_pool_.size() ? index_pool_[size_t(n)].get() : nullptr;
}

void CScene::UseStream(int id, CD3D8VertexBuffer* b) {
  // Pool numbers and the kStream ids share this cache and must not overlap. It compares ids, not
  // buffers, so recreating a buffer under the same id requires clearing the cache.
  if (stream_cache_ != id) {
    dev()->set_stream_source(0, b->buffer(), b->stride());
    stream_cache_ = id;
  }
  // In Direct3D 8 a vertex format code is set through the vertex shader call. It is cached apart
  // from the stream, since different buffers can share a format.
  if (format_cache_ != int(b->format())) {
    dev()->set_vertex_shader(b->format());
    format_cache_ = int(b->format());
  }
}

void CScene::DrawEntry(int buffer_number, gfx::PrimitiveType type, uint32_t first_vertex,
                       uint32_t primitive_count, int index_buffer, uint32_t vertex_count,
                       uint32_t first_index) {
  CD3D8VertexBuffer* vb = VertexPoolBuffer(buffer_number);
  if (!vb) return;
  UseStream(buffer_number, vb);
  // A negative index buffer number means the vertices are drawn in order, without indices.
  if (index_buffer < 0) {
    dev()->draw_primitive(type, first_vertex, primitive_count);
    return;
  }
  CD3D8IndexBuffer* ib = IndexPoolBuffer(index_buffer);
  if (!ib) return;
  // `first_vertex` serves as the base added to each index, so a mesh keeps indices that count from
  // 0 wherever its vertices lie in the pool.
  dev()->set_indices(ib->buffer(), first_vertex);
  dev()->draw_indexed_primitive(type, 0, vertex_count, first_index, primitive_count);
}

void CScene::CreateResources() {
  gfx::Device* d = dev();
  auto make = [d](CD3D8VertexBuffer& b, uint32_t count, uint32_t fvf) {
    // Buffers that still exist are kept, so calling this again only fills the gaps.
    if (!b.buffer())
      D3D8_CheckResult(b.Create(true, d, count, fvf, gfx::fvf_stride(fvf)), "CreateVertexBuffer");
  };
  make(screen_list_, kScreenListVertices, kFvfScreen);
  make(screen_, kScreenVertices, kFvfScreen);
  make(shadow_, kShadowStreamVertices, kFvfShadow);
  make(triangle_list_, kTriangleListVertices, kFvfColour);
  // The write positions start over and the caches are forgotten, since a new buffer may now stand
  // behind a known id.
  screen_list_w_ = screen_w_ = shadow_w_ = triangle_list_w_ = 0;
  d3d8_shadow_create_texture();
  stream_cache_ = kStreamNone;
  format_cache_ = -1;
}

// Frees the dynamic streams and the shadow texture but leaves the pools and lights alone;
// CreateResources brings the streams back.
void CScene::ReleaseResources() {
  screen_list_.Release();
  screen_.Release();
  shadow_.Release();
  triangle_list_.Release();
  d3d8_shadow_release_texture();
  stream_cache_ = kStreamNone;
  format_cache_ = -1;
}

void CScene::Reset() {
  FreeAll();
  stream_cache_ = kStreamNone;
  format_cache_ = -1;
  render_type_ = 0;
  wrap_ = true;
  rendering_ = false;
}

void CScene::FreeAll() {
  vertex_pool_.clear();
  index_pool_.clear();
  // Switched off while the entries still exist, because the list holds the device indices; once it
  // is cleared, nothing would know which lights to disable.
  for (D3DLight& l : lights) enable_light(l, false);
  lights.clear();
  ReleaseResources();
}

CD3D8VertexBuffer* CScene::stream(int id) {
  switch (id) {
    case kStreamScreen: return &screen_;
    case kStreamShadow: return &shadow_;
    case kStreamTriangleList: return &triangle_list_;
    case kStreamScreenList: return &screen_list_;
    default: return nullptr;
  }
}

uint32_t CScene::write_position(int id) const {
  switch (id) {
    case kStreamScreen: return screen_w_;
    case kStreamShadow: return shadow_w_;
    case kStreamTriangleList: return triangle_list_w_;
    case kStreamScreenList: return screen_list_w_;
    default: return 0;
  }
}

void CScene::DrawDynamic(int id, const void* vertices, uint32_t n, gfx::PrimitiveType type,
                         uint32_t primitives) {
  CD3D8VertexBuffer* b = stream(id);
  uint32_t* w = id == kStreamScreen         ? &screen_w_
                : id == kStreamShadow       ? &shadow_w_
                : id == kStreamTriangleList ? &triangle_list_w_
                                            : &screen_list_w_;
  // A batch has to fit the stream as a whole; anything larger is dropped here, so callers with
  // long lists split them first, as draw_list does.
  if (!b || !b->buffer() || n == 0 || n > b->count()) return;
  // Appends behind the last batch, or starts over at 0 with a discard lock when the rest is too
  // short. In a stream of 300 vertices written up to 290, a batch of 30 finds only 10 free and
  // goes to 0. The discard lets the device finish earlier draws from the old contents.
  bool discard = b->count() - *w < n;
  if (discard) *w = 0;
  uint8_t* p = b->Lock(*w, n, discard);
  if (!p) return;
  std::memcpy(p, vertices, size_t(n) * b->stride());
  b->Unlock();
  UseStream(id, b);
  D3D8_CheckResult(dev()->draw_primitive(type, *w, primitives), "DrawPrims");
  *w += n;
  s.triangles += primitives;
}

// ---- Scene resources and life cycle ---------------------------------------------

void D3D8_CreateSceneResources() {
  g_scene.CreateResources();
  if (D3D8_FrameRateCounterOn()) {
    // The counters and timer restart together so that loading time does not count towards the
    // frame rate.
    d3d8_scene_reset_counters();
    d3d8_scene_start_timer();
  }
}

void d3d8_scene_after_mode_set() {
  // A mode set gives the device a viewport over the whole back buffer,
  // whose size is the window's: the environment map's motion measures on it.
  dev()->get_viewport(&s.viewport);
  // The mode set loses the device's fog and lights; both are sent again from the copies kept here,
  // the lights with their former enable state.
  if (s.fog_set) apply_fog();
  for (D3DLight& l : g_scene.lights) {
    dev()->set_light(l.index, &l.light);
    dev()->light_enable(l.index, l.enabled);
  }
  // A scene open before the mode set no longer exists on the device, and BeginScene would
  // otherwise refuse to start.
  g_scene.ClearRenderingFlag();
}

void d3d8_scene_default_projection() {
  Matrix4 m;
  default_projection(&m);
  set_projection(m);
}

void d3d8_scene_prepare_lights() { g_scene.lights.reserve(16); }

void d3d8_scene_kill() {
  // States are only set while the device can be used; a lost device skips this, but the resources
  // are still freed.
  if (gfx::Device* d = dev(); d && d->test_cooperative_level() == gfx::OK) {
    d->set_render_state(gfx::RS_RANGEFOGENABLE, 0);
    d->set_render_state(gfx::RS_FOGENABLE, 0);
  }
  s.fog_available = false;
  g_scene.FreeAll();
}

void d3d8_scene_reset_counters() {
  s.triangles = 0;
  s.frames = 0;
}

void d3d8_scene_start_timer() { s.timer_last = uint64_t(timer_ms()); }

void d3d8_scene_count_frame() { ++s.frames; }

// Brings the module back to its start state, with shadows, alpha, animation and cockpit. The
// buffers are freed before `s` is replaced, as disabling lights still goes through the device.
void d3d8_scene_reset() {
  g_scene.FreeAll();
  g_scene.Reset();
  g_scene.shadow_triangles.clear();
  s = SceneState{};
  d3d8_shadow_reset();
  d3d8_alpha_reset();
  d3d8_anim_reset();
  d3d8_free_cockpit();
}

void d3d8_scene_set_view(const Matrix4& view) {
  s.view = view;
  // A view that cannot be inverted yields the identity, so users of the inverse never read
  // undefined values.
  if (!gfx::x_matrix_inverse(&s.inverse_view, nullptr, &s.view)) s.inverse_view = identity();
  dev()->set_transform(gfx::TS_VIEW, &s.view);
}

const Matrix4& d3d8_scene_inverse_view() { return s.inverse_view; }

void d3d8_scene_count_triangles(unsigned n) { s.triangles += n; }

// ---- Primitives --------------------------------------------------------------

namespace {

// Screen vertices to the device's pre-transformed layout: z scaled into the
// depth range (in front of the far plane with the far-screen-depth flag),
// texel coordinates of a 256-texel texture to 0..1.
void draw_prims(ScreenVertex** v, int n) {
  // The upper bound also protects the fixed array below.
  if (n < 2 || uint32_t(n) > kScreenVertices) return;
  TransformedVertex out[kScreenVertices];
  for (int i = 0; i < n; ++i) {
    // A z of 500000 becomes 0.5. With the far flag a z of 500 becomes 0.9985, and the cap of 0.999
    // keeps even the furthest primitive inside the depth range.
    float z = v[i]->z * 0.000001f;
    if (s.far_screen_depth) z += 0.998f;
    out[i] = {v[i]->x,
              v[i]->y,
              std::min(z, 0.999f),
              1.0f,
              v[i]->colour,
              (v[i]->u + 0.4f) / 256.0f,
              (v[i]->v + 0.4f) / 256.0f};
  }
  g_scene.SetRenderType(3);
  // Two vertices are a line. More form a fan of n - 2 triangles, so a quad is 2 triangles around
  // its first corner.
  if (n == 2) {
    g_scene.DrawDynamic(kStreamScreen, out, 2, gfx::PT_LINELIST, 1);
  } else {
    g_scene.DrawDynamic(kStreamScreen, out, uint32_t(n), gfx::PT_TRIANGLEFAN, uint32_t(n - 2));
  }
}

// Triangle lists larger than their stream go in pieces that fit.
void draw_list(int id, const void* vertices, int triangles, size_t stride) {
  if (triangles <= 0) return;
  // Whole triangles only. In a stream of 300 vertices a piece holds 100, and 250 triangles go as
  // 100, 100 and 50.
  uint32_t per_piece = g_scene.stream(id)->count() / 3;
  const auto* p = static_cast<const uint8_t*>(vertices);
  while (triangles > 0) {
    uint32_t t = std::min(uint32_t(triangles), per_piece);
    g_scene.DrawDynamic(id, p, t * 3, gfx::PT_TRIANGLELIST, t);
    p += size_t(t) * 3 * stride;
    triangles -= int(t);
  }
}

}  // namespace

void D3D8_DrawTriangle(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c) {
  ScreenVertex* v[3] = {a, b, c};
  draw_prims(v, 3);
}

void D3D8_DrawQuad(ScreenVertex* a, ScreenVertex* b, ScreenVertex* c, ScreenVertex* d) {
  ScreenVertex* v[4] = {a, b, c, d};
  draw_prims(v, 4);
}

void D3D8_DrawLine(ScreenVertex* a, ScreenVertex* b) {
  // Lines show only their vertex colour, so a texture left from an earlier draw must not be
  // applied. The caller has to set its texture again afterwards.
  D3D8_TextureManager().Unbind(0);
  ScreenVertex* v[2] = {a, b};
  draw_prims(v, 2);
}

void D3D8_DrawTriangleList(const ColourVertex* vertices, int triangle_count, bool set_plain_type) {
  // With false the current render type stays in force, so the caller must have chosen one.
  if (set_plain_type) g_scene.SetRenderType(5);
  draw_list(kStreamTriangleList, vertices, triangle_count, sizeof(ColourVertex));
}

void D3D8_DrawScreenTriangleList(const TransformedVertex* vertices, int triangle_count,
                                 bool set_screen_type) {
  if (set_screen_type) g_scene.SetRenderType(3);
  draw_list(kStreamScreenList, vertices, triangle_count, sizeof(TransformedVertex));
}

// Only exactly 1 switches it on; any other value switches it off.
void D3D8_SetFarScreenDepth(int on) { s.far_screen_depth = on == 1; }

void D3D8_SetTexture(TextureRef ref) { D3D8_TextureManager().Bind(0, ref); }
void D3D8_ClearTextureStage(int stage) { D3D8_TextureManager().Unbind(stage); }

void D3D8_ClearScreen() {
  dev()->clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, s.clear_colour, 1.0f, 0);
}

void D3D8_SetClearColour(uint32_t argb) { s.clear_colour = argb; }

// ---- Frame buffers -----------------------------------------------------------

void D3D8_LFBWrite(int x, int y, int width, int height, const uint16_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return;
  gfx::Device* d = dev();
  gfx::Surface* image = nullptr;
  // Created in the back buffer's format because copy_rects does not convert; the conversion from
  // 16-bit A1R5G5B5 happens in the load below.
  D3D8_CheckResult(d->create_image_surface(uint32_t(width + 16), uint32_t(height + 16),
                                           D3D8_GetBackBufferFormat(), &image),
                   "D3D8_LFBWrite, CreateImageSurface");
  // The caller's picture is width x height, rows 2 x width bytes apart.
  gfx::Rect whole{0, 0, width, height};
  D3D8_CheckResult(gfx::x_load_surface_from_memory(image, &whole, pixels, gfx::FMT_A1R5G5B5,
                                                   uint32_t(width) * 2, &whole, gfx::X_FILTER_NONE),
                   "D3D8_LFBWrite, LoadSurface");
  gfx::Surface* back = nullptr;
  gfx::Result r = d->get_back_buffer(0, gfx::BACKBUFFER_TYPE_MONO, &back);
  // Released before the check, in case the check does not return.
  if (r != gfx::OK) image->release();
  D3D8_CheckResult(r, "D3D8_LFBWrite, GetBackBuffer");
  // Only the part that lands on the back buffer is copied.
  gfx::SurfaceDesc bd;
  back->get_desc(&bd);
  // Clips in 64 bits so that extreme positions cannot overflow. On a back buffer 640 wide, a
  // picture of 64 at x = -10 copies columns 10 to 64 to x = 0, and at x = 600 it copies columns 0
  // to 40.
  gfx::Rect src{std::max(0, -x), std::max(0, -y),
                int32_t(std::min<int64_t>(width, int64_t(bd.width) - x)),
                int32_t(std::min<int64_t>(height, int64_t(bd.height) - y))};
  gfx::Point at{std::max(0, x), std::max(0, y)};
  r = gfx::OK;
  // A picture wholly outside leaves an empty rectangle and is skipped without an error.
  if (src.left < src.right && src.top < src.bottom) r = d->copy_rects(image, &src, 1, back, &at);
  back->release();
  image->release();
  D3D8_CheckResult(r, "D3D8_LFBWrite, CopyRects");
}

// `rgb` must hold width x height x 3 bytes of the configured size, top row first.
void LFBRead(char* rgb) {
  gfx::Device* d = dev();
  gfx::DisplayMode mode;
  D3D8_CheckResult(d->get_display_mode(&mode), "LFBRead, GetDisplayMode:");
  gfx::Surface* image = nullptr;
  // The front buffer is delivered as A8R8G8B8 in the size of the display mode, whatever the mode's
  // own format, so the surface has to match that.
  D3D8_CheckResult(d->create_image_surface(mode.width, mode.height, gfx::FMT_A8R8G8B8, &image),
                   "LFBRead, CreateImageSurface:");
  gfx::Result r = d->get_front_buffer(image);
  if (r != gfx::OK) image->release();
  D3D8_CheckResult(r, "LFBRead, GetFrontBuffer");
  gfx::LockedRect lr;
  r = image->lock_rect(&lr, nullptr, gfx::LOCK_READONLY);
  if (r != gfx::OK) image->release();
  D3D8_CheckResult(r, "LFBRead, LockRect");
  // The caller's buffer holds the display size of "render.str"; pixels
  // outside the real surface read as black.
  int w, h;
  display_size(&w, &h);
  char* out = rgb;
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx, out += 3) {
      if (uint32_t(xx) >= mode.width || uint32_t(yy) >= mode.height) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      const uint8_t* p =
          static_cast<const uint8_t*>(lr.bits) + size_t(yy) * lr.pitch + size_t(xx) * 4;
      // In memory a pixel lies as blue, green, red, alpha; the caller gets red, green, blue.
      out[0] = char(p[2]);
      out[1] = char(p[1]);
      out[2] = char(p[0]);
    }
  }
  image->unlock_rect();
  image->release();
}

// ---- Matrices and viewport ---------------------------------------------------

void D3D8_SetProjectionMatrix(const Matrix4* m) {
  Matrix4 p;
  if (m) {
    p = *m;
  } else {
    default_projection(&p);
  }
  set_projection(p);
}

void D3D8_SetFarPlane(float far_plane) {
  // 0 stands for the default distance.
  if (far_plane == 0.0f) far_plane = 10000.0f;
  float cot = 1.0f / std::tan(s.fov / 2.0f);
  Matrix4 p{};
  p.m[0][0] = cot / default_aspect();
  p.m[1][1] = cot;
  // The usual left-handed perspective with the near plane at 1: a depth of 1 maps to 0 and the far
  // distance to 1. Field of view and aspect match the default projection.
  p.m[2][2] = far_plane / (far_plane - 1.0f);
  p.m[2][3] = 1.0f;
  p.m[3][2] = -far_plane / (far_plane - 1.0f);
  set_projection(p);
}

// Squeezes the default picture into a rectangle given in screen pixels, by scaling and moving the
// projected result.
void D3D8_SetProjectionRect(float left, float top, float right, float bottom) {
  int w, h;
  display_size(&w, &h);
  int hw = w / 2, hh = h / 2;
  Matrix4 scale, translate, m, base, out;
  // On a 640 by 480 display the rectangle 320, 0, 640, 240 gives a scale of 0.5 each way and a
  // shift of 0.5 right and 0.5 up. The vertical shift is negated because screen y grows downwards.
  gfx::x_matrix_scaling(&scale, (right - left) / float(w), (bottom - top) / float(h), 1.0f);
  gfx::x_matrix_translation(&translate, (left + (right - left) / 2.0f - float(hw)) / float(hw),
                            -((top + (bottom - top) / 2.0f - float(hh)) / float(hh)), 0.0f);
  gfx::x_matrix_multiply(&m, &scale, &translate);
  default_projection(&base);
  gfx::x_matrix_multiply(&out, &base, &m);
  // Sent to the device only: `s.projection` keeps the former matrix, so D3D8_GetProjection does
  // not show it and the next set_projection replaces it.
  dev()->set_transform(gfx::TS_PROJECTION, &out);
}

void D3D8_SetViewLookAt(const Vector3* eye, const Vector3* target, const Vector3* up) {
  // A null eye means the identity view; `target` and `up` are then not used.
  if (eye) {
    gfx::x_matrix_look_at_lh(&s.view, eye, target, up);
  } else {
    s.view = identity();
  }
  if (!gfx::x_matrix_inverse(&s.inverse_view, nullptr, &s.view)) s.inverse_view = identity();
  dev()->set_transform(gfx::TS_VIEW, &s.view);
}

void D3D8_SetWorldMatrix(const Matrix4* m) {
  s.world = m ? *m : identity();
  dev()->set_transform(gfx::TS_WORLD, &s.world);
}

void D3D8_GetViewProjectionMatrix(Matrix4* out) {
  // Row vectors are multiplied from the left, so the first transform stands first: view, then
  // projection.
  gfx::x_matrix_multiply(out, &s.view, &s.projection);
}

void D3D8_GetWorldViewProjection(Matrix4* out) {
  Matrix4 wv;
  gfx::x_matrix_multiply(&wv, &s.world, &s.view);
  gfx::x_matrix_multiply(out, &wv, &s.projection);
}

// Sets view and projection for a rear mirror. D3D8_RestoreProjection must follow before the next
// mirror, since a second call would save the mirror's own projection. The view is not saved; the
// caller sets it anew.
void D3D8_SetMirrorView(const Vector3* eye, const Vector3* target, const Vector3* up) {
  Matrix4 look, reflect;
  gfx::x_matrix_look_at_lh(&look, eye, target, up);
  // The plane x = 0 in camera space: reflecting after the look-at swaps left and right, which also
  // reverses the winding of triangles.
  gfx::Plane plane{1, 0, 0, 0};
  gfx::x_matrix_reflect(&reflect, &plane);
  gfx::x_matrix_multiply(&s.view, &look, &reflect);
  if (!gfx::x_matrix_inverse(&s.inverse_view, nullptr, &s.view)) s.inverse_view = identity();
  dev()->set_transform(gfx::TS_VIEW, &s.view);
  s.saved_projection = s.projection;
  Matrix4 p;
  // The fixed aspect of 3 suits a wide, low picture, in place of the display's aspect.
  gfx::x_matrix_perspective_fov_lh(&p, s.fov, 3.0f, 1.0f, 10000.0f);
  set_projection(p);
}

void D3D8_RestoreProjection() { set_projection(s.saved_projection); }

void D3D8_SetViewport(int left, int top, int right, int bottom) {
  // Edges are turned into an origin and a size, so right and bottom are exclusive.
  gfx::Viewport v{uint32_t(left),         uint32_t(top), uint32_t(right - left),
                  uint32_t(bottom - top), 0.0f,          1.0f};
  D3D8_CheckResult(dev()->set_viewport(&v), "SetViewport");
  // Kept for the environment map, which measures a car's movement in pixels of this viewport.
  s.viewport = v;
}

const Matrix4& D3D8_GetProjection() { return s.projection; }
const Matrix4& D3D8_GetView() { return s.view; }
const Matrix4& D3D8_GetWorld() { return s.world; }
float D3D8_GetFieldOfView() { return s.fov; }
// Only stores the angle; it shows once a projection is next built.
void D3D8_SetFieldOfView(float radians) { s.fov = radians; }

// ---- Lights ------------------------------------------------------------------

void D3D8_ClearLights() {
  for (D3DLight& l : g_scene.lights) enable_light(l, false);
  g_scene.lights.clear();
}

// Keeps the list, so D3D8_SelectLights can enable the lights again, while D3D8_ClearLights forgets
// them.
void D3D8_DisableLights() {
  for (D3DLight& l : g_scene.lights) enable_light(l, false);
  // Set behind the back of SetRenderType, whose cached type is left unchanged.
  dev()->set_render_state(gfx::RS_LIGHTING, 0);
}

void D3D8_SetMainLight(Vector3* position, float r, float g, float b, int, float range, int) {
  D3DLight entry;
  entry.light = point_light(position, r, g, b, range);
  entry.index = 0;
  // The main light always takes entry 0: it starts an empty list or replaces the first entry, and
  // the other lights stay. The two unnamed arguments are ignored.
  if (g_scene.lights.empty()) {
    g_scene.lights.push_back(entry);
  } else {
    // The device keeps light 0's enable state through SetLight; so does the entry.
    entry.enabled = g_scene.lights[0].enabled;
    g_scene.lights[0] = entry;
  }
  dev()->set_light(0, &entry.light);
}

void D3D8_AddLight(const Vector3* position, const Vector3* colour, float range) {
  D3DLight entry;
  entry.light = point_light(position, colour->x, colour->y, colour->z, range);
  // The place in the list is also the device's light number. This holds because entries are only
  // appended, and removed only all together.
  entry.index = uint32_t(g_scene.lights.size());
  g_scene.lights.push_back(entry);
  dev()->set_light(entry.index, &entry.light);
}

void D3D8_AppendLight(const plat::gfx::Light& light, float spot_cutoff) {
  D3DLight entry;
  entry.light = light;
  entry.spot_cutoff = spot_cutoff;
  entry.index = uint32_t(g_scene.lights.size());
  g_scene.lights.push_back(entry);
  // Lights may be added before the device exists; d3d8_scene_after_mode_set sends them then.
  if (dev()) dev()->set_light(entry.index, &entry.light);
}

void D3D8_SetLightPosition(int index, const Vector3* position) {
  // An unknown index is ignored.
  if (index < 0 || size_t(index) >= g_scene.lights.size()) return;
  D3DLight& l = g_scene.lights[size_t(index)];
  l.light.position = *position;
  dev()->set_light(l.index, &l.light);
}

int D3D8_GetLightCount() { return int(g_scene.lights.size()); }

// Enables the lights that reach the point, up to the device's limit in list order, and disables
// the rest. Along the way it works out where the car's shadow light stands. Call it before drawing
// each object, as the enable states stay until the next call.
int D3D8_SelectLights(int car, float x, float y, float z) {
  ++s.stats[D3D8_STAT_OBJECTS_LIT];
  // The shadow light starts 100 units above the object; spot lights that hit it pull it towards
  // themselves, one after the other.
  Vector3 p{x, y + 100.0f, z};
  float best = FLT_MAX;
  D3DLight* nearest = nullptr;
  int enabled = 0, max_lights = D3D8_GetMaxLights();
  for (D3DLight& l : g_scene.lights) {
    const gfx::Light& L = l.light;
    Vector3 d{x - L.position.x, y - L.position.y, z - L.position.z};
    float q = d.x * d.x + d.y * d.y + d.z * d.z;
    // Compares squares to save a root, with 20 units of margin for the object's size: a range of
    // 500 still lights an object 510 away.
    bool in_range = !((L.range + 20.0f) * (L.range + 20.0f) < q);
    if (in_range) {
      float len = std::sqrt(q);
      // From here on `d` is the direction from the light to the object; a zero length is left
      // alone to avoid dividing by it.
      if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
      if (L.type == gfx::LIGHT_SPOT) {
        float c = L.direction.x * d.x + L.direction.y * d.y + L.direction.z * d.z;
        // `spot_cutoff` is a cosine, so a smaller value lies further off the axis and outside the
        // cone.
        if (c < l.spot_cutoff) {
          in_range = false;
        } else {
          // The pull grows towards the light and towards the axis and reaches a half at most. On
          // the axis at half the range it is (1 - 0.25) * 1 * 0.5 = 0.375, so with a shadow factor
          // of 1 the point moves 37.5 percent of the way.
          float w = (1.0f - q / (L.range * L.range)) *
                    ((c - l.spot_cutoff) / (1.0f - l.spot_cutoff)) * 0.5f;
          float k = s.shadow_factor * w;
          p.x += (L.position.x - p.x) * k;
          p.y += (L.position.y - p.y) * k;
          p.z += (L.position.z - p.z) * k;
        }
      }
    }
    if (in_range && q < best) {
      best = q;
      nearest = &l;
    }
    if (enabled < max_lights && in_range) {
      enable_light(l, true);
      ++enabled;
    } else {
      enable_light(l, false);
    }
  }
  // The limit is used up in list order, so the nearest light may have been passed over; it is
  // switched on here in any case.
  if (enabled > 0 && nearest) enable_light(*nearest, true);
  // Objects that are not cars pass a negative number and store nothing.
  if (car >= 0 && size_t(car) < s.shadow_points.size()) s.shadow_points[size_t(car)] = p;
  return 1;
}

// Has to run before the per-car functions, which skip numbers beyond this count. Earlier points
// and offsets are cleared.
void D3D8_SetCarCount(int n) {
  size_t count = n > 0 ? size_t(n) : 0;
  s.shadow_points.assign(count, Vector3{0, 0, 0});
  s.env_offsets.assign(count, {0.0f, 0.0f});
}

// Null for an unknown car. The pointer is good until the next D3D8_SetCarCount.
const Vector3* D3D8_GetShadowLightPoint(int car) {
  return car >= 0 && size_t(car) < s.shadow_points.size() ? &s.shadow_points[size_t(car)] : nullptr;
}

void D3D8_SetShadowFactor(float k) { s.shadow_factor = k; }
float D3D8_GetShadowFactor() { return s.shadow_factor; }

// ---- Fog, ambient, material --------------------------------------------------

void D3D8_SetFog(uint32_t colour, float start, float end) {
  s.fog_colour = colour;
  s.fog_start = start;
  s.fog_end = end;
  // Remembered so that a mode set can apply the same fog again.
  s.fog_set = true;
  apply_fog();
}

bool D3D8_FogAvailable() { return s.fog_available; }

void D3D8_SetAmbient(uint32_t colour) {
  s.ambient = colour;
  dev()->set_render_state(gfx::RS_AMBIENT, colour);
}

uint32_t D3D8_GetAmbient() { return s.ambient; }

void D3D8_SetSpecularMaterial(const SpecularMaterial* m) {
  gfx::Material mat{};
  mat.diffuse = mat.ambient = {1, 1, 1, 1};
  // With specular off the highlight is black, whatever the caller passes. Otherwise null picks a
  // mild grey highlight of 0.3 with power 50.
  if (!D3D8_SpecularOn()) {
    mat.specular = {0, 0, 0, 0};
    mat.power = 0.0f;
  } else if (m) {
    mat.specular = {m->red, m->green, m->blue, m->alpha};
    mat.power = m->power;
  } else {
    mat.specular = {0.3f, 0.3f, 0.3f, 0.3f};
    mat.power = 50.0f;
  }
  dev()->set_material(&mat);
}

// Calls must come in pairs: switching on saves the manager's modulate flag and switching off
// restores it. A second switch on without an off would save the forced value instead.
void D3D8_SetDiffuseAlphaMode(bool on) {
  static bool saved_modulate = false;
  CTextureManager& tm = D3D8_TextureManager();
  if (on) {
    // The colour comes from the vertices alone, with no share of the texture's colour.
    dev()->set_texture_stage_state(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    dev()->set_texture_stage_state(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
    saved_modulate = tm.modulate_alpha();
    tm.SetModulateAlpha(true);
    tm.SetAlphaMode(2);
  } else {
    tm.SetAlphaMode(0);
    tm.SetModulateAlpha(saved_modulate);
    tm.Unbind(0);
  }
  // The stage states were changed directly, so the cached type no longer describes the device.
  g_scene.ForgetRenderType();
}

// ---- Environment map ---------------------------------------------------------

void D3D8_InitEnvironmentMap() {
  if (!D3D8_EnvironmentMappingOn()) return;
  const D3D8Neighbours& n = D3D8_GetNeighbours();
  D3D8Settings* game = d3d8_game_store();
  std::string track = game ? game->get_string("", "track data source", "") : std::string();
  bool track_map = false;
  char path[512];
  // Any one of the four mipmap files proves that the track has its own map; the search stops at
  // the first hit. The name registered below carries no level suffix.
  for (unsigned level = 1; level <= 4 && !track_map; ++level) {
    std::snprintf(path, sizeof path, "%stracks\\%s\\textures\\%s_m_%u.tex", data_dir, track.c_str(),
                  "carenvmap", level);
    track_map = n.file_exists(path);
  }
  if (track_map) {
    std::snprintf(path, sizeof path, "%stracks\\%s\\textures\\%s.tex", data_dir, track.c_str(),
                  "carenvmap");
  } else {
    std::snprintf(path, sizeof path, "%sqsii\\%s.tex", data_dir, "defaultenvmap");
  }
  s.env_texture = n.register_texture(path);
  gfx::Device* d = dev();
  d->set_texture_stage_state(1, gfx::TSS_MINFILTER, gfx::TEXF_LINEAR);
  d->set_texture_stage_state(1, gfx::TSS_MAGFILTER, gfx::TEXF_LINEAR);
  // Ends the texture stages after the reflection on stage 1.
  d->set_texture_stage_state(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
  s.env_matrix = gfx::Matrix{};
  // Maps a reflection vector from -1..1 to texture coordinates 0..1. y is flipped as texture rows
  // run downwards: y = 1 gives 0, the top row.
  s.env_matrix.m[0][0] = 0.5f;
  s.env_matrix.m[1][1] = -0.5f;
  s.env_matrix.m[2][2] = 1.0f;
  s.env_matrix.m[3][0] = 0.5f;
  s.env_matrix.m[3][1] = 0.5f;
  s.env_matrix.m[3][3] = 1.0f;
}

void D3D8_EnableEnvironmentMap(TextureRef ref) {
  s.env_on = true;
  s.env_texture = ref;
}

void D3D8_SetEnvironmentMapTexture(TextureRef ref) { s.env_texture = ref; }

// Brackets the drawing of a reflecting car: once with `on` before it and once without after it.
// `world` and `previous` are read only with `on`. Returns 0 when no environment map is enabled.
int D3D8_SetEnvironmentMapPass(bool on, const Matrix4* world, const Vector3* previous, int car) {
  if (!s.env_on) return 0;
  gfx::Device* d = dev();
  // Stage 1 is fully switched off again, since later draws would otherwise add the reflection too.
  if (!on) {
    d->set_render_state(gfx::RS_NORMALIZENORMALS, 0);
    d->set_texture_stage_state(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    d->set_texture_stage_state(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    d->set_texture_stage_state(1, gfx::TSS_TEXTURETRANSFORMFLAGS, 0);
    d->set_texture_stage_state(1, gfx::TSS_TEXCOORDINDEX, 0);
    d->set_texture(1, nullptr);
    return 1;
  }
  D3D8_TextureManager().BindSlot(1, s.env_texture);
  d->set_render_state(gfx::RS_NORMALIZENORMALS, 1);
  // The reflection is added to the result of stage 0, so it can only brighten the car.
  d->set_texture_stage_state(1, gfx::TSS_COLOROP, gfx::TOP_ADD);
  d->set_texture_stage_state(1, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
  d->set_texture_stage_state(1, gfx::TSS_COLORARG2, gfx::TA_CURRENT);
  gfx::Vector3f pos{world->m[3][0], world->m[3][1], world->m[3][2]}, now, before;
  gfx::Matrix id;
  gfx::x_matrix_identity(&id);
  // Both points are already in world space, hence the identity as world matrix. The same view and
  // projection serve both, so only the car's own movement counts and not the camera's.
  gfx::x_vec3_project(&now, &pos, &s.viewport, &s.projection, &s.view, &id);
  gfx::x_vec3_project(&before, previous, &s.viewport, &s.projection, &s.view, &id);
  float ou = 0.0f, ov = 0.0f;
  if (car >= 0 && size_t(car) < s.env_offsets.size()) {
    auto& o = s.env_offsets[size_t(car)];
    // Adds up over the frames, so the reflection slides along as the car moves: 200 pixels shift
    // it by 0.02 of the texture.
    o.first += (now.x - before.x) * 0.0001f;
    o.second += (now.y - before.y) * 0.0001f;
    ou = o.first;
    ov = o.second;
  }
  s.env_matrix.m[3][0] = 0.5f + ou;
  s.env_matrix.m[3][1] = 0.5f + ov;
  d->set_transform(gfx::TS_TEXTURE1, &s.env_matrix);
  d->set_texture_stage_state(1, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
  // The device derives the coordinates from the camera-space reflection vector, and the matrix
  // above then turns them into texture coordinates.
  d->set_texture_stage_state(1, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  return 1;
}

// ---- Statistics --------------------------------------------------------------

void D3D8_CountMesh(unsigned triangles) {
  ++s.stats[D3D8_STAT_MESHES];
  s.stats[D3D8_STAT_MESH_TRIANGLES] += triangles;
}

void D3D8_AddStat(D3D8Stat which, unsigned n) { s.stats[which] += n; }
unsigned D3D8_GetStat(D3D8Stat which) { return s.stats[which]; }
unsigned D3D8_GetTriangleCount() { return s.triangles; }
unsigned D3D8_GetFrameCount() { return s.frames; }

void D3D8_DrawFrameStats() {
  double now = timer_ms();
  // The first call only takes starting values, so triangles and frames counted earlier do not
  // distort the first figures.
  if (!s.stats_started) {
    s.stats_started = true;
    s.last_triangles = s.triangles;
    s.last_frames = s.frames;
    s.timer_last = uint64_t(now);
  }
  double elapsed = now - double(s.timer_last);
  s.timer_last = uint64_t(now);
  s.sum_ms += elapsed;
  s.sum_frames += s.frames - s.last_frames;
  s.sum_triangles += s.triangles - s.last_triangles;
  s.last_frames = s.frames;
  s.last_triangles = s.triangles;
  // Figures are renewed after more than half a second, which keeps them readable. 30 frames with
  // 600000 triangles in 600 ms give 50 frames per second, 1.0 million triangles per second and
  // 20000 per frame.
  if (s.sum_ms > 500.0) {
    s.fps = float(s.sum_frames / s.sum_ms * 1000.0);
    s.mtris = float(s.sum_triangles / s.sum_ms * 0.001);
    s.tris_per_frame = s.sum_frames ? float(s.sum_triangles) / float(s.sum_frames) : 0.0f;
    s.sum_ms = 0.0;
    s.sum_frames = s.sum_triangles = 0;
  }
  if (d3d8_game_int("", "fps display", 0)) {
    const D3D8Neighbours& n = D3D8_GetNeighbours();
    int w, h;
    display_size(&w, &h);
    uint32_t lod[3];
    n.lod_counters(lod);
    auto filter_char = [](uint32_t f) {
      return f == gfx::TEXF_POINT         ? 'p'
             : f == gfx::TEXF_LINEAR      ? 'l'
             : f == gfx::TEXF_ANISOTROPIC ? 'a'
                                          : 'o';
    };
    uint32_t fmin = 0, fmag = 0, fmip = 0;
    // Asks the device itself, so the display shows the filters in use and not the option.
    dev()->get_texture_stage_state(0, gfx::TSS_MINFILTER, &fmin);
    dev()->get_texture_stage_state(0, gfx::TSS_MAGFILTER, &fmag);
    dev()->get_texture_stage_state(0, gfx::TSS_MIPFILTER, &fmip);
    unsigned meshes = s.stats[D3D8_STAT_MESHES];
    // Eight lines, matching the drawing loop below; snprintf cuts each to its 128 bytes.
    char lines[8][128];
    std::snprintf(lines[0], 128, "fps %4.1f", double(s.fps));
    std::snprintf(lines[1], 128, "MTris/s %2.3f", double(s.mtris));
    std::snprintf(lines[2], 128, "Tris/frame %5.0f", double(s.tris_per_frame));
    std::snprintf(lines[3], 128, "shadows %u/%u/%u", s.stats[D3D8_STAT_RENDERED_SHADOWS],
                  s.stats[D3D8_STAT_TRACED_SHADOWS], s.stats[D3D8_STAT_STATIC_SHADOWS]);
    std::snprintf(lines[4], 128, "cars %u - LOD %u/%u/%u", s.stats[D3D8_STAT_OBJECTS_LIT], lod[0],
                  lod[1], lod[2]);
    std::snprintf(lines[5], 128, "meshes/frame, %u av.polys %u", meshes,
                  meshes ? s.stats[D3D8_STAT_MESH_TRIANGLES] / meshes : 0u);
    std::snprintf(lines[6], 128, "particles %u", s.stats[D3D8_STAT_PARTICLES]);
    std::snprintf(lines[7], 128, "Filtering: min mag mip = %c %c %c", filter_char(fmin),
                  filter_char(fmag), filter_char(fmip));
    // The block sits around the middle of the screen: at a height of 480 the lines start at 190
    // and end at 330.
    for (int i = 0; i < 8; ++i)
      n.draw_text(lines[i], 20.0f, float(h / 2 - 50 + 20 * i), 16.0f, 0.0f,
                  i == 7 ? 0xFFFFFFFFu : 0x00FFFFFFu);
  }
  // Cleared even when the display is off, so the counts cover one frame as long as this runs once
  // per frame.
  for (unsigned& c : s.stats) c = 0;
}
