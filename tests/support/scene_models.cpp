/*
 * Makes small models in memory from lists of triangles and runs the engine around each scene test.
 * A test describes meshes with mesh() and square(), triangles_model() turns them into a Qs2Model,
 * and SceneTest::build() writes that to a file and loads it back as a fixture. SceneTest holds one
 * fixture at a time and resets the engine on both sides of a test.
 */
#include "tests/support/scene_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QS2/engine.h"
#include "QS2/qs2_writer.h"
#include "core/cleanup.h"
#include "tests/support/scene_driver.h"

MeshSpec mesh(std::string name, std::vector<Tri> tris, uint32_t texture) {
  MeshSpec m;
  m.name = std::move(name);
  m.tris = std::move(tris);
  m.texture = texture;
  return m;
}

Qs2Model triangles_model(const std::vector<MeshSpec>& meshes, bool root_leaf) {
  Qs2Model m;
  m.version = 6;
  uint32_t textures = 1;
  for (const MeshSpec& spec : meshes) {
    Qs2Mesh mesh;
    mesh.name = spec.name;
    for (size_t i = 0; i < spec.tris.size(); ++i) {
      const Tri& t = spec.tris[i];
      // Indices have 16 bits, so all meshes together must stay within 65536 vertices, which is
      // 21845 triangles.
      uint16_t base = uint16_t(m.geo_vertices.size());
      for (const Vector3& p : {t.v0, t.v1, t.v2}) {
        m.geo_vertices.push_back(p);
        m.decal_vertices.push_back({p.x, p.z});
      }
      uint32_t flags = i < spec.flags.size() ? spec.flags[i] : 0;
      // Position and texture vertices are added in step, so the same indices serve both. The
      // texture number fills the upper 16 bits: texture 2 without flags gives 0x20000.
      mesh.faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)},
                            {base, uint16_t(base + 1), uint16_t(base + 2)},
                            flags | spec.texture << 16});
    }
    if (spec.tree) mesh.tree = qs2_collision_tree(m.geo_vertices, mesh.faces);
    textures = std::max(textures, spec.texture + 1);
    m.meshes.push_back(std::move(mesh));
  }
  for (uint32_t t = 0; t < textures; ++t)
    m.texture_names.push_back("t" + std::to_string(t) + ".tex");

  // The box holds three minima, then three maxima.
  auto leaf = [&](uint32_t i) {
    auto box = qs2_faces_box(m.geo_vertices, m.meshes[i].faces);
    Qs2ViewNode n{};
    std::copy(box.begin(), box.begin() + 3, n.min);
    std::copy(box.begin() + 3, box.end(), n.max);
    n.mesh = i;
    return n;
  };
  // A root leaf covers mesh 0 alone, so it needs at least one mesh.
  if (root_leaf) {
    m.view_root = leaf(0);
  } else {
    for (int k = 0; k < 3; ++k) {
      // Starts inside out so that the first leaf sets both bounds.
      m.view_root.min[k] = INFINITY;
      m.view_root.max[k] = -INFINITY;
    }
    for (uint32_t i = 0; i < m.meshes.size(); ++i) {
      m.view_root.children.push_back(leaf(i));
      const Qs2ViewNode& c = m.view_root.children.back();
      for (int k = 0; k < 3; ++k) {
        m.view_root.min[k] = std::min(m.view_root.min[k], c.min[k]);
        m.view_root.max[k] = std::max(m.view_root.max[k], c.max[k]);
      }
    }
  }
  m.vis_cells = {Qs2VisCell{0, {0}}};
  QS2_MatrixIdentity(&m.transform_root.matrix);
  for (int32_t i = 0; i < int32_t(m.meshes.size()); ++i) m.transform_root.meshes.push_back(i);
  return m;
}

std::vector<Tri> square(float x0, float z0, float side, float y, bool up) {
  Vector3 a{x0, y, z0}, b{x0 + side, y, z0}, c{x0 + side, y, z0 + side}, d{x0, y, z0 + side};
  // Up: cross(v2 - v0, v1 - v0) points +y for (a, b, d) and (c, d, b).
  if (up) return {{a, b, d}, {c, d, b}};
  // Swapping vertices 1 and 2 turns the normal over: for side 2, from (0, 4, 0) to (0, -4, 0).
  return {{a, d, b}, {c, b, d}};
}

void SceneTest::SetUp() {
  cleanup_run_all();
  QS2_ResetEngineState();
  scene_driver_calls().clear();
  scene_driver_terrain_maps().clear();
  // The driver record is set before QS2_Init(), and the list is cleared again after it so that a
  // test sees only its own calls.
  QS2_SetDriverRecord(0, scene_driver());
  QS2_Init();
  scene_driver_calls().clear();
}

void SceneTest::TearDown() {
  // Goes before the engine reset, because freeing the fixture still works on the engine's records.
  scene_fixture_free(fixture_);
  fixture_ = nullptr;
  QS2_ResetEngineState();
  cleanup_run_all();
}

SceneFixture* SceneTest::build(const Qs2Model& model, const SceneFixtureOptions& options) {
  // The old fixture must go before the new one is built: scene_fixture_free() frees all
  // level-of-detail records, which would include the new fixture's.
  scene_fixture_free(fixture_);
  fixture_ =
      scene_fixture_build(model, dir_.file("model" + std::to_string(files_++) + ".qs2"), options);
  return fixture_;
}

EngineObject* SceneTest::object(const char* name) const {
  for (EngineObject* o : fixture_->objects)
    if (std::strcmp(scene_fixture_name(o), name) == 0) return o;
  // Marks the test as failed without stopping it, so the caller still receives the null.
  ADD_FAILURE() << "no mesh " << name;
  return nullptr;
}
