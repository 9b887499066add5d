// Builds a model's engine geometry the way the renderer's model load does,
// without drawable meshes, so that the collision, terrain and scene code can
// be tested and measured on models our writer makes: EngineVertex records,
// texture-vertex records (u, v only), faces, one EngineObject per mesh with
// its bound collision tree, then the engine's own build steps (view
// hierarchy, scene nodes under a root "Test", level-of-detail records,
// visibility cells). No gtest here: the benchmarks use it too.
#pragma once
#include <string>
#include <vector>

#include "QS2/engine_types.h"

struct Qs2Model;

// A texture-vertex record of the fixture: u and v as in the file.
struct FixtureTexVertex {
  float u, v;
};

struct SceneFixture {
  std::vector<EngineVertex> vertices;
  std::vector<FixtureTexVertex> tex_vertices[3];  // decal, prelit, lit
  std::vector<EngineObject*> objects;             // by mesh index
  ViewHierNode* view_hierarchy = nullptr;
  SceneNode* root = nullptr;
  bool adopted = false;  // the visibility cells went to the engine
};

struct SceneFixtureOptions {
  int lod_flag = 0;
  bool view_hierarchy = true;  // build it and adopt the cells
};

// Loads the file (QS_LoadDataFile, so its failures are fatal) and builds the
// scene. Needs QS2_Init (the list pool).
SceneFixture* scene_fixture_load(const char* path, const SceneFixtureOptions& options = {});
// Writes the model to the path first.
SceneFixture* scene_fixture_build(const Qs2Model& model, const std::string& path,
                                  const SceneFixtureOptions& options = {});
// Frees the level-of-detail records with their objects, the other objects,
// the nodes, the view hierarchy and the adopted cells.
void scene_fixture_free(SceneFixture* fixture);
// The file's name of the object's mesh ("?" for an object the fixture did
// not make).
const char* scene_fixture_name(const EngineObject* object);

// Frees the models a renderer loaded under these roots, the roots with
// them: the objects without levels of detail, then every level-of-detail
// record with its levels' objects (QS2_LodFreeAll), then the nodes. The
// meshes must be gone from the mesh manager first (it writes through the
// objects).
void scene_free_loaded_models(const std::vector<SceneNode*>& roots);
