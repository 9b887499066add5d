#include "tools/demo/qs2_demo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Metres in the demo's world unit.
constexpr float kM = kDemoUnitsPerMetre;
constexpr uint32_t kKindPrelit = 1;
constexpr uint32_t kKindLit = 2;

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

// Adds vertices and faces to a model whose texture vertices of one kind run
// parallel to its geometry vertices (texture index = vertex index).
struct Builder {
  Qs2Model& m;
  uint32_t kind;

  uint16_t vertex(Vector3 p, float u, float v) {
    m.geo_vertices.push_back(p);
    if (kind == kKindPrelit)
      m.prelit_vertices.push_back({u, v, 255, 255, 255, 255});
    else
      m.lit_vertices.push_back({u, v, 0xFFFFFFFFu, 0});
    return uint16_t(m.geo_vertices.size() - 1);
  }

  // A triangle whose collision normal, cross(V2 - V0, V1 - V0), points to
  // the side of `facing`.
  void tri(Qs2Mesh& mesh, uint16_t a, uint16_t b, uint16_t c, Vector3 facing, uint32_t texture) {
    Vector3 p0 = m.geo_vertices[a], p1 = m.geo_vertices[b], p2 = m.geo_vertices[c];
    Vector3 e2 = sub(p2, p0), e1 = sub(p1, p0), n;
    QS2_Cross3(&n, &e2, &e1);
    if (dot(n, facing) < 0.0f) std::swap(b, c);
    mesh.faces.push_back({{a, b, c}, {a, b, c}, kind | texture << 16});
  }

  void quad(Qs2Mesh& mesh, uint16_t a, uint16_t b, uint16_t c, uint16_t d, Vector3 facing,
            uint32_t texture) {
    tri(mesh, a, b, c, facing, texture);
    tri(mesh, a, c, d, facing, texture);
  }
};

Qs2ViewNode view_leaf(const Qs2Model& m, uint32_t mesh) {
  auto box = qs2_faces_box(m.geo_vertices, m.meshes[mesh].faces);
  Qs2ViewNode n{};
  std::copy(box.begin(), box.begin() + 3, n.min);
  std::copy(box.begin() + 3, box.end(), n.max);
  n.mesh = mesh;
  return n;
}

void grow(float min[3], float max[3], const Qs2ViewNode& n) {
  for (int k = 0; k < 3; ++k) {
    min[k] = std::min(min[k], n.min[k]);
    max[k] = std::max(max[k], n.max[k]);
  }
}

// --- oval -------------------------------------------------------------------

struct OvalShape {
  const Qs2OvalParams& p;
  float a;  // half the straight length

  // A point of track section `part` (0 north straight, 1 east turn, 2 south
  // straight, 3 west turn) at fraction s along it and t across it (0 inner
  // edge, 1 outer edge). Also gives the direction away from the infield.
  Vector3 point(int part, float s, float t, Vector3* outward) const {
    float r = p.turn_radius + t * p.track_width;
    float phi = s * kPi;
    switch (part) {
      case 0: *outward = {0, 0, 1}; return {-a + 2 * a * s, 0, r};
      case 1:
        *outward = {std::sin(phi), 0, std::cos(phi)};
        return {a + r * std::sin(phi), std::sin(phi) * t * p.bank_height, r * std::cos(phi)};
      case 2: *outward = {0, 0, -1}; return {a - 2 * a * s, 0, -r};
      default:
        *outward = {-std::sin(phi), 0, -std::cos(phi)};
        return {-a - r * std::sin(phi), std::sin(phi) * t * p.bank_height, -r * std::cos(phi)};
    }
  }
  int segments(int part) const { return part % 2 ? p.turn_segments : p.straight_segments; }
  float length(int part) const {
    return part % 2 ? kPi * (p.turn_radius + p.track_width / 2) : 2 * a;
  }
};

void oval_surface(Builder& b, const OvalShape& shape, int part, Qs2Mesh& mesh) {
  int n = shape.segments(part), lanes = shape.p.lanes;
  std::vector<uint16_t> ids;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= lanes; ++j) {
      float s = float(i) / float(n), t = float(j) / float(lanes);
      Vector3 out;
      Vector3 p = shape.point(part, s, t, &out);
      ids.push_back(b.vertex(p, t * 4.0f, s * shape.length(part) / (8.0f * kM)));
    }
  auto at = [&](int i, int j) { return ids[size_t(i * (lanes + 1) + j)]; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < lanes; ++j)
      b.quad(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), {0, 1, 0}, 0);
}

void oval_infield(Builder& b, const OvalShape& shape, Qs2Mesh& mesh) {
  auto grass = [&](Vector3 p) { return b.vertex(p, p.x / (16.0f * kM), p.z / (16.0f * kM)); };
  for (int part = 0; part < 4; ++part) {
    int n = shape.segments(part);
    Vector3 out;
    if (part % 2 == 0) {
      // Straights: strips from the inner edge down to the long axis.
      for (int i = 0; i < n; ++i) {
        Vector3 e0 = shape.point(part, float(i) / float(n), 0, &out);
        Vector3 e1 = shape.point(part, float(i + 1) / float(n), 0, &out);
        b.quad(mesh, grass(e0), grass(e1), grass({e1.x, 0, 0}), grass({e0.x, 0, 0}), {0, 1, 0}, 1);
      }
    } else {
      // Turns: a fan from the turn's centre.
      uint16_t hub = grass({part == 1 ? shape.a : -shape.a, 0, 0});
      for (int i = 0; i < n; ++i) {
        Vector3 e0 = shape.point(part, float(i) / float(n), 0, &out);
        Vector3 e1 = shape.point(part, float(i + 1) / float(n), 0, &out);
        b.tri(mesh, hub, grass(e0), grass(e1), {0, 1, 0}, 1);
      }
    }
  }
}

void oval_wall(Builder& b, const OvalShape& shape, Qs2Mesh& mesh) {
  float along = 0.0f;
  for (int part = 0; part < 4; ++part) {
    int n = shape.segments(part);
    float step = shape.length(part) / float(n);
    for (int i = 0; i < n; ++i) {
      Vector3 out0, out1;
      Vector3 p0 = shape.point(part, float(i) / float(n), 1, &out0);
      Vector3 p1 = shape.point(part, float(i + 1) / float(n), 1, &out1);
      float u0 = along / (4.0f * kM), u1 = (along + step) / (4.0f * kM);
      along += step;
      float h = shape.p.wall_height;
      uint16_t a0 = b.vertex(p0, u0, 1), a1 = b.vertex(p1, u1, 1);
      uint16_t t1 = b.vertex({p1.x, p1.y + h, p1.z}, u1, 0);
      uint16_t t0 = b.vertex({p0.x, p0.y + h, p0.z}, u0, 0);
      // The wall faces the track.
      Vector3 in{-(out0.x + out1.x), 0, -(out0.z + out1.z)};
      b.quad(mesh, a0, a1, t1, t0, in, 2);
    }
  }
}

std::array<uint32_t, 21> crowd_region(float x, float z, float w, float h, float d) {
  std::array<uint32_t, 21> words{};
  words[12] = std::bit_cast<uint32_t>(x);  // byte 48
  words[13] = std::bit_cast<uint32_t>(z);  // byte 52
  words[16] = std::bit_cast<uint32_t>(w);  // bytes 64, 68, 72: the sizes
  words[17] = std::bit_cast<uint32_t>(h);
  words[18] = std::bit_cast<uint32_t>(d);
  return words;
}

// --- car ----------------------------------------------------------------------

void add_box(Builder& b, Qs2Mesh& mesh, Vector3 lo, Vector3 hi, uint32_t texture) {
  uint16_t v[8];
  for (int i = 0; i < 8; ++i) {
    Vector3 p{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    // Planar mapping from the side: u along the car, v down from the roof.
    v[i] = b.vertex(p, (p.z + 2.5f * kM) / (5.0f * kM), 1.0f - p.y / (1.5f * kM));
  }
  b.quad(mesh, v[0], v[2], v[6], v[4], {-1, 0, 0}, texture);  // left
  b.quad(mesh, v[1], v[5], v[7], v[3], {1, 0, 0}, texture);   // right
  b.quad(mesh, v[0], v[4], v[5], v[1], {0, -1, 0}, texture);  // bottom
  b.quad(mesh, v[2], v[3], v[7], v[6], {0, 1, 0}, texture);   // top
  b.quad(mesh, v[0], v[1], v[3], v[2], {0, 0, -1}, texture);  // back
  b.quad(mesh, v[4], v[6], v[7], v[5], {0, 0, 1}, texture);   // front
}

// A wheel about the x axis, centred on its axle.
void add_wheel(Builder& b, Qs2Mesh& mesh) {
  constexpr int kSegments = 10;
  constexpr float kRadius = 0.33f * kM, kHalfWidth = 0.125f * kM;
  uint16_t ring[2][kSegments];
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kSegments; ++i) {
      float a = 2 * kPi * float(i) / float(kSegments);
      Vector3 p{side ? kHalfWidth : -kHalfWidth, kRadius * std::sin(a), kRadius * std::cos(a)};
      ring[side][i] = b.vertex(p, float(i) / float(kSegments), float(side));
    }
  uint16_t hub[2] = {b.vertex({-kHalfWidth, 0, 0}, 0.5f, 0.5f),
                     b.vertex({kHalfWidth, 0, 0}, 0.5f, 0.5f)};
  for (int i = 0; i < kSegments; ++i) {
    int k = (i + 1) % kSegments;
    float a = 2 * kPi * (float(i) + 0.5f) / float(kSegments);
    Vector3 radial{0, std::sin(a), std::cos(a)};
    b.quad(mesh, ring[0][i], ring[0][k], ring[1][k], ring[1][i], radial, 2);
    b.tri(mesh, hub[0], ring[0][i], ring[0][k], {-1, 0, 0}, 2);
    b.tri(mesh, hub[1], ring[1][k], ring[1][i], {1, 0, 0}, 2);
  }
}

}  // namespace

Qs2Model qs2_demo_oval_track(const Qs2OvalParams& params) {
  Qs2Model m;
  m.version = 6;
  Builder b{m, kKindPrelit};
  OvalShape shape{params, params.straight_length / 2};
  const char* names[] = {"north straight", "east turn", "south straight",
                         "west turn",      "infield",   "outer wall"};
  m.meshes.resize(6);
  for (int part = 0; part < 4; ++part) oval_surface(b, shape, part, m.meshes[size_t(part)]);
  oval_infield(b, shape, m.meshes[4]);
  oval_wall(b, shape, m.meshes[5]);
  for (size_t i = 0; i < m.meshes.size(); ++i) {
    m.meshes[i].name = names[i];
    m.meshes[i].tree = qs2_collision_tree(m.geo_vertices, m.meshes[i].faces);
  }
  m.texture_names = {"dirt.tex", "grass.tex", "wall.tex"};
  m.terrain_names = m.texture_names;

  // View hierarchy: node 0 the root over everything, node i + 1 mesh i.
  for (int k = 0; k < 3; ++k) {
    m.view_root.min[k] = INFINITY;
    m.view_root.max[k] = -INFINITY;
  }
  for (uint32_t i = 0; i < m.meshes.size(); ++i) {
    m.view_root.children.push_back(view_leaf(m, i));
    grow(m.view_root.min, m.view_root.max, m.view_root.children.back());
  }
  // Nodes: 1 north straight, 2 east turn, 3 south straight, 4 west turn,
  // 5 infield, 6 wall. The root cell splits x (lower half west), each half
  // splits z (lower half south); every path lists each node once.
  m.vis_cells = {
      Qs2VisCell{'x', {5, 6}, 0, 4},  // 0: everywhere
      Qs2VisCell{'z', {4}, 0, 3},     // 1: west half
      Qs2VisCell{0, {3, 1, 2}},       // 2: south-west
      Qs2VisCell{0, {1, 3, 2}},       // 3: north-west
      Qs2VisCell{'z', {2}, 0, 6},     // 4: east half
      Qs2VisCell{0, {3, 1, 4}},       // 5: south-east
      Qs2VisCell{0, {1, 3, 4}},       // 6: north-east
  };
  m.vis_box = std::array<float, 6>{m.view_root.min[0] - 10 * kM, m.view_root.min[1] - 10 * kM,
                                   m.view_root.min[2] - 10 * kM, m.view_root.max[0] + 10 * kM,
                                   m.view_root.max[1] + 50 * kM, m.view_root.max[2] + 10 * kM};

  m.transform_root.matrix = identity();
  for (int32_t i = 0; i < int32_t(m.meshes.size()); ++i) m.transform_root.meshes.push_back(i);

  // Floodlights on towers 20 m tall beyond the wall at the ends of the
  // straights, aimed at the middle of the infield with wide cones and a
  // reach over the whole oval: each car's shadow-light point is pulled from
  // above the car towards them, so that its shadow falls on the dirt on the
  // wall's side, one to four times the car's height beside it.
  float a = shape.a, far = params.turn_radius + params.track_width + 10 * kM;
  for (float x : {-a, a})
    for (float z : {-far, far}) {
      const Vector3 tower{x, 20 * kM, z};
      const float reach = std::sqrt(dot(tower, tower));
      const Vector3 aim{-x / reach, -tower.y / reach, -z / reach};
      m.spot_lights.push_back({tower, 1.0f, 0.95f, 0.85f, aim, 60.0f, 120.0f, 300.0f * kM});
    }
  m.sound_regions = {crowd_region(-a / 2, -far - 5 * kM, 40 * kM, 10 * kM, 20 * kM),
                     crowd_region(a / 2, -far - 5 * kM, 40 * kM, 10 * kM, 20 * kM)};
  return m;
}

std::vector<Qs2DemoTerrainMap> qs2_demo_oval_terrain_maps() {
  constexpr int kSize = 16;
  return {{"dirt.tex", terrain_uniform(kSize, kSize, kQS2DemoSurfaceDirt)},
          {"grass.tex", terrain_uniform(kSize, kSize, kQS2DemoSurfaceGrass)},
          {"wall.tex", terrain_uniform(kSize, kSize, kQS2DemoSurfaceWall)}};
}

Qs2Model qs2_demo_car_body() {
  Qs2Model m;
  m.version = 6;
  Builder b{m, kKindLit};
  m.meshes.resize(8);
  // Body, most detailed: the lower shell and the cabin.
  add_box(b, m.meshes[0], {-0.9f * kM, 0.3f * kM, -2.4f * kM}, {0.9f * kM, 0.9f * kM, 2.4f * kM},
          0);
  add_box(b, m.meshes[0], {-0.75f * kM, 0.9f * kM, -1.2f * kM}, {0.75f * kM, 1.35f * kM, 0.6f * kM},
          0);
  // Body, least detailed: one box.
  add_box(b, m.meshes[1], {-0.9f * kM, 0.3f * kM, -2.4f * kM}, {0.9f * kM, 1.35f * kM, 2.4f * kM},
          0);
  for (size_t w = 2; w < 6; ++w) add_wheel(b, m.meshes[w]);
  // Roof fin (body material) and window band (second material).
  add_box(b, m.meshes[6], {-0.05f * kM, 1.35f * kM, -1.1f * kM},
          {0.05f * kM, 1.65f * kM, 0.4f * kM}, 0);
  add_box(b, m.meshes[7], {-0.76f * kM, 1.0f * kM, -1.1f * kM}, {0.76f * kM, 1.3f * kM, 0.5f * kM},
          1);
  const char* names[] = {"body high", "body low", "wheel fl", "wheel fr",
                         "wheel rl",  "wheel rr", "roof fin", "windows"};
  for (size_t i = 0; i < m.meshes.size(); ++i) m.meshes[i].name = names[i];
  m.meshes[0].tree = qs2_collision_tree(m.geo_vertices, m.meshes[0].faces);
  m.meshes[1].tree = qs2_collision_tree(m.geo_vertices, m.meshes[1].faces);
  m.texture_names = {"car.tex", "caralpha.tex", "wheel.tex"};
  m.terrain_names = m.texture_names;

  m.view_root = view_leaf(m, 0);
  m.vis_cells = {Qs2VisCell{}};
  m.lods = {
      {{0, 0, 0, int32_t(m.meshes[0].faces.size())}, {1, 0, 0, int32_t(m.meshes[1].faces.size())}}};
  m.transform_root.matrix = identity();
  m.transform_root.meshes = {0, 1};
  for (int32_t part = 2; part < 8; ++part)
    m.transform_root.children.push_back(Qs2TransformNode{identity(), {part}, {}});
  return m;
}

namespace {

// A tyre of the tuning chassis about the x axis, centred on its axle: the
// tread band takes texture `tread` (u round the tyre, v across it), the
// two side walls texture `rim` mapped as a disc (the rim's picture is round).
void add_tuning_wheel(Builder& b, Qs2Mesh& mesh, uint32_t rim, uint32_t tread) {
  constexpr int kSegments = 16;
  constexpr float kRadius = 0.33f * kM, kHalfWidth = 0.14f * kM;
  uint16_t band[2][kSegments + 1], wall[2][kSegments];
  for (int side = 0; side < 2; ++side) {
    const float x = side ? kHalfWidth : -kHalfWidth;
    for (int i = 0; i <= kSegments; ++i) {
      const float a = 2 * kPi * float(i) / float(kSegments);
      band[side][i] = b.vertex({x, kRadius * std::sin(a), kRadius * std::cos(a)},
                               float(i) / float(kSegments) * 4.0f, float(side));
    }
    for (int i = 0; i < kSegments; ++i) {
      const float a = 2 * kPi * float(i) / float(kSegments);
      wall[side][i] = b.vertex({x, kRadius * std::sin(a), kRadius * std::cos(a)},
                               0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
    }
  }
  const uint16_t hub[2] = {b.vertex({-kHalfWidth, 0, 0}, 0.5f, 0.5f),
                           b.vertex({kHalfWidth, 0, 0}, 0.5f, 0.5f)};
  for (int i = 0; i < kSegments; ++i) {
    const int k = (i + 1) % kSegments;
    const float a = 2 * kPi * (float(i) + 0.5f) / float(kSegments);
    const Vector3 radial{0, std::sin(a), std::cos(a)};
    b.quad(mesh, band[0][i], band[0][i + 1], band[1][i + 1], band[1][i], radial, tread);
    b.tri(mesh, hub[0], wall[0][i], wall[0][k], {-1, 0, 0}, rim);
    b.tri(mesh, hub[1], wall[1][k], wall[1][i], {1, 0, 0}, rim);
  }
}

}  // namespace

Qs2Model qs2_demo_tuning_chassis(int type) {
  Qs2Model m;
  m.version = 6;
  Builder b{m, kKindLit};
  // Mesh 0 holds the frame, engine, gearbox and suspension; 1-4 the wheels.
  m.meshes.resize(5);
  Qs2Mesh& body = m.meshes[0];
  constexpr uint32_t kChassis = 8, kGearbox = 9, kEngine = 10;
  // The longer and taller classes: stock, late model, modified.
  const float length = (type == 0 ? 2.1f : type == 1 ? 2.2f : 2.35f) * kM;
  const float cage = (type == 0 ? 1.3f : type == 1 ? 1.25f : 1.15f) * kM;
  const float rail = 0.05f * kM;
  // Two frame rails and the cross members at the axles and the cabin.
  for (const float x : {-0.45f * kM, 0.45f * kM})
    add_box(b, body, {x - rail, 0.32f * kM, -length}, {x + rail, 0.44f * kM, length}, kChassis);
  for (const float z : {-1.35f * kM, -0.6f * kM, 0.6f * kM, 1.35f * kM})
    add_box(b, body, {-0.45f * kM, 0.34f * kM, z - rail}, {0.45f * kM, 0.42f * kM, z + rail},
            kChassis);
  // Bumpers front and back.
  for (const float z : {-length, length})
    add_box(b, body, {-0.7f * kM, 0.38f * kM, z - rail}, {0.7f * kM, 0.48f * kM, z + rail},
            kChassis);
  // The roll cage: four posts and the roof hoop around the seat.
  for (const float x : {-0.55f * kM, 0.55f * kM})
    for (const float z : {-0.6f * kM, 0.6f * kM})
      add_box(b, body, {x - rail, 0.42f * kM, z - rail}, {x + rail, cage, z + rail}, kChassis);
  for (const float x : {-0.55f * kM, 0.55f * kM})
    add_box(b, body, {x - rail, cage - 2 * rail, -0.6f * kM}, {x + rail, cage, 0.6f * kM},
            kChassis);
  for (const float z : {-0.6f * kM, 0.6f * kM})
    add_box(b, body, {-0.55f * kM, cage - 2 * rail, z - rail}, {0.55f * kM, cage, z + rail},
            kChassis);
  // The engine ahead of the cabin, with its air box; the gearbox behind
  // it, the drive shaft and the rear axle.
  add_box(b, body, {-0.3f * kM, 0.42f * kM, 0.85f * kM}, {0.3f * kM, 0.95f * kM, 1.7f * kM},
          kEngine);
  add_box(b, body, {-0.16f * kM, 0.95f * kM, 1.1f * kM}, {0.16f * kM, 1.08f * kM, 1.45f * kM},
          kEngine);
  add_box(b, body, {-0.16f * kM, 0.42f * kM, 0.35f * kM}, {0.16f * kM, 0.72f * kM, 0.85f * kM},
          kGearbox);
  add_box(b, body, {-0.05f * kM, 0.44f * kM, -1.35f * kM}, {0.05f * kM, 0.54f * kM, 0.35f * kM},
          kGearbox);
  add_box(b, body, {-0.62f * kM, 0.43f * kM, -1.41f * kM}, {0.62f * kM, 0.53f * kM, -1.29f * kM},
          kGearbox);
  // Each corner's coil-over and its lower arm out to the hub (the wheels
  // stand at x = +-0.8 m, z = +-1.35 m, 0.48 m up).
  const float corner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (uint32_t w = 0; w < 4; ++w) {
    const float sx = corner[w][0], z = corner[w][1] * 1.35f * kM;
    const float x = sx * 0.58f * kM;
    add_box(b, body, {x - 0.08f * kM, 0.4f * kM, z - 0.08f * kM},
            {x + 0.08f * kM, 0.95f * kM, z + 0.08f * kM}, w);
    const float inner = sx * 0.45f * kM, outer = sx * 0.68f * kM;
    add_box(b, body, {std::min(inner, outer), 0.44f * kM, z - 0.1f * kM},
            {std::max(inner, outer), 0.5f * kM, z + 0.1f * kM}, w);
  }
  for (uint32_t w = 0; w < 4; ++w) add_tuning_wheel(b, m.meshes[1 + w], 4 + w, 11 + w);
  const char* names[] = {"chassis", "wheel fl", "wheel fr", "wheel rl", "wheel rr"};
  for (size_t i = 0; i < m.meshes.size(); ++i) m.meshes[i].name = names[i];
  m.texture_names = {"suspension_fl.tga", "suspension_fr.tga", "suspension_rl.tga",
                     "suspension_rr.tga", "wheel_fl.tga",      "wheel_fr.tga",
                     "wheel_rl.tga",      "wheel_rr.tga",      "chassis.tga",
                     "gearbox.tga",       "engine.tga",        "tread_fl.tga",
                     "tread_fr.tga",      "tread_rl.tga",      "tread_rr.tga"};
  m.view_root = view_leaf(m, 0);
  m.vis_cells = {Qs2VisCell{}};
  m.transform_root.matrix = identity();
  m.transform_root.meshes = {0};
  for (int32_t wheel = 1; wheel < 5; ++wheel)
    m.transform_root.children.push_back(Qs2TransformNode{identity(), {wheel}, {}});
  return m;
}

Anim3dfModel qs2_demo_flag_animation(int frames) {
  constexpr int kCols = 6, kRows = 4;
  constexpr float kWidth = 1.5f, kHeight = 1.0f, kWave = 0.12f;
  Anim3dfModel a;
  a.sample_rate = 10;
  a.texture = "flag";
  for (int f = 0; f < frames; ++f) {
    uint16_t base = uint16_t(a.vertices.size());
    float phase = 2 * kPi * float(f) / float(frames);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        float s = float(c) / float(kCols - 1), t = float(r) / float(kRows - 1);
        // The wave grows from the pole towards the free edge.
        float z = kWave * s * std::sin(2 * kPi * s - phase);
        a.vertices.push_back({{s * kWidth, t * kHeight, z}, s, 1 - t, 255, 255, 255, {0, 0, -1}});
      }
    std::vector<std::array<uint16_t, 3>> tris;
    for (int r = 0; r + 1 < kRows; ++r)
      for (int c = 0; c + 1 < kCols; ++c) {
        uint16_t v00 = uint16_t(base + r * kCols + c), v10 = uint16_t(v00 + 1);
        uint16_t v01 = uint16_t(v00 + kCols), v11 = uint16_t(v01 + 1);
        tris.push_back({v00, v10, v11});
        tris.push_back({v00, v11, v01});
      }
    a.frames.push_back(std::move(tris));
  }
  return a;
}
