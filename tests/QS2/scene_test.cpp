/*
 * Tests the scene graph: how nodes derive matrices from their parents, which boxes are culled, and
 * which meshes reach the driver. The node tests call the engine functions directly, while the draw
 * tests build small models and compare the mesh names the scene driver recorded. Points are row
 * vectors, so a translation sits in row 3 and a point's depth comes from column 2 of the culling
 * matrix. The camera, culling matrix, frame number, hooks and pass flags are engine state that has
 * to be in place before the draw that depends on it.
 */
#include "QS2/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/pool_list.h"
#include "QS2/visibility.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_models.h"

namespace {

using Names = std::vector<std::string>;

// With row vectors the point (0, 0, 0, 1) becomes (x, y, z, 1), which is why the offset fills row
// 3 and not column 3.
Matrix4 translation(float x, float y, float z) {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// A culling matrix under which every point lies at depth 1 on the axis.
Matrix4 accept_all() {
  Matrix4 m{};
  m.m[3][2] = 1.0f;
  m.m[3][3] = 1.0f;
  return m;
}

// A hook appends one decimal digit, so the value shows which hooks ran and in what order: 21 means
// hook_add_one, then hook_double_x.
int g_hook_log = 0;
void hook_double_x(Matrix4* m) {
  for (auto& row : m->m) row[0] *= 2.0f;
  g_hook_log = g_hook_log * 10 + 1;
}
void hook_add_one(Matrix4* m) {
  m->m[0][0] += 1.0f;
  g_hook_log = g_hook_log * 10 + 2;
}

class SceneNodeTest : public SceneTest {};

TEST_F(SceneNodeTest, CreatedNodesJoinTheirParent) {
  SceneNode* root = QS2_CreateNode(nullptr, "Test");
  SceneNode* a = QS2_CreateNode(root, "test");
  SceneNode* b = QS2_CreateNode(root, "a very long node name");
  EXPECT_STREQ(root->name, "Test");
  EXPECT_STREQ(b->name, "a very long");  // 11 characters kept
  EXPECT_EQ(root->child_count, 2);
  EXPECT_EQ(root->children.head.next->data, a);
  EXPECT_EQ(root->children.head.next->next->data, b);
  EXPECT_EQ(a->parent, root);
  EXPECT_EQ(a->frame_stamp, -1);
  EXPECT_EQ(a->mesh_count, 0);
  EXPECT_EQ(a->local.m[2][2], 1.0f);
  EXPECT_EQ(a->world.m[3][0], 0.0f);
  EXPECT_EQ(QS2_ListCount(&a->meshes), 0);
  EXPECT_EQ(QS2_ListCount(&a->second), 0);

  // Allocated with calloc, not as locals, because freeing the tree with 1 also releases the
  // attached objects.
  auto* first = static_cast<EngineObject*>(std::calloc(1, sizeof(EngineObject)));
  auto* second = static_cast<EngineObject*>(std::calloc(1, sizeof(EngineObject)));
  QS2_AttachMesh(a, first);
  QS2_AttachMesh(a, second);
  EXPECT_EQ(a->mesh_count, 2);
  EXPECT_EQ(a->meshes.head.next->data, second);  // at the head
  EXPECT_EQ(first->node, a);

  int before = QS2_ListPoolInUse();
  QS2_FreeNodeTree(root, 1);  // frees a, b and both objects
  EXPECT_EQ(root->child_count, 0);
  EXPECT_EQ(QS2_ListCount(&root->children), 0);
  // The four returned links are two children under root and two meshes under a. Root itself is not
  // freed by the call, so the test deletes it.
  EXPECT_EQ(QS2_ListPoolInUse(), before - 4);
  delete root;
}

// Updating the grandchild alone must first bring its parent up to date. Each world matrix is then
// local times the parent's world, so x is 0 + 1 + 10 = 11 and z is 5 + 3 = 8.
TEST_F(SceneNodeTest, WorldMatricesFollowParentsOncePerFrame) {
  SceneNode* root = QS2_CreateNode(nullptr, "Test");
  SceneNode* child = QS2_CreateNode(root, "test");
  SceneNode* grandchild = QS2_CreateNode(child, "test");
  root->world = translation(10, 0, 0);
  child->local = translation(1, 2, 3);
  grandchild->local = translation(0, 0, 5);
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(hook_double_x);
  QS2_SetFrameNumber(5);

  QS2_UpdateNodeMatrix(grandchild);
  EXPECT_EQ(child->frame_stamp, 5);
  EXPECT_EQ(grandchild->frame_stamp, 5);
  EXPECT_EQ(root->frame_stamp, -1);  // a root's world is its owner's
  EXPECT_EQ(child->world.m[3][0], 11.0f);
  EXPECT_EQ(grandchild->world.m[3][0], 11.0f);
  EXPECT_EQ(grandchild->world.m[3][2], 8.0f);
  EXPECT_EQ(grandchild->draw.m[3][0], 22.0f);  // the hook's copy
  EXPECT_EQ(grandchild->draw.m[3][2], 8.0f);

  // The same frame keeps the matrices; the next frame brings them up to date.
  child->local = translation(0, 0, 0);
  QS2_UpdateNodeMatrix(grandchild);
  EXPECT_EQ(grandchild->world.m[3][0], 11.0f);
  QS2_SetFrameNumber(6);
  QS2_UpdateNodeMatrix(grandchild);
  EXPECT_EQ(grandchild->world.m[3][0], 10.0f);
  QS2_FreeNodeTree(root, 0);
  delete root;
}

TEST_F(SceneNodeTest, HooksRunInOrderAndResetEmptiesThem) {
  Matrix4 m;
  QS2_MatrixIdentity(&m);
  QS2_ApplyMatrixHooks(&m);  // none made yet
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(hook_add_one);
  QS2_AddMatrixHook(hook_double_x);
  g_hook_log = 0;
  QS2_ApplyMatrixHooks(&m);
  EXPECT_EQ(g_hook_log, 21);
  // (1 + 1) * 2 = 4; the opposite order would give 1 * 2 + 1 = 3.
  EXPECT_EQ(m.m[0][0], 4.0f);
  int in_use = QS2_ListPoolInUse();
  QS2_MatrixHooksReset();
  EXPECT_EQ(QS2_ListPoolInUse(), in_use - 2);
  g_hook_log = 0;
  QS2_ApplyMatrixHooks(&m);
  EXPECT_EQ(g_hook_log, 0);
}

// Right, up and forward fill columns 0, 1 and 2. Row 3 holds the negated dot products with the
// position, for right -(1 * -1) = 1.
TEST_F(SceneNodeTest, ViewMatrixFromTheCameraAxes) {
  Vector3 p{1, 2, 3}, forward{0, 0, -1}, up{0, 1, 0}, right{-1, 0, 0};
  QS2_SetCamera(&p, &forward, &up, &right);
  QS2_BuildViewMatrix();
  const Matrix4& v = *QS2_GetViewMatrix();
  EXPECT_EQ(v.m[0][0], -1.0f);
  EXPECT_EQ(v.m[0][2], 0.0f);
  EXPECT_EQ(v.m[2][2], -1.0f);
  EXPECT_EQ(v.m[1][1], 1.0f);
  EXPECT_EQ(v.m[3][0], 1.0f);   // -p.right
  EXPECT_EQ(v.m[3][1], -2.0f);  // -p.up
  EXPECT_EQ(v.m[3][2], 3.0f);   // -p.forward
  EXPECT_EQ(v.m[3][3], 1.0f);
  EXPECT_EQ(v.m[0][3], 0.0f);
  // The camera itself lands at the origin of view space.
  Vector3 out;
  QS2_TransformPoint(&out, &p, &v);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  EXPECT_EQ(QS2_GetCameraPosition()->y, 2.0f);
}

// Under the identity a corner's depth is its z, and the sides of the volume are x = -z, x = z and
// the same for y. The culled boxes each lie wholly outside one plane. Touching is not enough to
// cull: the corner x = -6, z = 6 lies exactly on the left plane and its box stays.
TEST_F(SceneNodeTest, BoxesOutsideTheViewVolumeAreCulled) {
  Matrix4 id;
  QS2_MatrixIdentity(&id);
  EXPECT_EQ(QS2_GetFarCullDistance(), 1000.0f);
  struct Case {
    const char* what;
    float min[3], max[3];
    int culled;
  };
  const Case cases[] = {
      {"ahead", {-1, -1, 5}, {1, 1, 6}, 0},
      {"behind the camera", {-1, -1, -6}, {1, 1, -5}, 1},
      {"straddling z = 0", {-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}, 0},
      {"left", {-10, -1, 5}, {-8, 1, 6}, 1},
      {"right", {8, -1, 5}, {10, 1, 6}, 1},
      {"below", {-1, -10, 5}, {1, -8, 6}, 1},
      {"above", {-1, 8, 5}, {1, 10, 6}, 1},
      {"touching the left plane", {-12, -1, 5}, {-6, 1, 6}, 0},
      {"reaching the far distance", {-1, -1, 999}, {1, 1, 1001}, 0},
      {"starting at the far distance", {-1, -1, 1000}, {1, 1, 1001}, 0},
      {"just beyond the far distance", {-1, -1, 1000.1f}, {1, 1, 1001}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(QS2_BoxCulled(c.min, c.max, &id), c.culled) << c.what;
  QS2_SetFarCullDistance(2000.0f);
  const float min[3] = {-1, -1, 1500}, max[3] = {1, 1, 1600};
  EXPECT_EQ(QS2_BoxCulled(min, max, &id), 0);
}

// A sum of four -0 terms is -0, but one +0 among them makes it +0. The two checks differ just in
// that sign, so -0 has to count as behind the camera even though -0 < 0 is false.
TEST_F(SceneNodeTest, ANegativeZeroCounts) {
  Matrix4 m{};
  m.m[0][2] = m.m[1][2] = m.m[2][2] = -1.0f;
  m.m[3][2] = -0.0f;
  const float point[3] = {0, 0, 0};
  EXPECT_EQ(QS2_BoxCulled(point, point, &m), 1);  // every term -0: depth -0
  m.m[3][2] = 0.0f;
  EXPECT_EQ(QS2_BoxCulled(point, point, &m), 0);
}

class SceneDrawTest : public SceneTest {
 protected:
  // Meshes along z: "near" at z 5..6, "far" at z 50..51; each a small
  // square at x, y around 0 (faces in the plane y = 0).
  void build_row() {
    build(triangles_model(
        {mesh("near", square(-0.5f, 5, 1, 0)), mesh("far", square(-0.5f, 50, 1, 0))}));
  }
};

TEST_F(SceneDrawTest, ViewHierarchyDrawSkipsCulledBoxesAndRecordsDistances) {
  build_row();
  *QS2_GetCullingMatrix() = accept_all();
  Vector3 p{0, 0, 0}, f{0, 0, 1}, u{0, 1, 0}, r{1, 0, 0};
  QS2_SetCamera(&p, &f, &u, &r);
  QS2_DrawViewHier(QS2_GetViewHierRoot());
  EXPECT_EQ(scene_driver_drawn(), (Names{"near", "far"}));
  // The distance runs from the camera to the middle of the box: z 5 to 6 gives 5.5, and z 50 to 51
  // gives 50.5.
  EXPECT_FLOAT_EQ(object("near")->camera_distance_sq, 5.5f * 5.5f);
  EXPECT_FLOAT_EQ(object("far")->camera_distance_sq, 50.5f * 50.5f);

  // The identity: x, y within the depth, depth within 0 .. 30.
  scene_driver_calls().clear();
  QS2_MatrixIdentity(QS2_GetCullingMatrix());
  QS2_SetFarCullDistance(30.0f);
  QS2_DrawViewHier(QS2_GetViewHierRoot());
  EXPECT_EQ(scene_driver_drawn(), (Names{"near"}));
}

TEST_F(SceneDrawTest, DrawMatricesGetTheHooks) {
  build_row();
  *QS2_GetCullingMatrix() = accept_all();
  SceneNode* node = object("near")->node;
  node->world = translation(3, 0, 0);
  QS2_MatrixHooksReset();
  QS2_AddMatrixHook(hook_double_x);
  QS2_DrawViewHier(QS2_GetViewHierRoot());
  // Hooks change the draw copy and leave world alone. If they altered world, children would
  // inherit the hooked values and have the hooks applied again.
  EXPECT_EQ(node->draw.m[3][0], 6.0f);
  EXPECT_EQ(node->world.m[3][0], 3.0f);
}

// 0x10 and 0x14 drop the mesh, so bit 2 beside bit 4 makes no difference, while the extra bits in
// 0x13 and 0x18 keep it drawn.
TEST_F(SceneDrawTest, AFirstFaceFlaggedOnlyWithBitFourIsNotDrawn) {
  std::vector<MeshSpec> meshes;
  const uint32_t flags[] = {0x00, 0x10, 0x14, 0x13, 0x18};
  for (uint32_t f : flags) {
    // The name holds the flags in decimal, so 0x13 shows up as 19 and 0x18 as 24.
    MeshSpec m = mesh("flags " + std::to_string(f), square(0, 5, 1, 0));
    // The second face is 0x10 in each mesh, so differences in the result come from the first face.
    m.flags = {f, 0x10};
    meshes.push_back(m);
  }
  build(triangles_model(meshes));
  *QS2_GetCullingMatrix() = accept_all();
  QS2_DrawViewHier(QS2_GetViewHierRoot());
  EXPECT_EQ(scene_driver_drawn(), (Names{"flags 0", "flags 19", "flags 24"}));
}

// The source callback receives just an output pointer, so the matrix it hands out has to be a
// global.
Matrix4 g_special{};
void special_source(Matrix4* out) { *out = g_special; }

TEST_F(SceneDrawTest, SpecialPassesCullAgainstTheRenderersMatrix) {
  build_row();
  *QS2_GetCullingMatrix() = accept_all();
  g_special = Matrix4{};
  g_special.m[3][2] = -1.0f;  // everything behind: culled
  QS2_SetViewProjectionSource(special_source);
  // Tries each pass flag alone. The culling matrix still accepts everything, so an empty result
  // shows that the matrix from special_source was used in its place.
  for (int pass = 0; pass < 2; ++pass) {
    scene_driver_calls().clear();
    QS2_SetSpecialPassFlags(pass == 0, pass == 1);
    QS2_DrawViewHier(QS2_GetViewHierRoot());
    EXPECT_TRUE(scene_driver_drawn().empty()) << pass;
  }
  scene_driver_calls().clear();
  QS2_SetSpecialPassFlags(0, 0);
  QS2_DrawViewHier(QS2_GetViewHierRoot());
  EXPECT_EQ(scene_driver_drawn().size(), 2u);
}

TEST_F(SceneDrawTest, MeshListsCullAgainstEachNodesDrawMatrix) {
  build_row();
  SceneNode* root = fixture_->root;
  SceneNode* moved = QS2_CreateNode(root, "test");
  // Moves the far mesh from z 50 to 51 to z -50 to -49.
  moved->local = translation(0, 0, -100);  // puts its object behind the camera
  EngineObject* far = object("far");
  QS2_AttachMesh(moved, far);
  PoolList list;
  QS2_ListInit(&list);
  QS2_ListAddTail(&list, object("near"));
  QS2_ListAddTail(&list, far);
  QS2_SetFrameNumber(3);
  // The second argument switches culling: with 1 the object behind the camera is skipped, and with
  // 0 the same list draws both.
  QS2_DrawMeshList(&list, 1);
  EXPECT_EQ(scene_driver_drawn(), (Names{"near"}));
  // No update was called here, so the list draw itself brought the node's matrices up to frame 3.
  EXPECT_EQ(moved->frame_stamp, 3);
  EXPECT_EQ(moved->draw.m[3][2], -100.0f);
  scene_driver_calls().clear();
  QS2_DrawMeshList(&list, 0);
  EXPECT_EQ(scene_driver_drawn(), (Names{"near", "far"}));
  QS2_ListEmpty(&list);
  // The fixture frees the objects; the moved node goes with the root's tree.
  QS2_ListEmpty(&moved->meshes);
  // Emptying the list does not touch the node's separate counter, so it is set to match by hand.
  moved->mesh_count = 0;
}

}  // namespace
