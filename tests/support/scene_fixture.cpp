/*
 * Turns a model file into the engine's scene structures without a renderer, and takes them down
 * again. Loading copies the vertices first, then makes one object per mesh whose faces point into
 * those vertex arrays, then runs the engine's steps for nodes, view hierarchy, visibility and
 * levels of detail. g_names links each object to its mesh name, which the scene driver uses to log
 * draws. Freeing must go by the owner of each object: those with level-of-detail records go with
 * the records, the others one by one.
 */
#include "tests/support/scene_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "QS2/collision.h"
#include "QS2/lod.h"
#include "QS2/mesh_common.h"
#include "QS2/qs2_writer.h"
#include "QS2/qs_func.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "core/etrace.h"

namespace {

// Keyed by address, so scene_fixture_free() removes each entry before its object is freed and the
// address can be used again.
std::map<const EngineObject*, std::string> g_names;

EngineObject* build_object(SceneFixture* s, const DataFileMesh* mesh) {
  // Zeroed memory leaves every field not set below null or 0.
  auto* o = static_cast<EngineObject*>(std::calloc(1, sizeof(EngineObject)));
  o->frame_stamp = -1;
  o->face_count = mesh->face_count;
  // The spare element keeps the request above zero for a mesh without faces.
  o->faces = static_cast<Face*>(std::calloc(size_t(mesh->face_count) + 1, sizeof(Face)));
  for (int k = 0; k < 3; ++k) {
    // The box starts inside out so that the first vertex replaces both bounds; this holds for
    // coordinates within a million of zero.
    o->box_min[k] = 1000000.0f;
    o->box_max[k] = -1000000.0f;
  }
  const uint8_t* record = QS_GetMeshFaces(mesh);
  for (int i = 0; i < mesh->face_count; ++i, record = QS_NextFace(record)) {
    int v[3], t[3];
    uint32_t attribute;
    QS_GetFace(record, &v[0], &v[1], &v[2], &t[0], &t[1], &t[2], &attribute);
    Face& f = o->faces[i];
    f.attribute = attribute;  // base position 0: one model per fixture
    uint32_t kind = attribute & kFaceKindMask;
    if (kind == 2) o->has_lit_faces = 1;
    for (int k = 0; k < 3; ++k) {
      // Faces keep raw pointers into the fixture's vectors, so these must not be resized once an
      // object is built.
      f.vertex[k] = &s->vertices[size_t(v[k])];
      // Kind 3 has no texture vertices, and tex_vertices has arrays for kinds 0 to 2 only.
      f.tex_vertex[k] = kind == 3 ? nullptr : &s->tex_vertices[kind][size_t(t[k])];
      const Vector3& p = f.vertex[k]->position;
      const float c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        if (c[a] < o->box_min[a]) o->box_min[a] = c[a];
        if (c[a] > o->box_max[a]) o->box_max[a] = c[a];
      }
    }
  }
  float diagonal2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    o->centre[a] = (o->box_min[a] + o->box_max[a]) / 2.0f;
    float e = o->box_max[a] - o->box_min[a];
    diagonal2 += e * e;
  }
  // Half the box diagonal reaches every corner from the centre: a box of 3 x 4 x 0 gives sqrt(25)
  // / 2 = 2.5.
  o->radius = std::sqrt(diagonal2) / 2.0f;
  o->collision_tree = QS_GetMeshCollisionTree(mesh);
  QS2_BindCollisionTree(o->collision_tree, o->faces);
  g_names[o] = mesh->name;
  return o;
}

void build_vertices(SceneFixture* s, const DataFile* image) {
  int n = QS_GetGeoVertexCount(image);
  s->vertices.resize(size_t(n));
  const uint8_t* g = QS_GetGeoVertices(image);
  for (int i = 0; i < n; ++i, g = QS_NextGeoVertex(g)) {
    EngineVertex& v = s->vertices[size_t(i)];
    v.tag = -1;
    QS_GetGeoVertex(g, &v.position.x, &v.position.y, &v.position.z);
  }
  // Each kind has its own record layout and so its own reader and step function. Colour and extra
  // are read only because the readers deliver them, then dropped.
  for (int kind = 0; kind < 3; ++kind) {
    int count = QS_GetTexVertexCount(image, kind);
    s->tex_vertices[kind].resize(size_t(count));
    const uint8_t* t = QS_GetTexVertices(image, kind);
    for (int i = 0; i < count; ++i) {
      FixtureTexVertex& out = s->tex_vertices[kind][size_t(i)];
      uint32_t colour, extra;
      if (kind == 0) {
        QS_GetDecalTexVertex(t, &out.u, &out.v);
        t = QS_NextDecalTexVertex(t);
      } else if (kind == 1) {
        QS_GetPrelitTexVertex(t, &out.u, &out.v, &colour);
        t = QS_NextPrelitTexVertex(t);
      } else {
        QS_GetLitTexVertex(t, &out.u, &out.v, &colour, &extra);
        t = QS_NextLitTexVertex(t);
      }
    }
  }
}

}  // namespace

SceneFixture* scene_fixture_load(const char* path, const SceneFixtureOptions& options) {
  DataFile* image = QS_LoadDataFile(path);
  auto* s = new SceneFixture;
  // Must come before build_object(), which takes addresses inside these arrays.
  build_vertices(s, image);
  for (DataFileMesh* m = QS_GetFirstMesh(image); m; m = QS_GetNextMesh(m))
    s->objects.push_back(build_object(s, m));
  int count = int(s->objects.size());
  s->root = QS2_CreateNode(nullptr, "Test");
  QS2_BuildSceneNodes(s->root, QS_GetTransformRoot(image), s->objects.data(), count);
  if (options.view_hierarchy) {
    s->view_hierarchy = QS2_BuildViewHierarchy(s->objects.data(), count);
    // Remembers whether the engine took the cells, since only then does scene_fixture_free() call
    // QS2_VisFree().
    s->adopted = QS2_VisAdopt(image, s->view_hierarchy) != 0;
  }
  QS2_BuildLodRecords(image, s->objects.data(), count, options.lod_flag);
  // The image is still read by the level-of-detail step above, so it is released last.
  QS_FreeDataFile(image);
  return s;
}

SceneFixture* scene_fixture_build(const Qs2Model& model, const std::string& path,
                                  const SceneFixtureOptions& options) {
  if (!qs2_save(model, path)) ETRACE_FATAL("Cannot write the fixture model %s", path.c_str());
  return scene_fixture_load(path.c_str(), options);
}

void scene_fixture_free(SceneFixture* s) {
  // Null is accepted, which lets SceneTest free its fixture whether or not a test built one.
  if (!s) return;
  // The records free their levels' objects; the fixture frees the others.
  std::vector<EngineObject*> plain;
  // The lod fields must be read now: QS2_LodFreeAll() frees the objects that have one.
  for (EngineObject* o : s->objects) {
    g_names.erase(o);
    if (!o->lod) plain.push_back(o);
  }
  QS2_LodFreeAll();
  for (EngineObject* o : plain) QS2_FreeObject(o);
  QS2_FreeNodeTree(s->root, 0);
  delete s->root;
  if (s->adopted) QS2_VisFree();
  QS2_FreeViewHierarchy(s->view_hierarchy);
  delete s;
}

namespace {

// Walks the node and, by recursion, its children. Each list ends at a node whose next is null, and
// that node's data is not read. An object must hang on one node only, or it would be collected and
// freed twice.
void collect_plain(SceneNode* node, std::vector<EngineObject*>* out) {
  for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next)
    if (!static_cast<EngineObject*>(n->data)->lod)
      out->push_back(static_cast<EngineObject*>(n->data));
  for (PoolListNode* n = node->children.head.next; n->next; n = n->next)
    collect_plain(static_cast<SceneNode*>(n->data), out);
}

}  // namespace

void scene_free_loaded_models(const std::vector<SceneNode*>& roots) {
  std::vector<EngineObject*> plain;
  for (SceneNode* root : roots)
    if (root) collect_plain(root, &plain);
  // The plain objects are collected before this call because the walk reads the lod field of every
  // object, and the nodes are freed last because the walk needs them.
  QS2_LodFreeAll();
  for (EngineObject* o : plain) QS2_FreeObject(o);
  for (SceneNode* root : roots)
    if (root) {
      QS2_FreeNodeTree(root, 0);
      delete root;
    }
}

// The text belongs to g_names and stays valid until the object's fixture is freed.
const char* scene_fixture_name(const EngineObject* object) {
  auto it = g_names.find(object);
  return it == g_names.end() ? "?" : it->second.c_str();
}
