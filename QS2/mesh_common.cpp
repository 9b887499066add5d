/*
 * Turns the reader's parsed scene data into the linked structures the engine works on. Mesh
 * indices from view leaves, transform nodes and level-of-detail entries all pass through one
 * bounds-checked lookup in the caller's object table, so the objects must exist first.
 * Level-of-detail records take their owning node from those objects, so they are built after the
 * scene nodes.
 */
#include "QS2/mesh_common.h"

#include <cstdlib>
#include <vector>

#include "QS2/lod.h"
#include "QS2/qs_func.h"
#include "QS2/scene.h"
#include "QS2/visibility.h"
#include "core/etrace.h"

namespace {

constexpr char kNodeName[] = "test";

// The index is unsigned, so a negative mesh number cast by a caller becomes huge and fails the
// same upper-bound test.
EngineObject* object_of(EngineObject* const* objects, int count, uint32_t index,
                        const char* section) {
  if (index >= uint32_t(count)) QS_BAD_DATA("mesh index", section);
  return objects[index];
}

// Copies the subtree of `from` into array[*next] onwards, in pre-order.
ViewHierNode* copy_node(const ViewHierNode* from, ViewHierNode* array, int* next,
                        EngineObject* const* objects, int count) {
  // The slot is claimed before the children are visited, which gives the pre-order: with two
  // children, the first having one child of its own, the root lands in 0, the first child in 1,
  // the grandchild in 2 and the second child in 3.
  ViewHierNode* to = &array[(*next)++];
  for (int k = 0; k < 3; ++k) {
    to->min[k] = from->min[k];
    to->max[k] = from->max[k];
  }
  to->source = from;
  to->child_count = from->child_count;
  to->leaf = from->leaf;
  if (from->child_count == 0) {
    // The low 16 bits of a leaf's value are its mesh index.
    to->object = object_of(objects, count, from->leaf & 0xFFFF, "LoadViewHier");
    return to;
  }
  auto** children =
      static_cast<ViewHierNode**>(std::malloc(sizeof(ViewHierNode*) * from->child_count));
  if (!children) ETRACE_FATAL("Insufficient memory for view hierarchy\n");
  to->children = children;
  for (uint32_t i = 0; i < from->child_count; ++i)
    children[i] = copy_node(from->children[i], array, next, objects, count);
  return to;
}

}  // namespace

ViewHierNode* QS2_BuildViewHierarchy(EngineObject* const* objects, int object_count) {
  const ViewHierNode* root = QS_GetViewHierRoot();
  if (!root) return nullptr;
  int count = QS2_ViewHierCount(root);
  // Zeroed, so that a load stopped half way leaves nodes without children
  // arrays for the free.
  auto* array = static_cast<ViewHierNode*>(std::calloc(size_t(count), sizeof(ViewHierNode)));
  if (!array) ETRACE_FATAL("Insufficient memory for view hierarchy");
  int next = 0;
  copy_node(root, array, &next, objects, object_count);
  QS_FreeViewHierRoot();
  return array;
}

void QS2_FreeViewHierarchy(ViewHierNode* array) {
  if (!array) return;
  QS2_VisForgetViewHierarchy(array);
  // Counted before the loop, because the tree is linked through the children arrays that the loop
  // frees.
  int count = QS2_ViewHierCount(array);
  for (int i = 0; i < count; ++i)
    if (array[i].child_count) std::free(array[i].children);
  std::free(array);
}

void QS2_BuildSceneNodes(SceneNode* node, const TransformNode* transform,
                         EngineObject* const* objects, int object_count) {
  for (const DataFileMesh* mesh : transform->meshes)
    QS2_AttachMesh(
        node, object_of(objects, object_count, uint32_t(mesh->index), "Transformation Matrix"));
  for (const auto& child : transform->children)
    QS2_BuildSceneNodes(QS2_CreateNode(node, kNodeName), child.get(), objects, object_count);
}

void QS2_BuildLodRecords(const DataFile* image, EngineObject* const* objects, int object_count,
                         int distance_flag) {
  for (const DataFileLod& lod : image->lods) {
    int n = lod.level_count;
    std::vector<EngineObject*> meshes(static_cast<size_t>(n));
    std::vector<int32_t> polygons(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // With n = 3, i = 0 reads file level 2 and i = 2 reads file level 0.
      const DataFileLodLevel& level = lod.levels[size_t(n - 1 - i)];
      meshes[size_t(i)] = object_of(objects, object_count, uint32_t(level.mesh_index), "LODs");
      polygons[size_t(i)] = level.polygons;
    }
    LodRecord* record = QS2_LodCreate(n, meshes.data(), polygons.data(), distance_flag);
    // The most detailed mesh sits last after the reversal; n must be at least 1 here.
    SceneNode* owner = meshes[size_t(n - 1)]->node;
    for (EngineObject* object : meshes) object->lod = record;
    for (EngineObject* object : meshes) object->node = owner;
  }
}
