// Car shadows (see d3d8_shadow.h): the shadow mode, the shadow mesh, the
// shadow texture in its three kinds and the projection onto the receiving
// triangles through the shadow stream.
#include "QS2DriverDirect3D8/d3d8_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/gfx_x.h"

namespace gfx = plat::gfx;

namespace {

constexpr int kMaskSide = 16;
// A rendered silhouette's tile, and the atlas of kShadowSilhouettes tiles
// that holds a frame's silhouettes.
constexpr int kRenderedSide = 128;
constexpr int kAtlasTiles = 4;  // a side
constexpr int kAtlasSide = kRenderedSide * kAtlasTiles;
static_assert(kAtlasTiles * kAtlasTiles == kShadowSilhouettes);
constexpr uint8_t kMaskClear = 255;
constexpr uint8_t kMaskBlocked = 170;
// Grey of the rendered silhouette (two thirds of white).
constexpr uint32_t kSilhouetteGrey = 0xAAAAAA;
// Light points farther than this from the car are replaced by one above it.
constexpr float kFarLight = 900.0f;
// Depth bias by the projection when the device has no z-bias: near 1,
// far 10000, 40 units of bias at a depth range of 1020000.
constexpr float kProjectionBias =
    float(1.0 + (1.0 * 10000.0 * -40.0) / ((1.0 + 10000.0) * 1020000.0));

// A silhouette shadow waits for the end of the cars: every car's silhouette
// is then drawn into its tile of one atlas, and the projections follow in
// one draw. A draw costs a software rasteriser far more than the few
// hundred corners of a car's receivers.
struct PendingShadow {
  Vector3 light, car;
  float fov = 0.0f;
  std::vector<PoolList*> lists;
  std::vector<Matrix4> matrices;   // one per list
  Matrix4 view{}, to_texture{};    // to_texture: world to the shadow's texture
  std::vector<Vector3> receivers;  // three a triangle
};

struct ShadowState {
  int mode = 0;
  float radius = 20.0f;
  uint8_t mask[kMaskSide * kMaskSide];
  Matrix4 texture_matrix{};
  PendingShadow pending[kShadowSilhouettes];
  int pending_count = 0;
  ShadowState() { std::fill(std::begin(mask), std::end(mask), kMaskClear); }
};
ShadowState g;
// The silhouettes' texture, a tile per waiting shadow, made when first
// needed and released with the scene's device resources.
CTexture g_atlas;

gfx::Device* dev() { return D3D8_GetDevice(); }
gfx::Matrix* gm(Matrix4* m) { return reinterpret_cast<gfx::Matrix*>(m); }
const gfx::Matrix* gm(const Matrix4* m) { return reinterpret_cast<const gfx::Matrix*>(m); }
const gfx::Vector3f* gv(const Vector3* v) { return reinterpret_cast<const gfx::Vector3f*>(v); }

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 scale(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
Vector3 normalised(const Vector3& a) {
  const float l = length(a);
  return l > 0.0f ? scale(a, 1.0f / l) : Vector3{0, 0, 0};
}
Vector3 transform(const Vector3& p, const Matrix4& m) {
  gfx::Vector3f out;
  gfx::x_vec3_transform_coord(&out, gv(&p), gm(&m));
  return {out.x, out.y, out.z};
}

Matrix4 identity() {
  Matrix4 m;
  gfx::x_matrix_identity(gm(&m));
  return m;
}

ShadowTriangle make_triangle(const Vector3& a, const Vector3& b, const Vector3& c) {
  ShadowTriangle t;
  t.a = a;
  t.b = b;
  t.c = c;
  t.n = normalised(cross(sub(b, a), sub(c, a)));
  t.e[0] = cross(sub(a, c), t.n);
  t.e[1] = cross(sub(b, a), t.n);
  t.e[2] = cross(sub(c, b), t.n);
  t.d[0] = -dot(t.e[0], a);
  t.d[1] = -dot(t.e[1], b);
  t.d[2] = -dot(t.e[2], c);
  t.plane = -dot(t.n, a);
  return t;
}

bool ray_blocked(const ShadowTriangle& t, const Vector3& from, const Vector3& ray) {
  const float dn = dot(ray, t.n);
  if (std::fabs(dn) < 0.001f) return false;
  const float along = -(dot(from, t.n) + t.plane) / dn;
  const Vector3 h = add(from, scale(ray, along));
  for (int i = 0; i < 3; ++i)
    if (dot(t.e[i], h) + t.d[i] > 0.0f) return false;
  return true;
}

// A receiving triangle must face the light and reach below the car and
// beyond it along the light.
bool receives(const Vector3* tri, const Vector3& dir, const Vector3& car) {
  const Vector3 n = normalised(cross(sub(tri[1], tri[0]), sub(tri[2], tri[0])));
  if (dot(n, dir) > -0.001f) return false;
  bool below = false, beyond = false;
  const float car_along = dot(dir, car);
  for (int k = 0; k < 3; ++k) {
    if (tri[k].y < car.y) below = true;
    if (dot(dir, tri[k]) - car_along > 0.0f) beyond = true;
  }
  return below && beyond;
}

// Half the side of the square the shadow texture covers in the light's view
// (the texture matrix maps -12.8..12.8 to 0..1).
constexpr float kFootprintHalfSide = 12.8f;

// A rectangle of the light's view x and y.
struct Footprint {
  float lo[2] = {-kFootprintHalfSide, -kFootprintHalfSide};
  float hi[2] = {kFootprintHalfSide, kFootprintHalfSide};
};

// Appends to `out` the part of the triangle whose light-view x and y lie
// inside the footprint, as a fan of triangles (three positions each, the
// triangle's winding kept). Outside it the texture is white and the pass
// changes nothing, so what is left off costs fill and draws nothing. A
// triangle wholly inside is appended as it stands.
void clip_to_footprint(const Vector3* tri, const Matrix4& light_view, const Footprint& rect,
                       std::vector<Vector3>* out) {
  Vector3 poly[2][7];
  int count = 3;
  for (int k = 0; k < 3; ++k) poly[0][k] = tri[k];
  int from = 0;
  for (int plane = 0; plane < 4 && count > 0; ++plane) {
    const int axis = plane / 2;  // light-view x, then y
    const float sign = plane % 2 ? -1.0f : 1.0f;
    auto inside = [&](const Vector3& p) {
      const float along = p.x * light_view.m[0][axis] + p.y * light_view.m[1][axis] +
                          p.z * light_view.m[2][axis] + light_view.m[3][axis];
      return sign > 0.0f ? rect.hi[axis] - along : along - rect.lo[axis];
    };
    float d[7];
    bool all_in = true;
    for (int k = 0; k < count; ++k) {
      d[k] = inside(poly[from][k]);
      if (d[k] < 0.0f) all_in = false;
    }
    if (all_in) continue;
    const int to = 1 - from;
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      const int next = (k + 1) % count;
      const Vector3& a = poly[from][k];
      const Vector3& b = poly[from][next];
      if (d[k] >= 0.0f) poly[to][kept++] = a;
      if ((d[k] >= 0.0f) != (d[next] >= 0.0f)) {
        const float t = d[k] / (d[k] - d[next]);
        poly[to][kept++] = add(a, scale(sub(b, a), t));
      }
    }
    count = kept;
    from = to;
  }
  for (int k = 1; k + 1 < count; ++k) {
    out->push_back(poly[from][0]);
    out->push_back(poly[from][k]);
    out->push_back(poly[from][k + 1]);
  }
}

// Calls `f` with each object of a car part's list that has a mesh: every
// one of them is part of the silhouette, whichever level of detail it is.
template <class F>
void for_each_mesh(const PoolList* list, F&& f) {
  if (!list) return;
  for (PoolListNode* n = list->head.next; n && n->next; n = n->next) {
    const auto* object = static_cast<const EngineObject*>(n->data);
    if (object && object->mesh) f(*object);
  }
}

// The part of the footprint a rendered silhouette can darken: the boxes of
// the car's objects (their face vertices) seen from the light through the silhouette's projection,
// widened by two texels for the filter. The whole footprint when a box
// reaches behind the projection's near plane.
Footprint silhouette_footprint(const Matrix4& light_view, float fov, PoolList* const* lists,
                               int list_count, const Matrix4* matrices) {
  const Footprint whole;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  const float cot = 1.0f / std::tan(fov / 2.0f);
  bool any = false;
  bool behind = false;
  for (int i = 0; i < list_count && !behind; ++i) {
    const Matrix4 world = matrices ? matrices[i] : identity();
    for_each_mesh(lists[i], [&](const EngineObject& object) {
      const float* a = object.box_min;
      const float* b = object.box_max;
      for (int k = 0; k < 8; ++k) {
        const Vector3 corner{k & 1 ? b[0] : a[0], k & 2 ? b[1] : a[1], k & 4 ? b[2] : a[2]};
        const Vector3 v = transform(transform(corner, world), light_view);
        if (v.z < 1.0f) behind = true;
        if (behind) return;
        const float ndc[2] = {v.x * cot / v.z, v.y * cot / v.z};
        for (int axis = 0; axis < 2; ++axis) {
          lo[axis] = std::min(lo[axis], ndc[axis]);
          hi[axis] = std::max(hi[axis], ndc[axis]);
        }
        any = true;
      }
    });
  }
  if (behind || !any) return whole;
  // The silhouette fills the tile's inner kRenderedSide - 2 texels; the
  // texture matrix spreads the footprint over the whole tile.
  constexpr float kInner = float(kRenderedSide - 2) / float(kRenderedSide);
  constexpr float kMargin = 2.0f * 2.0f / float(kRenderedSide);
  Footprint out;
  for (int axis = 0; axis < 2; ++axis) {
    out.lo[axis] = std::max(-1.0f, (lo[axis] * kInner - kMargin)) * kFootprintHalfSide;
    out.hi[axis] = std::min(1.0f, (hi[axis] * kInner + kMargin)) * kFootprintHalfSide;
    if (out.lo[axis] >= out.hi[axis]) return whole;
  }
  return out;
}

// The slot's device texture, a 16 x 16 texture for the traced mask. Null
// when there is no slot yet (before the scene's textures are loaded).
CTexture* shadow_texture() {
  CTextureManager& tm = D3D8_TextureManager();
  const TextureRef slot = D3D8_GetShadowTextureSlot();
  CTexture* t = slot >= 0 ? tm.GetTexture(slot) : nullptr;
  if (!t || !dev()) return nullptr;
  if (!t->texture || t->width != kMaskSide)
    tm.CreateDynamicTexture(slot, kMaskSide, kMaskSide, false);
  return t->texture ? t : nullptr;
}

void trace_mask(const Vector3& light, const Vector3& car, const Matrix4& car_matrix, float fov) {
  Matrix4 inverse;
  if (!gfx::x_matrix_inverse(gm(&inverse), nullptr, gm(&car_matrix))) return;
  const Vector3 lc = transform(light, inverse);
  const Vector3 cc = transform(car, inverse);
  const Vector3 uc = sub(transform(add(light, Vector3{0, 1, 0}), inverse), lc);
  const Vector3 d = normalised(sub(cc, lc));
  const Vector3 r = normalised(cross(uc, d));
  const Vector3 u = normalised(cross(d, r));
  const float s = std::tan(fov / 2.0f) * 1.0625f;
  const Vector3 rs = scale(r, s), us = scale(u, s);
  const Vector3 corner = sub(add(d, us), rs);
  const Vector3 right = scale(rs, 1.0f / 8.0f);
  const Vector3 down = scale(us, -1.0f / 8.0f);

  const std::vector<ShadowTriangle>& tris = D3D8_Scene().shadow_triangles;
  size_t first = 0;  // the triangle that blocked the previous ray
  uint8_t* m = g.mask;
  for (int y = 1; y < kMaskSide - 1; ++y) {
    for (int x = 1; x < kMaskSide - 1; ++x) {
      const Vector3 ray = add(corner, add(scale(down, float(y)), scale(right, float(x - 1))));
      bool blocked = !tris.empty() && ray_blocked(tris[first], lc, ray);
      for (size_t i = 0; i < tris.size() && !blocked; ++i) {
        if (i != first && ray_blocked(tris[i], lc, ray)) {
          blocked = true;
          first = i;
        }
      }
      m[y * kMaskSide + x] = blocked ? kMaskBlocked : kMaskClear;
    }
  }
  for (int y = 1; y < kMaskSide - 2; ++y)
    for (int x = 1; x < kMaskSide - 1; ++x)
      m[y * kMaskSide + x] = uint8_t((m[y * kMaskSide + x] + m[y * kMaskSide + x + 1] +
                                      m[(y + 1) * kMaskSide + x] + m[(y + 1) * kMaskSide + x + 1]) /
                                     4);
}

// The texture matrix of a shadow that covers 0..1 of a texture of its own,
// narrowed to its tile of the atlas.
Matrix4 tile_matrix(const Matrix4& whole, int index) {
  constexpr float k = 1.0f / float(kAtlasTiles);
  Matrix4 tile{};
  tile.m[0][0] = k;
  tile.m[1][1] = k;
  tile.m[2][2] = 1.0f;
  tile.m[3][0] = float(index % kAtlasTiles) * k;
  tile.m[3][1] = float(index / kAtlasTiles) * k;
  tile.m[3][3] = 1.0f;
  Matrix4 out;
  gfx::x_matrix_multiply(gm(&out), gm(&whole), gm(&tile));
  return out;
}

// The silhouette's projection: the car seen from its light.
Matrix4 silhouette_transform(const PendingShadow& p) {
  const Vector3 up{0, 1, 0};
  Matrix4 view, projection, out;
  gfx::x_matrix_look_at_lh(gm(&view), gv(&p.light), gv(&p.car), gv(&up));
  gfx::x_matrix_perspective_fov_lh(gm(&projection), p.fov, 1.0f, 1.0f, 2000.0f);
  gfx::x_matrix_multiply(gm(&out), gm(&view), gm(&projection));
  return out;
}

// ---- The silhouettes, drawn on the CPU ----
//
// A silhouette is flat grey on white, with neither depth nor texture: the
// CPU draws it straight into the atlas's pixels, and the atlas goes up to
// the device when the projections first sample it. The frame's scene then
// goes on unbroken: on a software rasteriser a switch of the render target
// finishes the scene binned so far and loads the frame's colour and depth
// again afterwards, which cost more than all the silhouettes' pixels.

struct TileMask;

// The atlas's pixels while the silhouettes are drawn into them.
struct AtlasPixels {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  uint32_t bpp = 0;
  uint8_t white[4]{}, grey[4]{};

  uint64_t eight[256]{};  // one byte a pixel: the eight pixels of each byte of a mask

  // The tile's pixels from its mask: grey where a bit is set, else white.
  void write(const TileMask& mask);
};

// A tile's silhouette while it is drawn, a bit a pixel. A car's levels of
// detail and its far faces mostly fall inside its near faces: a triangle
// whose bounding box is covered already is passed over, and the tile's
// pixels are written once, when its silhouette is whole.
struct TileMask {
  static_assert(kRenderedSide == 128, "two words a row");
  int x0 = 0, y0 = 0;  // the tile's corner in the atlas
  uint64_t rows[kRenderedSide][2]{};

  // The bits of the tile's columns a..b (atlas columns, inside the tile).
  void bits(int a, int b, uint64_t (&m)[2]) const {
    a -= x0;
    b -= x0;
    for (int w = 0; w < 2; ++w) {
      const int lo = std::max(a, w * 64), hi = std::min(b, w * 64 + 63);
      m[w] = lo > hi ? 0 : (~0ull >> (63 - (hi - lo))) << (lo - w * 64);
    }
  }
  void span(int y, int a, int b) {
    uint64_t m[2];
    bits(a, b, m);
    rows[y - y0][0] |= m[0];
    rows[y - y0][1] |= m[1];
  }
  bool covered(int top, int bottom, int left, int right) const {
    uint64_t m[2];
    bits(left, right, m);
    for (int y = top; y <= bottom; ++y) {
      const uint64_t* r = rows[y - y0];
      if ((r[0] & m[0]) != m[0] || (r[1] & m[1]) != m[1]) return false;
    }
    return true;
  }
};

void AtlasPixels::write(const TileMask& mask) {
  for (int y = 0; y < kRenderedSide; ++y) {
    uint8_t* p = bits + size_t(mask.y0 + y) * size_t(pitch) + size_t(mask.x0) * bpp;
    for (int w = 0; w < 2; ++w) {
      const uint64_t m = mask.rows[y][w];
      if (bpp == 1) {
        for (int b = 0; b < 8; ++b, p += 8) std::memcpy(p, &eight[m >> (b * 8) & 0xFF], 8);
      } else {
        for (int i = 0; i < 64; ++i, p += bpp) std::memcpy(p, m >> i & 1 ? grey : white, bpp);
      }
    }
  }
}

// A corner through the silhouette's projection, before the divide.
struct ClipVertex {
  float x, y, z, w;
};

int64_t floor_div(int64_t n, int64_t d) {  // d > 0
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}
int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// Marks in the mask the pixels whose centres (whole coordinates) lie inside the
// triangle or on its edges, within the inclusive pixel rectangle `clip`.
// Corners are taken to 1/256 of a pixel, so that the edges are exact and
// triangles that share an edge leave no pixel out between them.
void fill_triangle(TileMask& mask, int64_t (&X)[3], int64_t (&Y)[3], const int (&clip)[4]) {
  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  if (area < 0) {  // either winding: the silhouette culls nothing
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  // The pixel centres of the bounding box: most of a car's triangles cover
  // none or a few.
  const int64_t left = std::max<int64_t>(clip[0], ceil_div(std::min({X[0], X[1], X[2]}), 256));
  const int64_t right = std::min<int64_t>(clip[2], floor_div(std::max({X[0], X[1], X[2]}), 256));
  const int64_t top = std::max<int64_t>(clip[1], ceil_div(std::min({Y[0], Y[1], Y[2]}), 256));
  const int64_t bottom = std::min<int64_t>(clip[3], floor_div(std::max({Y[0], Y[1], Y[2]}), 256));
  if (left > right || top > bottom) return;
  if (mask.covered(int(top), int(bottom), int(left), int(right))) return;
  // Inside the edge a-b where e(x, y) = k - d x + f y >= 0 at the pixel
  // (x, y): d and f are the edge's steps a pixel.
  int64_t d[3], f[3], k[3];
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    d[e] = (Y[b] - Y[a]) * 256;
    f[e] = (X[b] - X[a]) * 256;
    k[e] = (Y[b] - Y[a]) * X[a] - (X[b] - X[a]) * Y[a];
  }
  if (right - left < 16) {
    // Narrow: each pixel's centre tested, stepping the edges along the row.
    for (int64_t y = top; y <= bottom; ++y) {
      int64_t e0 = k[0] + f[0] * y - d[0] * left, e1 = k[1] + f[1] * y - d[1] * left,
              e2 = k[2] + f[2] * y - d[2] * left;
      int64_t lo = right + 1, hi = left - 1;
      for (int64_t x = left; x <= right; ++x, e0 -= d[0], e1 -= d[1], e2 -= d[2]) {
        if ((e0 | e1 | e2) < 0) continue;
        lo = std::min(lo, x);
        hi = x;
      }
      if (lo <= hi) mask.span(int(y), int(lo), int(hi));
    }
    return;
  }
  // Row spans. An edge with d != 0 bounds the row at (k + f y) / d: its
  // floor is stepped exactly from row to row (quotient and remainder), so
  // a triangle costs two divisions an edge whatever its height.
  struct Step {
    int64_t q, r;    // floor((k + f y) / |d|) and its remainder, 0 <= r < |d|
    int64_t dq, dr;  // the same of f / |d|: the step a row
    int64_t m;       // |d|
    int sense;       // +1: bounds the right end; -1: the left; 0: the whole row
    int64_t row, f;  // k + f y and its step, for an edge along the row
  } step[3];
  for (int e = 0; e < 3; ++e) {
    Step& s = step[e];
    const int64_t n = k[e] + f[e] * top;
    s.sense = d[e] > 0 ? 1 : d[e] < 0 ? -1 : 0;
    s.row = n;
    s.f = f[e];
    if (s.sense == 0) continue;
    s.m = d[e] > 0 ? d[e] : -d[e];
    s.q = floor_div(n, s.m);
    s.r = n - s.q * s.m;
    s.dq = floor_div(f[e], s.m);
    s.dr = f[e] - s.dq * s.m;
  }
  for (int64_t y = top; y <= bottom; ++y) {
    int64_t lo = left, hi = right;
    for (Step& s : step) {
      if (s.sense > 0) {
        hi = std::min(hi, s.q);
      } else if (s.sense < 0) {
        lo = std::max(lo, -s.q);
      } else {
        if (s.row < 0) hi = lo - 1;
        s.row += s.f;
        continue;
      }
      s.q += s.dq;
      s.r += s.dr;
      if (s.r >= s.m) {
        ++s.q;
        s.r -= s.m;
      }
    }
    if (lo <= hi) mask.span(int(y), int(lo), int(hi));
  }
}

// A corner in the tile's pixels, to 1/256 of a pixel. False when it lies
// nowhere near (or is not a number).
bool to_fixed(float x, float y, int64_t* fx, int64_t* fy) {
  constexpr float kFar = 1e6f;  // pixels: beyond the tile, and 1/256 of it fits in 64 bits
  if (!(std::fabs(x) < kFar) || !(std::fabs(y) < kFar)) return false;
  // Half away from zero, as llround, without its call: the product is
  // exact, and so is the sum in double.
  auto round = [](float v) { return int64_t(double(v) + (v < 0.0f ? -0.5 : 0.5)); };
  *fx = round(x * 256.0f);
  *fy = round(y * 256.0f);
  return true;
}

// Clips a polygon of clip-space corners to the projection's depth range
// (0 <= z <= w, which keeps w at or beyond the near plane); its x and y are
// left to the tile's pixel rectangle. Returns the corners left (at most 5
// of a triangle).
int clip_depth(ClipVertex (&poly)[2][8], int count, int* from) {
  for (int plane = 0; plane < 2 && count > 0; ++plane) {
    const ClipVertex* in = poly[*from];
    ClipVertex* out = poly[1 - *from];
    auto distance = [plane](const ClipVertex& v) { return plane == 0 ? v.z : v.w - v.z; };
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      const ClipVertex& a = in[k];
      const ClipVertex& b = in[(k + 1) % count];
      const float da = distance(a), db = distance(b);
      if (da >= 0.0f) out[kept++] = a;
      if ((da >= 0.0f) != (db >= 0.0f)) {
        const float t = da / (da - db);
        out[kept++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                       a.w + (b.w - a.w) * t};
      }
    }
    count = kept;
    *from = 1 - *from;
  }
  return count;
}

// A corner of a silhouette's mesh through its projection: in the tile's
// pixels when it lies within the projection's depth range.
struct ProjectedCorner {
  ClipVertex c;
  int64_t x = 0, y = 0;
  bool placed = false;
};

// Draws the waiting shadow's meshes as its car's grey silhouette seen from
// its light, into its tile's inner pixels (the one-texel border stays
// white, which keeps the projection's edges clear).
void draw_silhouette(AtlasPixels& px, const PendingShadow& p, int index) {
  const int tx = index % kAtlasTiles * kRenderedSide, ty = index / kAtlasTiles * kRenderedSide;
  static TileMask mask;  // main thread only
  mask = TileMask{tx, ty};
  const int clip[4] = {tx + 1, ty + 1, tx + kRenderedSide - 2, ty + kRenderedSide - 2};
  // The projection's -1..1 spread over the inner side, pixel centres on
  // whole coordinates.
  const float half = float(kRenderedSide - 2) * 0.5f;
  auto to_tile = [&](const ClipVertex& c, int64_t* x, int64_t* y) {
    const float rhw = 1.0f / c.w;
    return to_fixed(float(clip[0]) + (1.0f + c.x * rhw) * half,
                    float(clip[1]) + (1.0f - c.y * rhw) * half, x, y);
  };
  const Matrix4 light = silhouette_transform(p);
  static std::vector<ProjectedCorner> corners;  // main thread only; keeps its room
  for (size_t l = 0; l < p.lists.size(); ++l) {
    Matrix4 m;
    gfx::x_matrix_multiply(gm(&m), gm(&p.matrices[l]), gm(&light));
    for_each_mesh(p.lists[l], [&](const EngineObject& object) {
      for (const CRenderEntry& e : object.mesh->entries) {
        if (e.vertex_buffer < 0 || e.index_buffer < 0) continue;
        corners.resize(e.vertices.size());
        for (size_t i = 0; i < e.vertices.size(); ++i) {
          const MeshVertex& v = e.vertices[i];
          ProjectedCorner& pc = corners[i];
          pc.c = {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                  v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                  v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2],
                  v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3]};
          pc.placed = pc.c.z >= 0.0f && pc.c.z <= pc.c.w && to_tile(pc.c, &pc.x, &pc.y);
        }
        for (const MeshTriangle& t : e.triangles) {
          if (t.i[0] >= corners.size() || t.i[1] >= corners.size() || t.i[2] >= corners.size())
            continue;
          const ProjectedCorner* k3[3] = {&corners[t.i[0]], &corners[t.i[1]], &corners[t.i[2]]};
          if (k3[0]->placed && k3[1]->placed && k3[2]->placed) {
            int64_t X[3] = {k3[0]->x, k3[1]->x, k3[2]->x}, Y[3] = {k3[0]->y, k3[1]->y, k3[2]->y};
            fill_triangle(mask, X, Y, clip);
            continue;
          }
          // Reaching out of the depth range: clipped to it first.
          ClipVertex poly[2][8];
          for (int k = 0; k < 3; ++k) poly[0][k] = k3[k]->c;
          int from = 0;
          const int count = clip_depth(poly, 3, &from);
          int64_t sx[8], sy[8];
          bool placed = count >= 3;
          for (int k = 0; k < count && placed; ++k) placed = to_tile(poly[from][k], &sx[k], &sy[k]);
          for (int k = 1; placed && k + 1 < count; ++k) {
            int64_t X[3] = {sx[0], sx[k], sx[k + 1]}, Y[3] = {sy[0], sy[k], sy[k + 1]};
            fill_triangle(mask, X, Y, clip);
          }
        }
      }
      d3d8_scene_count_triangles(object.mesh->total);
    });
  }
  px.write(mask);
}

// Draws every waiting car's silhouette into its tile of the atlas; nothing
// when the atlas's pixels cannot be had.
void draw_silhouettes(CTexture* atlas, int count) {
  gfx::Surface* surface = nullptr;
  if (!atlas->texture || atlas->texture->get_surface_level(0, &surface) != gfx::OK || !surface)
    return;
  gfx::SurfaceDesc desc{};
  gfx::LockedRect locked{};
  const bool ok = surface->get_desc(&desc) == gfx::OK && desc.width >= uint32_t(kAtlasSide) &&
                  desc.height >= uint32_t(kAtlasSide) &&
                  surface->lock_rect(&locked, nullptr, 0) == gfx::OK;
  if (ok) {
    AtlasPixels px;
    px.bits = static_cast<uint8_t*>(locked.bits);
    px.pitch = locked.pitch;
    px.bpp = gfx::format_bytes(desc.format);
    if (px.bits && px.bpp >= 1 && px.bpp <= 4 && px.pitch >= int32_t(px.bpp * kAtlasSide)) {
      gfx::format_from_argb(desc.format, 0xFFFFFFFFu, px.white);
      gfx::format_from_argb(desc.format, 0xFF000000u | kSilhouetteGrey, px.grey);
      if (px.bpp == 1)
        for (int byte = 0; byte < 256; ++byte)
          for (int i = 0; i < 8; ++i)
            px.eight[byte] |= uint64_t(byte >> i & 1 ? px.grey[0] : px.white[0]) << (i * 8);
      for (int i = 0; i < count; ++i) draw_silhouette(px, g.pending[i], i);
    }
    surface->unlock_rect();
  }
  surface->release();
}

// A corner of the shadow stream: a receiver's world position and where it
// falls in the shadow's texture.
struct ShadowVertex {
  float x, y, z, u, v;
};

// Appends the receivers (three world positions a triangle) with their
// texture coordinates through `to_texture` (world to the texture).
void add_receivers(const Matrix4& to_texture, const Vector3* receivers, size_t n,
                   std::vector<ShadowVertex>* out) {
  const Matrix4& t = to_texture;
  for (size_t i = 0; i < n; ++i) {
    const Vector3& p = receivers[i];
    out->push_back({p.x, p.y, p.z, p.x * t.m[0][0] + p.y * t.m[1][0] + p.z * t.m[2][0] + t.m[3][0],
                    p.x * t.m[0][1] + p.y * t.m[1][1] + p.z * t.m[2][1] + t.m[3][1]});
  }
}

// The frame multiplied by the texture along the light, on the receiving
// triangles, in the view now set.
void project(CTexture* own, TextureRef texture, const ShadowVertex* vertices, uint32_t n) {
  gfx::Device* d = dev();
  CScene& scene = D3D8_Scene();
  CTextureManager& tm = D3D8_TextureManager();
  if (own) {
    // A texture outside the slots: the bound slot is forgotten first.
    tm.Unbind(0);
    own->Bind(0);
  } else {
    tm.Bind(0, texture);
  }
  // The pass sets its own blending: the texture's alpha states stay off.
  tm.SetAlphaMode(0);
  scene.SetRenderType(4);
  D3D8_SetState(kStateTextureClamp);
  D3D8_SetState(kStateDepthWriteOff);
  const bool zbias = D3D8_HasZBias();
  const Matrix4 saved_projection = D3D8_GetProjection();
  if (zbias) {
    d->set_render_state(gfx::RS_ZBIAS, 10);
  } else {
    Matrix4 biased = saved_projection;
    biased.m[2][2] *= kProjectionBias;
    D3D8_SetProjectionMatrix(&biased);
  }
  d->set_render_state(gfx::RS_ALPHABLENDENABLE, 1);
  d->set_render_state(gfx::RS_SRCBLEND, gfx::BLEND_ZERO);
  d->set_render_state(gfx::RS_DESTBLEND, gfx::BLEND_SRCCOLOR);
  D3D8_SetWorldMatrix(nullptr);
  // More than the stream holds are drawn in turns.
  constexpr uint32_t kChunk = kShadowStreamVertices / 3 * 3;
  for (uint32_t first = 0; first < n; first += kChunk) {
    const uint32_t count = std::min(kChunk, n - first);
    scene.DrawDynamic(kStreamShadow, vertices + first, count, gfx::PT_TRIANGLELIST, count / 3);
  }
  d->set_render_state(gfx::RS_ALPHABLENDENABLE, 0);
  if (zbias) {
    d->set_render_state(gfx::RS_ZBIAS, 0);
  } else {
    D3D8_SetProjectionMatrix(&saved_projection);
  }
  D3D8_SetState(kStateDepthWriteOn);
  D3D8_SetState(kStateTextureWrap);
  tm.Unbind(0);
}

// The silhouettes' atlas, made on first use.
CTexture* silhouette_atlas() {
  CTexture* t = &g_atlas;
  if (!t->texture || t->width != kAtlasSide) {
    // One byte a texel where the device has it (the silhouettes are grey),
    // whatever the display's depth: a quarter of the pixels to fill, clear
    // and take in each frame.
    CTextureManager::CreateDynamicTexture(t, kAtlasSide, kAtlasSide, false, gfx::FMT_L8);
  }
  return t->texture ? t : nullptr;
}

void release_silhouettes() { g_atlas.Release(); }

}  // namespace

const uint8_t* D3D8_GetShadowMask() { return g.mask; }
const Matrix4& D3D8_GetShadowTextureMatrix() { return g.texture_matrix; }

const CTexture* d3d8_shadow_silhouettes() { return &g_atlas; }

void d3d8_shadow_reset() {
  g = ShadowState{};
  release_silhouettes();
}

void d3d8_shadow_create_texture() { shadow_texture(); }

void d3d8_shadow_release_texture() {
  const TextureRef slot = D3D8_GetShadowTextureSlot();
  CTextureManager& tm = D3D8_TextureManager();
  if (slot >= 0 && tm.GetTexture(slot)) tm.ReleaseTexture(slot);
  // Waiting shadows cannot outlive their targets.
  g.pending_count = 0;
  release_silhouettes();
}

void CScene::LoadShadowMesh() {
  shadow_triangles.clear();
  char path[512];
  std::snprintf(path, sizeof path, "%sqsii\\shadowcar.alp", data_dir);
  std::string text;
  if (!d3d8_read_whole_text(path, &text)) ETRACE_FATAL("Shadow mesh %s not found.", path);
  int count = 0, used = 0;
  if (std::sscanf(text.c_str(), "num meshes %d%n", &count, &used) != 1 || count != 1) return;
  size_t pos = size_t(used);
  CD3D8Mesh mesh;
  mesh.ParseAlpha(text, &pos, false, path);
  for (const CRenderEntry& e : mesh.entries) {
    for (const MeshTriangle& t : e.triangles) {
      const MeshVertex& a = e.vertices[t.i[0]];
      const MeshVertex& b = e.vertices[t.i[1]];
      const MeshVertex& c = e.vertices[t.i[2]];
      shadow_triangles.push_back(make_triangle({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}));
    }
  }
}

void D3D8_SetShadowMode(int mode) {
  if (mode == 0 && !D3D8_HasRenderTargetTextures()) mode = 1;
  g.mode = mode;
  D3D8_SetShadowFactor(mode == 2 ? 0.15f : 1.0f);
  g.radius = mode == 0 ? 20.0f : 15.0f;
  D3D8_Scene().LoadShadowMesh();
}

int D3D8_GetShadowMode() { return g.mode; }
float D3D8_GetShadowRadius() { return g.radius; }

void D3D8_RenderCarShadow(const Vector3* triangles, int triangle_count, const Vector3* car_position,
                          float radius, const Matrix4* car_matrix, int car,
                          PoolList* const* mesh_lists, int mesh_list_count,
                          const Matrix4* mesh_matrices, const Vector3* heading) {
  const Vector3* point = D3D8_GetShadowLightPoint(car);
  if (!point || !car_position || !dev()) return;
  if (g.mode == 2 || mesh_list_count <= 0) mesh_lists = nullptr;

  // The light: nudged off the vertical (a look-at straight down has no up),
  // and brought near when it is too far to aim with.
  const Vector3 c = *car_position;
  Vector3 light = *point;
  if (std::fabs(light.x - c.x) < 0.02f && std::fabs(light.z - c.z) < 0.02f) light.x += 0.5f;
  if (length(sub(c, light)) > kFarLight) light = add(c, Vector3{0.5f, 100.0f, 0.0f});
  const float distance = length(sub(c, light));
  const float fov = 2.0f * std::atan(radius / distance);
  const Vector3 dir = normalised(sub(c, light));

  // Camera space to the shadow texture: back to world, into the light's view
  // (turned with the car for the fixed texture), then +-12.8 units to 0..1.
  const Vector3 up{0, 1, 0};
  Matrix4 light_view;
  gfx::x_matrix_look_at_lh(gm(&light_view), gv(&light), gv(&c), gv(&up));
  if (!mesh_lists) {
    float angle = 0.0f;
    if (heading) {
      const Vector3 hd = normalised({dir.x, 0.0f, dir.z});
      const Vector3 hh = normalised({heading->x, 0.0f, heading->z});
      angle = std::acos(std::clamp(dot(hd, hh), -1.0f, 1.0f));
      if (hd.z * hh.x - hd.x * hh.z < 0.0f) angle = 3.141f - angle;
    }
    // Turned about the light's view axis, which passes through the car: a
    // turn about the view's y axis would carry the shadow off the car.
    Matrix4 turn, turned;
    const Vector3 view_axis{0, 0, 1};
    gfx::x_matrix_rotation_axis(gm(&turn), gv(&view_axis), angle);
    gfx::x_matrix_multiply(gm(&turned), gm(&light_view), gm(&turn));
    light_view = turned;
  }
  Matrix4 bias{};
  bias.m[0][0] = 0.0390625f;
  bias.m[1][1] = -0.0390625f;
  bias.m[2][2] = 1.0f;
  bias.m[3][0] = 0.5f;
  bias.m[3][1] = 0.5f;
  bias.m[3][2] = 1.0f;
  bias.m[3][3] = 1.0f;
  Matrix4 to_texture;
  gfx::x_matrix_multiply(gm(&to_texture), gm(&light_view), gm(&bias));
  gfx::x_matrix_multiply(gm(&g.texture_matrix), gm(&d3d8_scene_inverse_view()), gm(&to_texture));

  // The receivers that face the light and lie under and beyond the car,
  // cut to the square the texture covers.
  // The car's own texture (the shadow slot; the atlas for a silhouette).
  CTexture* own = mesh_lists ? shadow_texture() : nullptr;
  // A rendered silhouette darkens only where the car's meshes can fall.
  const Footprint rect = own && g.mode == 0 ? silhouette_footprint(light_view, fov, mesh_lists,
                                                                   mesh_list_count, mesh_matrices)
                                            : Footprint{};
  static std::vector<Vector3> kept;  // main thread only; keeps its room
  kept.clear();
  if (triangles && triangle_count > 0 && uint32_t(triangle_count) * 3 <= kShadowVertices) {
    for (int i = 0; i < triangle_count; ++i) {
      const Vector3* tri = triangles + size_t(i) * 3;
      if (receives(tri, dir, c)) clip_to_footprint(tri, light_view, rect, &kept);
    }
  }
  const uint32_t n = uint32_t(kept.size());
  // The silhouette waits for the end of the cars (D3D8_FlushCarShadows);
  // without a receiver there is nothing to wait for.
  if (own && g.mode == 0) {
    if (n == 0) return;
    if (g.pending_count == kShadowSilhouettes) D3D8_FlushCarShadows();
    D3D8_AddStat(D3D8_STAT_RENDERED_SHADOWS, 1);
    PendingShadow& p = g.pending[g.pending_count++];
    p.light = light;
    p.car = c;
    p.fov = fov;
    p.lists.assign(mesh_lists, mesh_lists + mesh_list_count);
    p.matrices.assign(size_t(mesh_list_count), identity());
    if (mesh_matrices)
      std::copy(mesh_matrices, mesh_matrices + mesh_list_count, p.matrices.begin());
    p.view = D3D8_GetView();
    p.to_texture = to_texture;
    p.receivers = kept;
    return;
  }

  TextureRef texture = D3D8_GetStaticShadowTexture();
  if (own) {
    D3D8_AddStat(D3D8_STAT_TRACED_SHADOWS, 1);
    trace_mask(light, c, car_matrix ? *car_matrix : identity(), fov);
    D3D8_TextureManager().UpdateDynamicTexture(D3D8_GetShadowTextureSlot(), g.mask);
    texture = D3D8_GetShadowTextureSlot();
  } else {
    D3D8_AddStat(D3D8_STAT_STATIC_SHADOWS, 1);
  }
  if (n == 0) return;
  static std::vector<ShadowVertex> corners;  // main thread only; keeps its room
  corners.clear();
  add_receivers(to_texture, kept.data(), n, &corners);
  project(nullptr, texture, corners.data(), n);
}

void D3D8_FlushCarShadows() {
  const int count = g.pending_count;
  g.pending_count = 0;
  CScene& scene = D3D8_Scene();
  if (count == 0 || !dev() || !scene.rendering()) return;
  CTexture* atlas = silhouette_atlas();
  if (!atlas) return;
  // Without its pixels the atlas keeps what it held: the projections still
  // sample it.
  draw_silhouettes(atlas, count);
  // The projections seen in one view go in one draw.
  const Matrix4 saved_view = D3D8_GetView();
  static std::vector<ShadowVertex> corners;  // main thread only; keeps its room
  for (int i = 0; i < count;) {
    const Matrix4& view = g.pending[i].view;
    corners.clear();
    int next = i;
    for (; next < count && std::memcmp(&g.pending[next].view, &view, sizeof view) == 0; ++next) {
      const PendingShadow& p = g.pending[next];
      add_receivers(tile_matrix(p.to_texture, next), p.receivers.data(), p.receivers.size(),
                    &corners);
    }
    // Camera space is the view the cars were drawn in.
    d3d8_scene_set_view(view);
    project(atlas, -1, corners.data(), uint32_t(corners.size()));
    i = next;
  }
  d3d8_scene_set_view(saved_view);
  D3D8_SetWorldMatrix(nullptr);
}
