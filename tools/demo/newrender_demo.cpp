#include "tools/demo/newrender_demo.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/demo/qs2_demo.h"

namespace {

constexpr uint32_t kLit = 2;
constexpr float kWheelZ = 1.35f, kWheelY = 0.48f;
constexpr float kWheelRadius = 0.33f, kWheelHalfWidth = 0.12f;

struct Box {
  Vector3 lo, hi;
};

// The fender over wheel w (0 front left .. 3 rear right).
Box fender(int w) {
  const float side = w % 2 ? 1.0f : -1.0f, z = w < 2 ? kWheelZ : -kWheelZ;
  const float inner = 0.66f, outer = 0.95f;
  Box b{{side < 0 ? -outer : inner, kWheelY + 0.28f, z - 0.5f},
        {side < 0 ? -inner : outer, kWheelY + 0.42f, z + 0.5f}};
  return b;
}

// A corner of a face: its position (geometry vertex) and its texture
// coordinates (lit vertex). Corners of neighbouring faces share positions,
// so that the suspension's points move every face that meets there, but
// may map to different texels.
struct Corner {
  uint16_t geo, tex;
};

struct Builder {
  Qs2Model& m;

  Corner vertex(Vector3 p, float u, float v) {
    m.geo_vertices.push_back(p);
    return {uint16_t(m.geo_vertices.size() - 1), texel(u, v)};
  }
  uint16_t texel(float u, float v) {
    m.lit_vertices.push_back({u, v, 0xFFFFFFFFu, 0});
    return uint16_t(m.lit_vertices.size() - 1);
  }
  // A triangle whose normal cross(V2 - V0, V1 - V0) points to `facing`.
  void tri(Qs2Mesh& mesh, Corner a, Corner b, Corner c, Vector3 facing, uint32_t texture) {
    const Vector3 p0 = m.geo_vertices[a.geo], p1 = m.geo_vertices[b.geo],
                  p2 = m.geo_vertices[c.geo];
    const Vector3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z},
        e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    Vector3 n;
    QS2_Cross3(&n, &e2, &e1);
    if (n.x * facing.x + n.y * facing.y + n.z * facing.z < 0.0f) std::swap(b, c);
    mesh.faces.push_back({{a.geo, b.geo, c.geo}, {a.tex, b.tex, c.tex}, kLit | texture << 16});
  }
  void quad(Qs2Mesh& mesh, Corner a, Corner b, Corner c, Corner d, Vector3 facing,
            uint32_t texture) {
    tri(mesh, a, b, c, facing, texture);
    tri(mesh, a, c, d, facing, texture);
  }
  // A box mapped from the side at one scale both ways (51.2 texels a
  // metre at 256 texels): v down from 1.5 m; the right side and every face
  // but the left side on the picture's top rows with u from the tail
  // forward, the left side on its own rows (kNewrenderDemoLeftSideV down)
  // with u from the nose back, so that both sides read left to right.
  void box(Qs2Mesh& mesh, const Box& bx, uint32_t texture) {
    Corner v[8];
    for (int i = 0; i < 8; ++i) {
      const Vector3 p{i & 1 ? bx.hi.x : bx.lo.x, i & 2 ? bx.hi.y : bx.lo.y,
                      i & 4 ? bx.hi.z : bx.lo.z};
      v[i] = vertex(p, (p.z + 2.5f) / 5.0f, (1.5f - p.y) / 5.0f);
    }
    Corner left[8];
    for (int i : {0, 2, 4, 6}) {
      const Vector3 p = m.geo_vertices[v[i].geo];
      left[i] = {v[i].geo,
                 texel((2.5f - p.z) / 5.0f, (1.5f - p.y) / 5.0f + kNewrenderDemoLeftSideV)};
    }
    quad(mesh, left[0], left[2], left[6], left[4], {-1, 0, 0}, texture);
    quad(mesh, v[1], v[5], v[7], v[3], {1, 0, 0}, texture);
    quad(mesh, v[0], v[4], v[5], v[1], {0, -1, 0}, texture);
    quad(mesh, v[2], v[3], v[7], v[6], {0, 1, 0}, texture);
    quad(mesh, v[0], v[1], v[3], v[2], {0, 0, -1}, texture);
    quad(mesh, v[4], v[6], v[7], v[5], {0, 0, 1}, texture);
  }
  // The tyre's tread maps to the picture's top half, the rims' discs to
  // its bottom half.
  void wheel(Qs2Mesh& mesh) {
    constexpr int kSegments = 14;
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < kSegments; ++i) {
      const float a0 = 2 * pi * float(i) / kSegments, a1 = 2 * pi * float(i + 1) / kSegments;
      const float am = (a0 + a1) / 2;
      const Vector3 radial{0, std::sin(am), std::cos(am)};
      const auto rim = [&](float side, float a) {
        return Vector3{side * kWheelHalfWidth, kWheelRadius * std::sin(a),
                       kWheelRadius * std::cos(a)};
      };
      const float u0 = float(i) / kSegments, u1 = float(i + 1) / kSegments;
      quad(mesh, vertex(rim(-1, a0), u0, 0.05f), vertex(rim(-1, a1), u1, 0.05f),
           vertex(rim(1, a1), u1, 0.45f), vertex(rim(1, a0), u0, 0.45f), radial, 2);
      for (float side : {-1.0f, 1.0f}) {
        const auto disc = [&](float a) { return 0.5f + 0.48f * std::cos(a); };
        const auto disc_v = [&](float a) { return 0.75f + 0.24f * std::sin(a); };
        tri(mesh, vertex({side * kWheelHalfWidth, 0, 0}, 0.5f, 0.75f),
            vertex(rim(side, a0), disc(a0), disc_v(a0)),
            vertex(rim(side, a1), disc(a1), disc_v(a1)), {side, 0, 0}, 2);
      }
    }
  }
};

Qs2ViewNode view_leaf(const Qs2Model& m, uint32_t mesh) {
  const auto box = qs2_faces_box(m.geo_vertices, m.meshes[mesh].faces);
  Qs2ViewNode n{};
  for (int k = 0; k < 3; ++k) {
    n.min[k] = box[size_t(k)];
    n.max[k] = box[size_t(k) + 3];
  }
  n.mesh = mesh;
  return n;
}

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

// The body shapes: hull, cabin, bumpers and (on the upper levels) fenders.
const Box kHull{{-0.66f, 0.30f, -2.25f}, {0.66f, 0.80f, 2.25f}};
const Box kCabin{{-0.60f, 0.80f, -1.05f}, {0.60f, 1.28f, 0.45f}};
const Box kNose{{-0.62f, 0.28f, 2.25f}, {0.62f, 0.60f, 2.42f}};
const Box kTail{{-0.62f, 0.30f, -2.42f}, {0.62f, 0.64f, -2.25f}};

uint32_t blend(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    const float ca = float((a >> s) & 0xFF), cb = float((b >> s) & 0xFF);
    out |= uint32_t(std::lround(ca + (cb - ca) * t)) << s;
  }
  return out;
}

}  // namespace

void newrender_demo_side_point(float u, float v, float* height, float* along) {
  const bool left = v >= kNewrenderDemoLeftSideV;
  *height = 1.5f - (left ? v - kNewrenderDemoLeftSideV : v) * 5.0f;
  *along = left ? 2.5f - u * 5.0f : u * 5.0f - 2.5f;
}

Qs2Model newrender_demo_car_model() {
  Qs2Model m;
  m.version = 6;
  Builder b{m};
  m.meshes.resize(9);
  // Level 0: every shape; level 1 without bumpers; level 2 two boxes.
  for (const Box& bx : {kHull, kCabin, kNose, kTail}) b.box(m.meshes[0], bx, 0);
  for (int w = 0; w < 4; ++w) b.box(m.meshes[0], fender(w), 0);
  for (const Box& bx : {kHull, kCabin}) b.box(m.meshes[1], bx, 0);
  for (int w = 0; w < 4; ++w) b.box(m.meshes[1], fender(w), 0);
  b.box(m.meshes[2], Box{{-0.9f, 0.30f, -2.4f}, {0.9f, 0.82f, 2.4f}}, 0);
  b.box(m.meshes[2], kCabin, 0);
  for (int w = 3; w < 7; ++w) b.wheel(m.meshes[size_t(w)]);
  b.box(m.meshes[7], Box{{-0.64f, 0.80f, -2.25f}, {0.64f, 0.96f, -2.12f}}, 0);
  b.box(m.meshes[8], Box{{-0.61f, 0.88f, -0.98f}, {0.61f, 1.20f, 0.40f}}, 1);
  const char* names[] = {"body",     "body mid", "body low", "wheel fl", "wheel fr",
                         "wheel rl", "wheel rr", "spoiler",  "windows"};
  for (size_t i = 0; i < m.meshes.size(); ++i) m.meshes[i].name = names[i];
  // The shapes above are in metres; the model is in the demo's world unit.
  for (Vector3& v : m.geo_vertices)
    v = {v.x * kDemoUnitsPerMetre, v.y * kDemoUnitsPerMetre, v.z * kDemoUnitsPerMetre};
  for (int i = 0; i < 3; ++i)
    m.meshes[size_t(i)].tree = qs2_collision_tree(m.geo_vertices, m.meshes[size_t(i)].faces);
  m.texture_names = {"car.tex", "caralpha.tex", "wheel.tex"};
  m.view_root = view_leaf(m, 0);
  m.vis_cells = {Qs2VisCell{}};
  std::vector<Qs2LodLevel> levels;
  for (int32_t i = 0; i < 3; ++i)
    levels.push_back({i, 0, 0, int32_t(m.meshes[size_t(i)].faces.size())});
  m.lods = {levels};
  m.transform_root.matrix = identity();
  m.transform_root.meshes = {0, 1, 2};
  for (int32_t part = 3; part < 9; ++part)
    m.transform_root.children.push_back(Qs2TransformNode{identity(), {part}, {}});
  return m;
}

std::string newrender_demo_suspension() {
  std::string s;
  char line[96];
  for (int level = 0; level < 2; ++level) {
    std::snprintf(line, sizeof line, "lod%d\n", level);
    s += line;
    for (int w = 0; w < 4; ++w) {
      const Box f = fender(w);
      s += "8\n";
      for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f\n",
                      double((i & 1 ? f.hi.x : f.lo.x) * kDemoUnitsPerMetre),
                      double((i & 2 ? f.hi.y : f.lo.y) * kDemoUnitsPerMetre),
                      double((i & 4 ? f.hi.z : f.lo.z) * kDemoUnitsPerMetre));
        s += line;
      }
    }
  }
  return s;
}

std::vector<uint32_t> newrender_demo_paint(uint32_t body, uint32_t stripe) {
  const int side = 256;
  std::vector<uint32_t> px(size_t(side) * side);
  // v = (1.5 - y) / 5 down the picture (the left side's rows lower down,
  // u from the nose): the stripe runs at y 0.50 .. 0.62 of the body's side,
  // the number disc sits on the door (z about -0.3) on both sides.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float u = (float(x) + 0.5f) / side, v = (float(y) + 0.5f) / side;
      float height, along;
      newrender_demo_side_point(u, v, &height, &along);
      uint32_t c = body;
      // A soft sheen towards the roof line.
      c = blend(c, 0xFFFFFFFF, std::fmax(0.0f, height - 0.7f) * 0.25f);
      if (height > 0.50f && height < 0.62f) c = stripe;
      const float dz = along + 0.3f, dy = height - 0.56f;
      const float r = std::sqrt(dz * dz + dy * dy);
      if (r < 0.2f) c = 0xFFF4F4F4;
      if (r < 0.2f && std::fabs(dz) < 0.03f && std::fabs(dy) < 0.13f) c = 0xFF181818;  // a "1"
      if (height < 0.36f) c = blend(c, 0xFF101010, 0.6f);                              // the sills
      px[size_t(y) * side + size_t(x)] = c;
    }
  return px;
}

std::vector<uint32_t> newrender_demo_glass() {
  const int side = 256;
  std::vector<uint32_t> px(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Dark blue-grey glass with a lighter streak of reflection.
      const bool streak = ((x + y) / 24) % 5 == 0;
      px[size_t(y) * side + size_t(x)] = (streak ? 0xC0607080u : 0xD0182030u);
    }
  return px;
}

std::vector<uint32_t> newrender_demo_wheel() {
  const int side = 256;
  std::vector<uint32_t> px(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint32_t c;
      if (y < side / 2) {
        c = (x / 6) % 2 ? 0xFF1C1C1C : 0xFF262626;  // tread blocks
      } else {
        const float dx = (float(x) - 128.0f) / 123.0f, dy = (float(y) - 192.0f) / 61.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        c = r > 0.72f ? 0xFF202020 : r > 0.62f ? 0xFFB8B8C0 : r > 0.2f ? 0xFF8C8C96 : 0xFFD0D0D8;
      }
      px[size_t(y) * side + size_t(x)] = c;
    }
  return px;
}

std::string newrender_demo_car_keys() {
  return std::string("qs2 filename = ") + kNewrenderDemoCarFile + "\n";
}

std::string newrender_demo_track_keys() {
  // "sky colour" lists blue, green, red: a pale blue sky. Fog from 300 to
  // 450 units (x 100 in the store, x 0.75 for the end).
  return "qs2 filename = track.qs2\n"
         "sky colour = {224,176,128}\n"
         "ambient = {1.0,0.62,0.62,0.66}\n"
         "fog start = 30000.0\n"
         "fog stop = 60000.0\n";
}
