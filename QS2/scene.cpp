/*
 * Keeps a tree of nodes with their matrices, tests boxes against a view volume and passes the
 * surviving objects to the bound driver. Camera, culling matrix, hooks and renderer callbacks
 * share one state record, g, which the setters fill before a draw reads it. QS2_DrawViewHier walks
 * nested boxes and uses world matrices as they stand, while QS2_DrawMeshList with cull set
 * refreshes stale nodes itself. Nodes own their children, and their attached objects are freed
 * only on request.
 */
#include "QS2/scene.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QS2/engine.h"
#include "QS2/qs_func.h"
#include "core/etrace.h"

namespace {

constexpr uint32_t kNoDrawMask = 0x1B;  // of a first face's attribute
// Bit 0x04 lies outside the mask, so 0x10 and 0x14 both suppress the draw, while 0x11 does not.
constexpr uint32_t kNoDrawBits = 0x10;  // exactly this among the mask: not drawn

struct SceneState {
  Vector3 position{}, forward{0, 0, 1}, up{0, 1, 0}, right{1, 0, 0};
  Matrix4 view{};
  Matrix4 culling{};
  float far_distance = kQS2DefaultFarCullDistance;
  PoolList hooks;
  bool hooks_made = false;
  int special_pass[2] = {0, 0};
  QS2ViewProjectionSource view_projection = nullptr;
  QS2ObjectMeshRelease release_mesh = nullptr;
  Matrix4 special_matrix{};  // scratch: the renderer's matrix of a special pass
};

SceneState g;

void identity_all() {
  QS2_MatrixIdentity(&g.view);
  QS2_MatrixIdentity(&g.culling);
}

// Declared after g so that it runs after g's own initialisation; both matrices are then identity
// without an explicit start-up call.
const bool g_init = (identity_all(), true);

// Whichever of the two is larger (smaller), as selects.
inline float larger(float a, float b) { return a > b ? a : b; }
inline float smaller(float a, float b) { return a < b ? a : b; }

void draw_view_node(const ViewHierNode* n, const Matrix4* m) {
  if (QS2_BoxCulled(n->min, n->max, m)) return;
  // Only leaves draw: an object on a node with children is passed over. Skipping a culled subtree
  // relies on each box enclosing its children's boxes.
  if (n->child_count) {
    for (uint32_t i = 0; i < n->child_count; ++i) draw_view_node(n->children[i], m);
    return;
  }
  EngineObject* object = n->object;
  if (!object) return;
  float dx = (object->box_min[0] + object->box_max[0]) * 0.5f - g.position.x;
  float dy = (object->box_min[1] + object->box_max[1]) * 0.5f - g.position.y;
  float dz = (object->box_min[2] + object->box_max[2]) * 0.5f - g.position.z;
  object->camera_distance_sq = dx * dx + dy * dy + dz * dz;
  // The world matrix is not refreshed here, so it must already be current. Copying it first keeps
  // hooks from piling up on an earlier draw matrix.
  if (SceneNode* node = object->node) {
    node->draw = node->world;
    QS2_ApplyMatrixHooks(&node->draw);
  }
  // An object without faces gets attribute 0, which passes the test below, so it still reaches the
  // renderer.
  uint32_t attribute = object->face_count > 0 ? object->faces[0].attribute : 0;
  if ((attribute & kNoDrawMask) == kNoDrawBits) return;
  if (auto render = QS2_GetDriver()->RenderObject) render(object);
}

}  // namespace

// --- nodes ---------------------------------------------------------------------

SceneNode* QS2_CreateNode(SceneNode* parent, const char* name) {
  auto* node = new (std::nothrow) SceneNode{};
  if (!node) ETRACE_FATAL("Insufficient memory");
  std::strncpy(node->name, name ? name : "", kQS2NodeNameSize - 1);
  node->name[kQS2NodeNameSize - 1] = '\0';
  QS2_MatrixIdentity(&node->local);
  QS2_MatrixIdentity(&node->world);
  QS2_MatrixIdentity(&node->draw);
  QS2_ListInit(&node->meshes);
  QS2_ListInit(&node->second);
  QS2_ListInit(&node->children);
  // No update has run yet; -1 keeps one in frame 0 from being skipped.
  node->frame_stamp = -1;
  node->parent = parent;
  if (parent) {
    ++parent->child_count;
    QS2_ListAddTail(&parent->children, node);
  }
  return node;
}

void QS2_AttachMesh(SceneNode* node, EngineObject* object) {
  // The object is not taken off any earlier node's list. It must be on one list only, or freeing
  // both nodes with free_meshes set would free it twice.
  object->node = node;
  ++node->mesh_count;
  QS2_ListAddHead(&node->meshes, object);
}

void QS2_UpdateNodeMatrix(SceneNode* node) {
  int frame = QS2_GetFrameNumber();
  if (node->frame_stamp == frame || !node->parent) return;
  SceneNode* parent = node->parent;
  if (parent->frame_stamp != frame) QS2_UpdateNodeMatrix(parent);
  QS2_MatrixMultiply(&node->world, &node->local, &parent->world);
  node->draw = node->world;
  QS2_ApplyMatrixHooks(&node->draw);
  // A local matrix changed after this point takes effect in the next frame, because the stamp
  // makes further updates return early.
  node->frame_stamp = frame;
}

void QS2_FreeObject(EngineObject* object) {
  if (!object) return;
  if (g.release_mesh) g.release_mesh(object);
  QS2_FreeCollisionTree(object->collision_tree);
  std::free(object->faces);
  std::free(object->textures);
  std::free(object);
}

void QS2_FreeNodeTree(SceneNode* node, int free_meshes) {
  // The last list node is an end mark with a null next, so the loop stops before reading its data.
  // The links live outside the children, so deleting a child does not break the walk.
  for (PoolListNode* n = node->children.head.next; n->next; n = n->next) {
    auto* child = static_cast<SceneNode*>(n->data);
    QS2_FreeNodeTree(child, free_meshes);
    delete child;
  }
  QS2_ListEmpty(&node->children);
  node->child_count = 0;
  if (free_meshes)
    for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next)
      QS2_FreeObject(static_cast<EngineObject*>(n->data));
  QS2_ListEmpty(&node->meshes);
  node->mesh_count = 0;
  QS2_ListEmpty(&node->second);
}

// --- matrix hooks ------------------------------------------------------------

void QS2_MatrixHooksReset() {
  if (g.hooks_made) {
    QS2_ListEmpty(&g.hooks);
  } else {
    QS2_ListInit(&g.hooks);
    g.hooks_made = true;
  }
}

void QS2_AddMatrixHook(QS2MatrixHook hook) {
  // Lets a hook be added before any reset; the list must be initialised before it is appended to
  // or walked.
  if (!g.hooks_made) QS2_MatrixHooksReset();
  QS2_ListAddTail(&g.hooks, reinterpret_cast<void*>(hook));
}

void QS2_ApplyMatrixHooks(Matrix4* matrix) {
  if (!g.hooks_made) return;
  for (PoolListNode* n = g.hooks.head.next; n->next; n = n->next)
    reinterpret_cast<QS2MatrixHook>(n->data)(matrix);
}

void QS2_MatrixHooksForget() {
  QS2_ListInit(&g.hooks);
  g.hooks_made = false;
}

// --- camera and culling --------------------------------------------------------

void QS2_SetCamera(const Vector3* position, const Vector3* forward, const Vector3* up,
                   const Vector3* right) {
  // This leaves the view matrix unchanged until QS2_BuildViewMatrix runs, though the distances in
  // draw_view_node use the new position at once.
  g.position = *position;
  g.forward = *forward;
  g.up = *up;
  g.right = *right;
}

void QS2_BuildViewMatrix() {
  const Vector3 &r = g.right, &u = g.up, &f = g.forward, &p = g.position;
  Matrix4& m = g.view;
  m.m[0][0] = r.x, m.m[0][1] = u.x, m.m[0][2] = f.x, m.m[0][3] = 0.0f;
  m.m[1][0] = r.y, m.m[1][1] = u.y, m.m[1][2] = f.y, m.m[1][3] = 0.0f;
  m.m[2][0] = r.z, m.m[2][1] = u.z, m.m[2][2] = f.z, m.m[2][3] = 0.0f;
  // The rows above transpose the camera axes, which inverts the rotation only if they are
  // orthonormal. With the camera at (0, 0, -5) facing +z, m[3][2] is 5, so the world origin lands
  // at depth 5.
  m.m[3][0] = -QS2_Dot3(&p, &r);
  m.m[3][1] = -QS2_Dot3(&p, &u);
  m.m[3][2] = -QS2_Dot3(&p, &f);
  m.m[3][3] = 1.0f;
}

const Matrix4* QS2_GetViewMatrix() { return &g.view; }
const Vector3* QS2_GetCameraPosition() { return &g.position; }
const Vector3* QS2_GetCameraRight() { return &g.right; }
Matrix4* QS2_GetCullingMatrix() { return &g.culling; }
void QS2_SetFarCullDistance(float distance) { g.far_distance = distance; }
float QS2_GetFarCullDistance() { return g.far_distance; }

void QS2_SetSpecialPassFlags(int first, int second) {
  g.special_pass[0] = first;
  g.special_pass[1] = second;
}

void QS2_SetViewProjectionSource(QS2ViewProjectionSource source) { g.view_projection = source; }

int QS2_BoxCulled(const float min[3], const float max[3], const Matrix4* m) {
  float hi[3], lo[3];
  for (int j = 0; j < 3; ++j) {
    // The sign of each matrix element decides whether min or max gives the larger product, so both
    // are computed and sorted per axis before summing.
    float a0 = min[0] * m->m[0][j], b0 = max[0] * m->m[0][j];
    float a1 = min[1] * m->m[1][j], b1 = max[1] * m->m[1][j];
    float a2 = min[2] * m->m[2][j], b2 = max[2] * m->m[2][j];
    hi[j] = larger(a0, b0) + larger(a1, b1) + larger(a2, b2) + m->m[3][j];
    lo[j] = smaller(a0, b0) + smaller(a1, b1) + smaller(a2, b2) + m->m[3][j];
  }
  // Any negative value (its sign bit) culls the box.
  uint32_t bits = std::bit_cast<uint32_t>(hi[2]) | std::bit_cast<uint32_t>(hi[2] - lo[0]) |
                  std::bit_cast<uint32_t>(hi[1] + hi[2]) | std::bit_cast<uint32_t>(hi[0] + hi[2]) |
                  std::bit_cast<uint32_t>(hi[2] - lo[1]) |
                  std::bit_cast<uint32_t>(g.far_distance - lo[2]);
  // With an identity matrix and a box from (5, -1, 1) to (6, 1, 2), hi_z - lo_x = 2 - 5 = -3, so
  // the result is 1. The bounds may come from different corners, so a box just outside an edge can
  // be kept.
  return int(bits >> 31);
}

// --- draws ---------------------------------------------------------------------

void QS2_DrawViewHier(const ViewHierNode* node) {
  if (!node) return;
  const Matrix4* m = &g.culling;
  if ((g.special_pass[0] || g.special_pass[1]) && g.view_projection) {
    // Fetched once before the walk, so the whole subtree is tested against the same matrix.
    g.view_projection(&g.special_matrix);
    m = &g.special_matrix;
  }
  draw_view_node(node, m);
}

void QS2_DrawMeshList(const PoolList* list, int cull) {
  auto render = QS2_GetDriver()->RenderObject;
  for (const PoolListNode* n = list->head.next; n->next; n = n->next) {
    auto* object = static_cast<EngineObject*>(n->data);
    if (cull && object->node) {
      SceneNode* node = object->node;
      if (node->frame_stamp != QS2_GetFrameNumber()) {
        QS2_UpdateNodeMatrix(node);
        // Needed for a root, which QS2_UpdateNodeMatrix leaves untouched and unstamped. For other
        // nodes it repeats the same result, starting again from world so the hooks are not applied
        // twice.
        node->draw = node->world;
        QS2_ApplyMatrixHooks(&node->draw);
      }
      if (QS2_BoxCulled(object->box_min, object->box_max, &node->draw)) continue;
    }
    if (render) render(object);
  }
}

void QS2_SceneResetState() {
  QS2_MatrixHooksForget();
  g.position = {};
  g.forward = {0, 0, 1};
  g.up = {0, 1, 0};
  g.right = {1, 0, 0};
  identity_all();
  g.far_distance = kQS2DefaultFarCullDistance;
  g.special_pass[0] = g.special_pass[1] = 0;
  g.view_projection = nullptr;
  // Objects freed after this are no longer handed to the renderer until a release is installed
  // again, so free them before the reset if it must be told.
  g.release_mesh = nullptr;
}

void QS2_SetObjectMeshRelease(QS2ObjectMeshRelease release) { g.release_mesh = release; }
