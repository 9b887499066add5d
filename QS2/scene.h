// The scene hierarchy and its drawing: scene nodes with their per-frame
// matrices and the matrix hooks, the camera and view matrix, box culling,
// and the draws of the view hierarchy and of a node's mesh list.
//
// Scene nodes form a tree (SceneNode in engine_types.h): a node's world
// matrix is its local matrix times its parent's world matrix, brought up to
// date at most once per engine frame (the node's frame stamp against
// QS2_GetFrameNumber); its draw matrix is the world matrix after the matrix
// hooks (the modes' field-of-view zooms). A root node's world matrix is
// whatever its owner set.
//
// Culling works in the output space of a culling matrix, where the view
// volume is -z <= x <= z, -z <= y <= z and 0 <= z <= F, F the far culling
// distance: the race scene folds its field of view into the matrix's x and y
// columns and fills the scene's culling matrix every frame.
//
// Memory: nodes come from QS2_CreateNode. EngineObject records, their face
// arrays and texture lists come from std::malloc (the renderer's model load
// allocates them); the frees here release them with std::free, and the
// collision trees with QS2_FreeCollisionTree.
//
// The draws call the renderer only through the engine's entry points
// (QS2_GetDriver). Module state (camera, culling matrix, far distance, hook
// list, special-pass flags) is engine-wide; main thread only; the draws use
// scratch values and are not re-entrant.
#pragma once
#include "QS2/engine_types.h"
#include "QS2/pool_list.h"
#include "QS2/qs2_maths.h"

constexpr float kQS2DefaultFarCullDistance = 1000.0f;
constexpr int kQS2NodeNameSize = 12;  // at most 11 characters and the terminator

using QS2MatrixHook = void (*)(Matrix4* matrix);
// The renderer's current view x projection matrix (its kept copies).
using QS2ViewProjectionSource = void (*)(Matrix4* out);

// --- nodes ---------------------------------------------------------------------

// A new node under parent (or a root when parent is null): the name copied
// (cut to 11 characters), local and world identity, its lists empty, mesh and
// child counts 0, frame stamp -1; appended to the parent's child list and
// counted there. Needs the list pool; fatal "Insufficient memory" when the
// node cannot be allocated.
SceneNode* QS2_CreateNode(SceneNode* parent, const char* name);
// Sets the object's owning node and adds it at the head of the node's mesh
// list, counting it.
void QS2_AttachMesh(SceneNode* node, EngineObject* object);
// Nothing when the node's stamp is the current engine frame or the node has
// no parent. Otherwise brings a parent whose stamp differs up to date first,
// then world = local x parent world, draw = world with the hooks applied, and
// the stamp becomes the current frame.
void QS2_UpdateNodeMatrix(SceneNode* node);
// Frees every child node after its subtree and empties the child list; with
// free_meshes set also every attached object (QS2_FreeObject); empties the
// mesh list and the second list. The node itself stays.
void QS2_FreeNodeTree(SceneNode* node, int free_meshes);
// Frees an object's collision tree, faces, texture list and the object,
// after handing it to the renderer's mesh release when one is installed.
void QS2_FreeObject(EngineObject* object);
// The renderer's release of an object's drawable mesh, called by
// QS2_FreeObject before the record goes (so the renderer keeps no pointer
// into a freed record); null: nothing is called.
using QS2ObjectMeshRelease = void (*)(EngineObject* object);
void QS2_SetObjectMeshRelease(QS2ObjectMeshRelease release);

// --- matrix hooks ------------------------------------------------------------

// Creates the hook list on first use, else empties it.
void QS2_MatrixHooksReset();
// Appends a hook (after QS2_MatrixHooksReset).
void QS2_AddMatrixHook(QS2MatrixHook hook);
// Calls every hook on the matrix, in list order.
void QS2_ApplyMatrixHooks(Matrix4* matrix);

// --- camera and culling --------------------------------------------------------

void QS2_SetCamera(const Vector3* position, const Vector3* forward, const Vector3* up,
                   const Vector3* right);
// View matrix = rows (right.x, up.x, forward.x, 0), (right.y, up.y, forward.y,
// 0), (right.z, up.z, forward.z, 0), (-p.right, -p.up, -p.forward, 1).
void QS2_BuildViewMatrix();
const Matrix4* QS2_GetViewMatrix();
// The scene camera position and right axis given to QS2_SetCamera.
const Vector3* QS2_GetCameraPosition();
const Vector3* QS2_GetCameraRight();
// The scene's culling matrix, filled by the race scene each frame.
Matrix4* QS2_GetCullingMatrix();
void QS2_SetFarCullDistance(float distance);
float QS2_GetFarCullDistance();
// The race scene's two special-pass flags (the mirror pass among them):
// while either is set, the view-hierarchy draw culls against the renderer's
// view x projection matrix instead of the culling matrix.
void QS2_SetSpecialPassFlags(int first, int second);
// The renderer's view x projection (installed by the renderer; without one
// the culling matrix stands in).
void QS2_SetViewProjectionSource(QS2ViewProjectionSource source);

// 1 when the box [min, max] lies wholly outside the view volume of m, else 0.
// Interval arithmetic gives the largest (hi) and smallest (lo) value of each
// output coordinate over the box; the box is culled when any of hi_z,
// hi_z - lo_x, hi_y + hi_z, hi_x + hi_z, hi_z - lo_y, F - lo_z is negative
// (a negative zero included). Branch-free.
int QS2_BoxCulled(const float min[3], const float max[3], const Matrix4* m);

// --- draws ---------------------------------------------------------------------

// Draws the subtree of a view-hierarchy node: a culled box stops the walk;
// at a leaf the object gets its squared distance from the camera, its node's
// draw matrix is set to the world matrix with the hooks applied, and it is
// drawn through RenderObject unless its first face's attribute has, among
// the bits 0x1B, exactly 0x10.
void QS2_DrawViewHier(const ViewHierNode* node);
// Draws every object of a mesh list (EngineObject data). With cull set, an
// object's node is first brought up to date for the frame and the object is
// skipped when its box is culled against the node's draw matrix.
void QS2_DrawMeshList(const PoolList* list, int cull);

// Forgets the hook list without touching the pool (the pool is going).
void QS2_MatrixHooksForget();
// Camera, culling, far distance, flags, source and hook list as at start-up.
void QS2_SceneResetState();
