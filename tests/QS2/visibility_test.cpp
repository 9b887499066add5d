// The visibility walk, view-hierarchy build and queries on the demo oval,
// drawn through the recording driver.
#include "QS2/visibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QS2/collision.h"
#include "QS2/mesh_common.h"
#include "QS2/qs_func.h"
#include "QS2/scene.h"
#include "QS2/terrain.h"
#include "QS2/terrain_writer.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_models.h"
#include "tools/demo/qs2_demo.h"

namespace {

using Names = std::vector<std::string>;

// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

// Listed in the order the view hierarchy holds them, because a walk that falls back to the whole
// hierarchy is compared with this list element by element.
const Names kAll = {"north straight", "east turn", "south straight",
                    "west turn",      "infield",   "outer wall"};

// Row 3 holds the translation and the rest is zero, so any point, (50, 2, -7) for instance, comes
// out as (0, 0, 1) with w = 1. Everything then sits dead ahead at depth 1 and no object is culled
// for its place, which leaves the cells alone to decide what a walk draws.
Matrix4 accept_all() {
  Matrix4 m{};
  m.m[3][2] = 1.0f;
  m.m[3][3] = 1.0f;
  return m;
}

class OvalTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    build(qs2_demo_oval_track());
    *QS2_GetCullingMatrix() = accept_all();
  }
  // The driver's log grows from walk to walk, so it is emptied first and the names returned belong
  // to this camera only.
  Names walk(Vector3 camera) {
    scene_driver_calls().clear();
    QS2_VisWalk(&camera);
    return scene_driver_drawn();
  }
};

// The file's box is wider than the geometry, 10 m beyond it at the low x side and 50 m above it,
// so a camera can leave the meshes and still be inside the cells. The hierarchy's seven nodes are
// the root and one for each of the six meshes.
TEST_F(OvalTest, TheCellsAreAdoptedWithTheFilesBox) {
  EXPECT_EQ(QS2_VisCellCount(), 7);
  float box[6];
  QS2_GetVisBox(box);
  const ViewHierNode* root = QS2_GetViewHierRoot();
  EXPECT_EQ(box[0], root->min[0] - 10 * kM);
  EXPECT_EQ(box[4], root->max[1] + 50 * kM);
  EXPECT_EQ(QS2_ViewHierCount(root), 7);
  QS2_VisTouchPages();  // small arrays: nothing to touch, nothing to break
}

// Crossing the middle in z swaps only the two straights, and crossing it in x swaps only the two
// turns. The infield and the outer wall lead in all four quarters.
TEST_F(OvalTest, EachQuarterDrawsEveryMeshOnceNearestFirst) {
  EXPECT_EQ(walk({-80 * kM, 1 * kM, -70 * kM}),
            (Names{"infield", "outer wall", "west turn", "south straight", "north straight",
                   "east turn"}));
  EXPECT_EQ(walk({-80 * kM, 1 * kM, 70 * kM}),
            (Names{"infield", "outer wall", "west turn", "north straight", "south straight",
                   "east turn"}));
  EXPECT_EQ(walk({80 * kM, 1 * kM, -70 * kM}),
            (Names{"infield", "outer wall", "east turn", "south straight", "north straight",
                   "west turn"}));
  EXPECT_EQ(walk({80 * kM, 1 * kM, 70 * kM}),
            (Names{"infield", "outer wall", "east turn", "north straight", "south straight",
                   "west turn"}));
}

// A camera exactly on a plane must give the list of the larger coordinate's side: middle x draws
// as x = 80 m does, and middle z as z = 70 m does.
TEST_F(OvalTest, ACameraOnASplitPlaneGoesToTheUpperHalf) {
  float box[6];
  QS2_GetVisBox(box);
  float middle_x = (box[0] + box[3]) / 2.0f;
  // The x split leaves the z extent alone, so the middle of the full box is also the z plane of
  // the east half.
  float middle_z = (box[2] + box[5]) / 2.0f;
  EXPECT_EQ(walk({middle_x, 1 * kM, -70 * kM}),
            (Names{"infield", "outer wall", "east turn", "south straight", "north straight",
                   "west turn"}));
  // In the east half the z split runs through the east half's own box.
  EXPECT_EQ(walk({80 * kM, 1 * kM, middle_z}),
            (Names{"infield", "outer wall", "east turn", "north straight", "south straight",
                   "west turn"}));
}

// Outside the box no cell applies, and the meshes come in hierarchy order instead of nearest
// first. The tests step just past the top and just below the low x side.
TEST_F(OvalTest, ACameraOutsideTheBoxDrawsTheWholeHierarchy) {
  float box[6];
  QS2_GetVisBox(box);
  EXPECT_EQ(walk({0, box[4] + 1, 0}), kAll);
  EXPECT_EQ(walk({box[0] - 0.01f, 1, 0}), kAll);
  EXPECT_EQ(walk({box[3], 1, 0}).size(), 6u);  // on the box's face: inside
}

// The limit itself still draws: at 1200 the flat meshes at depth 1200 stay, at 1199.9 they go. The
// turns and the wall rise towards the eye, so part of them is nearer and they stay until 1140,
// which is nearer than all of them. The eye is above the box, hence the hierarchy order.
TEST_F(OvalTest, ObjectsAtTheFarDistanceAreCulledJustBeyondIt) {
  // Looking straight down from 1200 above the middle with a 90 degree view:
  // depth is 1200 - y, the flat meshes lie at depth 1200.
  Vector3 p{0, 1200, 0}, forward{0, -1, 0}, up{0, 0, 1}, right{1, 0, 0};
  // The camera must be set before the view matrix is built, and the matrix built before it is
  // copied for culling.
  QS2_SetCamera(&p, &forward, &up, &right);
  QS2_BuildViewMatrix();
  *QS2_GetCullingMatrix() = *QS2_GetViewMatrix();
  QS2_SetFarCullDistance(1200.0f);
  EXPECT_EQ(walk(p), kAll);
  QS2_SetFarCullDistance(1199.9f);
  EXPECT_EQ(walk(p), (Names{"east turn", "west turn", "outer wall"}));
  QS2_SetFarCullDistance(1140.0f);
  EXPECT_TRUE(walk(p).empty());
}

TEST_F(OvalTest, RaysAndSpheresFindTheTrack) {
  // The second vector carries the ray's length as well as its direction: from 10 m up, 20 m down
  // passes the ground at y = 0 halfway along.
  Vector3 o{0, 10 * kM, 68 * kM}, down{0, -20 * kM, 0}, hit{};
  Face* f = nullptr;
  QS2_RayCast(&o, &down, &f, &hit);
  ASSERT_NE(f, nullptr);
  EngineObject* north = object("north straight");
  // A face belongs to an object when its pointer falls inside that object's contiguous face array.
  EXPECT_GE(f, north->faces);
  EXPECT_LT(f, north->faces + north->face_count);
  EXPECT_FLOAT_EQ(hit.y, 0.0f);
  Vector3 n;
  QS2_FaceNormal(f, &n);
  EXPECT_FLOAT_EQ(n.y, 1.0f);
  // The outer wall, sideways from the track.
  Vector3 side{0, 0.5f * kM, 68 * kM}, out{0, 0, 20 * kM};
  QS2_RayCast(&side, &out, &f, &hit);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(hit.z, 76.0f * kM);

  // The list must be initialised before it is handed over, as the sphere query adds the touched
  // objects to it.
  PoolList touched;
  QS2_ListInit(&touched);
  QS2_SetTouchedObjectList(&touched);
  FaceContact contacts[kQS2FaceListSize];
  int count = 0;
  Vector3 car{0, 0.5f * kM, 68 * kM};
  // The query takes the squared radius: 4 square metres is a radius of 2 m. The sphere spans z =
  // 66 to 70 m, short of the wall's faces at 76 m, so contacts come from the north straight only
  // although the wall's box is touched too.
  QS2_CollectFacesInSphere(QS2_GetViewHierRoot(), contacts, &count, kQS2FaceListSize,
                           4.0f * kM * kM, &car, nullptr);
  EXPECT_GT(count, 0);
  // Every object whose box holds the sphere is touched: the wall's box goes
  // round the whole oval.
  ASSERT_EQ(QS2_ListCount(&touched), 2);
  EXPECT_NE(QS2_ListFind(&touched, north), nullptr);
  EXPECT_NE(QS2_ListFind(&touched, object("outer wall")), nullptr);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(contacts[i].face, north->faces);
    EXPECT_TRUE(
        QS2_BoxTouchesSphere(contacts[i].box_min, contacts[i].box_max, &car, 4.0f * kM * kM));
  }
  // The list is a local, so the engine's pointer to it is dropped before the list is emptied and
  // goes out of scope.
  QS2_SetTouchedObjectList(nullptr);
  QS2_ListEmpty(&touched);
}

TEST_F(OvalTest, TheDemoTerrainMapsGiveEachMaterialItsCode) {
  std::vector<TerrainMap*> maps;
  for (const Qs2DemoTerrainMap& t : qs2_demo_oval_terrain_maps()) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(terrain_write(t.map, &bytes));
    std::string path = dir_.file(t.name);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the bytes to disk, which the loader needs as it opens the same path next.
    std::fclose(file);
    maps.push_back(QS2_LoadTerrainMap(path.c_str()));
    ASSERT_NE(maps.back(), nullptr);
  }
  scene_driver_terrain_maps() = maps;
  struct Case {
    Vector3 centre;
    uint32_t code;
  };
  // The spheres below have a radius of 0.1 m. Centred 0.05 m up they cut the ground; the third
  // spans z = 75.85 to 76.05 m and cuts the wall at 76 m, while at 0.6 m up it stays clear of the
  // ground.
  const Case cases[] = {{{10 * kM, 0.05f * kM, 68 * kM}, kQS2DemoSurfaceDirt},
                        {{10 * kM, 0.05f * kM, 30 * kM}, kQS2DemoSurfaceGrass},
                        {{10 * kM, 0.6f * kM, 75.95f * kM}, kQS2DemoSurfaceWall}};
  for (const Case& c : cases) {
    FaceContact contacts[kQS2FaceListSize];
    int count = 0;
    QS2_CollectFacesInSphere(QS2_GetViewHierRoot(), contacts, &count, kQS2FaceListSize,
                             0.01f * kM * kM, &c.centre, nullptr);
    ASSERT_GT(count, 0);
    float u, v;
    EXPECT_EQ(QS2_TerrainSurfaceAt(&contacts[count - 1], &c.centre, &u, &v), int(c.code));
  }
  // The driver holds the same raw pointers, so its list is cleared before the maps are freed.
  scene_driver_terrain_maps().clear();
  for (TerrainMap* m : maps) QS2_FreeTerrainMap(m);
}

class VisibilityTest : public SceneTest {};

TEST_F(VisibilityTest, ALeafCellWithoutAListDrawsNothingOfItsOwn) {
  Qs2Model m =
      triangles_model({mesh("west", square(-10, 0, 5, 0)), mesh("east", square(5, 0, 5, 0))});
  // Cell 0 splits the box at x = 0 and lists nothing. Its lower half leads to cell 1, which lists
  // view node 1, the west mesh (node 0 is the root), and its upper half to the empty cell 2.
  m.vis_cells = {Qs2VisCell{'x', {}, 0, 2}, Qs2VisCell{0, {1}}, Qs2VisCell{}};
  build(m);
  *QS2_GetCullingMatrix() = accept_all();
  // Without a box in the file the root node's box [-10, 10] counts.
  float box[6];
  QS2_GetVisBox(box);
  EXPECT_EQ(box[0], -10.0f);
  EXPECT_EQ(box[3], 10.0f);
  // Both cameras lie at y = 0, on the faces of a box with no height, which counts as inside.
  Vector3 west{-5, 0, 2}, east{5, 0, 2};
  QS2_VisWalk(&west);
  EXPECT_EQ(scene_driver_drawn(), Names{"west"});
  scene_driver_calls().clear();
  QS2_VisWalk(&east);
  EXPECT_TRUE(scene_driver_drawn().empty());
}

// Adoption moves the cells out of the image and makes the given hierarchy current. While one
// scene's cells are held, a second adoption returns 0 and changes neither the image nor the
// current root; after QS2_VisFree it succeeds.
TEST_F(VisibilityTest, OnlyOneScenesCellsAreAdopted) {
  Qs2Model m = triangles_model({mesh("floor", square(0, 0, 10, 0))});
  build(m);
  EXPECT_TRUE(fixture_->adopted);
  std::string path = dir_.file("second.qs2");
  ASSERT_TRUE(qs2_save(m, path));
  DataFile* image = QS_LoadDataFile(path.c_str());
  // The hierarchy needs one slot per mesh, but no engine object has to exist for this test.
  std::vector<EngineObject*> none(1, nullptr);
  ViewHierNode* second = QS2_BuildViewHierarchy(none.data(), 1);
  EXPECT_EQ(QS2_VisAdopt(image, second), 0);
  EXPECT_NE(image->vis, nullptr);  // left with the image
  EXPECT_NE(QS2_GetViewHierRoot(), second);
  QS2_VisFree();
  // The first scene's cells were just released, so the fixture's flag is kept in step.
  fixture_->adopted = false;
  EXPECT_EQ(QS2_VisCellCount(), 0);
  EXPECT_EQ(QS2_VisAdopt(image, second), 1);
  EXPECT_EQ(image->vis, nullptr);
  EXPECT_EQ(QS2_VisAdopt(image, second), 0);  // none left in the image
  EXPECT_EQ(QS2_GetViewHierRoot(), second);
  // Freeing the current hierarchy also clears the current root, so no stale pointer is left
  // behind.
  QS2_FreeViewHierarchy(second);
  EXPECT_EQ(QS2_GetViewHierRoot(), nullptr);
  QS2_VisFree();
  // The collision tree is reached through the image's mesh, so it is freed while the image still
  // exists.
  QS2_FreeCollisionTree(QS_GetMeshCollisionTree(QS_GetFirstMesh(image)));
  QS_FreeDataFile(image);
}

TEST_F(VisibilityTest, LargeCellArraysAreTouchedPageByPage) {
  Qs2Model m = triangles_model({mesh("floor", square(0, 0, 10, 0))});
  // Cell 0 splits; every other cell is a leaf listing the root.
  m.vis_cells.assign(6000, Qs2VisCell{0, {0}});
  m.vis_cells[0] = Qs2VisCell{'x', {0}, 0, 5999};
  build(m);
  EXPECT_EQ(QS2_VisCellCount(), 6000);
  QS2_VisTouchPages();
  *QS2_GetCullingMatrix() = accept_all();
  Vector3 p{2, 0, 5};
  QS2_VisWalk(&p);
  // Lists are not merged: the split cell draws the root once and the leaf reached from it draws it
  // again.
  EXPECT_EQ(scene_driver_drawn(), (Names{"floor", "floor"}));
}

// Nodes are laid out depth first: root 0, group 1, a 2, b 3, c 4. A node's children need not be
// adjacent, so the root's second child is found at 4, after the group's whole subtree.
TEST_F(VisibilityTest, TheViewHierarchyIsOneArrayInFileOrder) {
  Qs2Model m = triangles_model({mesh("a", square(0, 0, 1, 0)), mesh("b", square(2, 0, 1, 0)),
                                mesh("c", square(4, 0, 1, 0))});
  // root -> [group -> [a, b], c]
  Qs2ViewNode group = m.view_root;
  group.children.pop_back();
  // Copied out before the assignment below replaces the children it comes from.
  Qs2ViewNode c = m.view_root.children.back();
  m.view_root.children = {group, c};
  build(m);
  EXPECT_EQ(QS_GetViewHierRoot(), nullptr);  // the reader's tree is gone
  ViewHierNode* v = fixture_->view_hierarchy;
  ASSERT_EQ(QS2_ViewHierCount(v), 5);
  EXPECT_EQ(QS2_GetViewHierRoot(), v);
  ASSERT_EQ(v[0].child_count, 2u);
  EXPECT_EQ(v[0].children[0], &v[1]);
  EXPECT_EQ(v[0].children[1], &v[4]);
  ASSERT_EQ(v[1].child_count, 2u);
  EXPECT_EQ(v[1].children[0], &v[2]);
  EXPECT_EQ(v[1].children[1], &v[3]);
  EXPECT_EQ(v[2].object, object("a"));
  EXPECT_EQ(v[3].object, object("b"));
  EXPECT_EQ(v[4].object, object("c"));
  EXPECT_EQ(v[4].min[0], 4.0f);
}

}  // namespace
