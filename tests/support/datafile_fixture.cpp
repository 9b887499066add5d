#include "tests/support/datafile_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

namespace {

using Bytes = std::vector<uint8_t>;

void add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void add_text(Bytes& b, const char* text) {
  for (const char* p = text; *p; ++p) b.push_back(uint8_t(*p));
}

// Little-endian 32-bit floats, typed from their IEEE patterns.
#define F0 0x00, 0x00, 0x00, 0x00        // 0.0
#define F1 0x00, 0x00, 0x80, 0x3F        // 1.0
#define FHALF 0x00, 0x00, 0x00, 0x3F     // 0.5
#define FQUARTER 0x00, 0x00, 0x80, 0x3E  // 0.25
#define F2 0x00, 0x00, 0x00, 0x40        // 2.0
#define F3 0x00, 0x00, 0x40, 0x40        // 3.0
#define F4 0x00, 0x00, 0x80, 0x40        // 4.0
#define F5 0x00, 0x00, 0xA0, 0x40        // 5.0
#define F10 0x00, 0x00, 0x20, 0x41       // 10.0
#define FM1 0x00, 0x00, 0x80, 0xBF       // -1.0
#define F30 0x00, 0x00, 0xF0, 0x41       // 30.0
#define F45 0x00, 0x00, 0x34, 0x42       // 45.0
#define F50 0x00, 0x00, 0x48, 0x42       // 50.0
#define MARKER 0x78, 0x56, 0x34, 0x12
#define I32(n) n, 0x00, 0x00, 0x00

Matrix4 identity() {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  return m;
}

}  // namespace

std::vector<uint8_t> qs2_fixture_bytes() {
  Bytes b;
  add_text(b, "Quindle Spanworks II Data File");
  add(b, {0x00});
  add(b, {I32(6)});  // version 6: meshes are named
  // GeoVerts: (0, 0, 0), (1, 0, 0), (0, 0, 1)
  add(b, {I32(3), F0, F0, F0, F1, F0, F0, F0, F0, F1, MARKER});
  // Decal TexVerts: (0.5, 0.25)
  add(b, {I32(1), FHALF, FQUARTER, MARKER});
  // Prelit TexVerts: none
  add(b, {I32(0), MARKER});
  // Lit TexVerts: (1, 0), colour 0x11223344, extra 0xCCBBAA
  add(b, {I32(1), F1, F0, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB, 0xCC, MARKER});
  // Lights: one point light at (2, 3, 4), colour (1, 0.5, 0.25), range 10,
  // one 76-byte record after it; one spot light at (0, 5, 0) pointing down.
  add(b, {I32(1), F2, F3, F4, F1, FHALF, FQUARTER, F0, F10, I32(1)});
  b.insert(b.end(), 76, 0xEE);
  add(b, {I32(1), F0, F5, F0, F1, F1, F1, F0, FM1, F0, F30, F45, F50, MARKER});
  // Meshes: one mesh, unused word 0xDEADBEEF, one face (0, 1, 2) of kind 0
  // with texture 0 and flag bit 3; a tree of one node; the name "road".
  add(b, {I32(1), 0xEF, 0xBE, 0xAD, 0xDE, I32(1)});
  add(b, {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, I32(8)});
  add(b, {I32(1), F0, F0, F0, F1, F0, F1, 0x01, 0x00});       // root box, one child
  add(b, {FHALF, 0, 0, 0, 2, 0, 2, 0x00, 0x00, 0x00, 0x00});  // node: leaf of face 0
  add(b, {I32(4)});
  add_text(b, "road");
  add(b, {MARKER, MARKER});  // after the mesh; after the meshes
  // View hierarchy: one leaf for mesh 0.
  add(b, {F0, F0, F0, F1, F0, F1, 0x00, 0x00, 0x00, 0x00, MARKER});
  // Texture and terrain names.
  add(b, {I32(1), I32(8)});
  add_text(b, "dirt.tex");
  add(b, {MARKER, I32(1), I32(8)});
  add_text(b, "dirt.ter");
  add(b, {MARKER});
  // LODs: one entry of one level: mesh 0, polygons 1.
  add(b, {I32(1), I32(1), I32(0), I32(0), I32(0), I32(1), MARKER});
  // Transform: identity, mesh 0, no children.
  add(b, {F1, F0, F0, F0, F0, F1, F0, F0, F0, F0, F1, F0, F0, F0, F0, F1});
  add(b, {I32(1), I32(0), I32(0), MARKER});
  // Vis: 3 cells, 1 reference; cell 0 splits x, lists node 0, upper cell 2.
  add(b, {I32(3), I32(1), 'x', 0x01, 0x00, 0x00, 0x00, I32(0), I32(2)});
  add(b, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, MARKER});
  // Vis box (0, 0, 0)-(1, 0, 1).
  add(b, {0x01, F0, F0, F0, F1, F0, F1, MARKER});
  // Sound regions: one record of the words 1 to 21.
  add(b, {I32(1)});
  for (uint8_t w = 1; w <= 21; ++w) add(b, {I32(w)});
  add(b, {MARKER});
  return b;
}

Qs2Model qs2_fixture_model() {
  Qs2Model m;
  m.version = 6;
  m.geo_vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  m.decal_vertices = {{0.5f, 0.25f}};
  m.lit_vertices = {{1, 0, 0x11223344, 0xCCBBAA}};
  Qs2PointLight light{{2, 3, 4}, 1, 0.5f, 0.25f, 0, 10, {}};
  std::array<uint8_t, 76> filler;
  filler.fill(0xEE);
  light.extra.push_back(filler);
  m.point_lights.push_back(light);
  m.spot_lights.push_back({{0, 5, 0}, 1, 1, 1, {0, -1, 0}, 30, 45, 50});
  Qs2Mesh mesh;
  mesh.unused = 0xDEADBEEF;
  mesh.faces = {{{0, 1, 2}, {0, 0, 0}, 8}};
  Qs2CollisionTree tree{{0, 0, 0}, {1, 0, 1}, 0, {}};
  tree.children.push_back({0.5f, {0, 0, 0, 2, 0, 2}, 0, {}});
  mesh.tree = tree;
  mesh.name = "road";
  m.meshes.push_back(mesh);
  m.view_root = {{0, 0, 0}, {1, 0, 1}, 0, {}};
  m.texture_names = {"dirt.tex"};
  m.terrain_names = {"dirt.ter"};
  m.lods = {{{0, 0, 0, 1}}};
  m.transform_root = {identity(), {0}, {}};
  m.vis_cells = {{'x', {0}, 0, 2}, {}, {}};
  m.vis_box = std::array<float, 6>{0, 0, 0, 1, 0, 1};
  std::array<uint32_t, 21> words;
  for (uint32_t i = 0; i < 21; ++i) words[i] = i + 1;
  m.sound_regions = {words};
  return m;
}

Qs2Model qs2_small_model() {
  Qs2Model m;
  m.version = 6;
  m.geo_vertices = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}, {4, 0, 4}, {8, 1, 0}};
  m.prelit_vertices = {{0, 0, 1, 2, 3, 4},
                       {1, 0, 5, 6, 7, 8},
                       {0, 1, 9, 10, 11, 12},
                       {1, 1, 13, 14, 15, 16},
                       {2, 0, 17, 18, 19, 20}};
  Qs2Mesh ground;
  ground.faces = {{{0, 1, 2}, {0, 1, 2}, 1}, {{1, 3, 2}, {1, 3, 2}, 1 | 1u << 16}};
  ground.tree = qs2_collision_tree(m.geo_vertices, ground.faces);
  ground.name = "ground";
  Qs2Mesh ramp;
  ramp.faces = {{{1, 4, 3}, {0, 0, 0}, 3}};  // kind 3: no texture vertices
  ramp.name = "ramp";
  m.meshes = {ground, ramp};
  // Pre-order: 0 root, 1 inner, 2 leaf (mesh 0), 3 leaf (mesh 1), 4 leaf (mesh 1).
  Qs2ViewNode leaf0{{0, 0, 0}, {4, 0, 4}, 0, {}}, leaf1{{4, 0, 0}, {8, 1, 4}, 1, {}};
  Qs2ViewNode inner{{0, 0, 0}, {8, 1, 4}, 0, {leaf0, leaf1}};
  m.view_root = {{0, 0, 0}, {8, 1, 4}, 0, {inner, leaf1}};
  m.texture_names = {"a.tex", "b.tex"};
  m.terrain_names = {"a.ter"};
  m.lods = {{{0, 0, 0, 2}, {1, 0, 0, 1}}};
  Matrix4 shifted = identity();
  shifted.m[3][0] = 2;
  m.transform_root = {identity(), {0}, {{shifted, {1, 1}, {}}}};
  // Cell 0 splits z (upper 3); cell 1 splits x (upper 2); cells 2 and 3 leaves.
  m.vis_cells = {{'z', {0}, 0, 3}, {'x', {2, 4}, 7, 2}, {'\0', {}, 0, 0}, {'\0', {3}, 0, 0}};
  return m;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

std::vector<uint8_t> model_bytes(const Qs2Model& model) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(qs2_write(model, &bytes));
  return bytes;
}
