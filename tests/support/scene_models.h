// Small models for the scene tests, written by our writer at test time, and
// the test base that starts the engine on the scene driver.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QS2/qs2_writer.h"
#include "tests/support/fatal.h"
#include "tests/support/scene_fixture.h"

// A triangle by its vertices 0, 1, 2; its collision normal is
// cross(v2 - v0, v1 - v0).
struct Tri {
  Vector3 v0, v1, v2;
};

struct MeshSpec {
  std::string name;
  std::vector<Tri> tris;
  uint32_t texture = 0;         // texture number of every face
  std::vector<uint32_t> flags;  // attribute bits per face above the kind (none: 0)
  bool tree = true;             // with a collision tree
};

MeshSpec mesh(std::string name, std::vector<Tri> tris, uint32_t texture = 0);

// Decal faces whose texture coordinates are (x, z) of each vertex; one
// vertex per corner; texture names "t0.tex" up to the highest number used;
// a view hierarchy of one leaf per mesh under the root (node i + 1 is mesh
// i), or the one mesh as the root leaf when root_leaf is set; one leaf
// visibility cell listing the root, no visibility box; every mesh on the
// transform root.
Qs2Model triangles_model(const std::vector<MeshSpec>& meshes, bool root_leaf = false);

// The square [x0, x0 + side] x [z0, z0 + side] at height y as two faces
// facing up (or down).
std::vector<Tri> square(float x0, float z0, float side, float y, bool up = true);

// Engine start-up on the scene driver before each test, state reset after.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  SceneFixture* build(const Qs2Model& model, const SceneFixtureOptions& options = {});
  // The fixture's object of a mesh, by name.
  EngineObject* object(const char* name) const;
  TempDir dir_;
  SceneFixture* fixture_ = nullptr;
  int files_ = 0;
};
