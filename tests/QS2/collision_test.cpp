/*
 * Checks the queries made against the faces of a loaded scene: collecting faces near a sphere,
 * casting a ray segment, and measuring how far a sphere is from one face. Tests that need a scene
 * call build_scene first, which loads four small meshes and keeps the view hierarchy's root for
 * collect. Records land in a shared array that each collect call overwrites, and owners turns
 * their face pointers back into object names, so results have to be read before the next query.
 * The distance tests do without the walk and fill in a contact by hand from a face and its normal.
 */
#include "QS2/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QS2/pool_list.h"
#include "QS2/visibility.h"
#include "tests/support/scene_models.h"

namespace {

// Written into each record's user field before a query, so a test can tell that the query left the
// field alone.
constexpr uint32_t kUntouched = 0xDEADBEEF;

class CollisionTest : public SceneTest {
 protected:
  // "floor": the square [0, 10]^2 at y 0; "roof": the same at y 2, facing
  // down; "single": one face at x 20..30 (a one-face tree); "ghost": a square
  // at x 40..50 without a collision tree.
  void build_scene() {
    MeshSpec ghost = mesh("ghost", square(40, 0, 10, 0));
    ghost.tree = false;
    // Floor and roof cover the same square two units apart, so a sphere of radius 1 at y = 1 just
    // touches both. Many of the expected counts of four records, two faces from each, rest on
    // this.
    build(triangles_model({mesh("floor", square(0, 0, 10, 0)),
                           mesh("roof", square(0, 0, 10, 2, false)),
                           mesh("single", {{{20, 0, 0}, {30, 0, 0}, {20, 0, 10}}}), ghost}));
    root_ = QS2_GetViewHierRoot();
    ASSERT_NE(root_, nullptr);
  }
  // Takes the squared radius, not the radius. Without an eye point no face is left out for its
  // direction.
  int collect(Vector3 centre, float r2, const Vector3* eye = nullptr, int max = kQS2FaceListSize) {
    for (FaceContact& c : out_) c.user = kUntouched;
    // Starts at a count no query can give, so a query that failed to write it would show up as -1.
    int count = -1;
    QS2_CollectFacesInSphere(root_, out_, &count, max, r2, &centre, eye);
    return count;
  }
  // The names of the objects whose faces the records hold, in order.
  std::vector<std::string> owners(int count) {
    // A face belongs to the object whose face array its pointer lies in. One name is added per
    // record, so a square with both faces collected appears twice.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
      for (EngineObject* o : fixture_->objects)
        if (out_[i].face >= o->faces && out_[i].face < o->faces + o->face_count)
          names.push_back(scene_fixture_name(o));
    return names;
  }
  Face* cast(Vector3 o, Vector3 d, Vector3* hit) {
    // The face starts as a non-null junk pointer, which means a miss has to write null itself for
    // the tests of nullptr to pass.
    Face* f = reinterpret_cast<Face*>(1);
    QS2_RayCast(&o, &d, &f, hit);
    return f;
  }
  const ViewHierNode* root_ = nullptr;
  FaceContact out_[kQS2FaceListSize];
};

TEST_F(CollisionTest, FaceNormalsAndCornerOrder) {
  build_scene();
  Face* f = &object("floor")->faces[0];
  Vector3 raw, unit;
  // The raw normal is the cross product of two edges, so its length is twice the face's area: half
  // of a 10 by 10 square is 50, giving 100. The unit normal keeps the direction.
  QS2_FaceNormalRaw(f, &raw);
  QS2_FaceNormal(f, &unit);
  EXPECT_EQ(raw.x, 0.0f);
  EXPECT_EQ(raw.y, 100.0f);
  EXPECT_EQ(raw.z, 0.0f);
  EXPECT_EQ(unit.y, 1.0f);
  Vector3 *a, *b, *c;
  // The corners come out in the order 0, 2, 1, not as stored. In this order (0, 0, 10) x (10, 0,
  // 0) = (0, 100, 0), which is the upward normal seen above; swapping b and c would turn it over.
  QS2_GetFaceVertices(f, &a, &b, &c);
  EXPECT_EQ(a, &f->vertex[0]->position);
  EXPECT_EQ(b, &f->vertex[2]->position);
  EXPECT_EQ(c, &f->vertex[1]->position);
}

TEST_F(CollisionTest, SphereEntersBoxesAtTheirFacesEdgesAndCorners) {
  build_scene();
  struct Case {
    Vector3 centre;
    float r2;
    int floor_faces;  // records of the floor (both faces share one box)
  };
  // The squared gaps between centre and box are added up over the axes and compared with r2,
  // equality counting as touching. The pairs sit on both sides of that limit, with 0, 1, 2 or 3
  // for no, one, two or three axes outside the box.
  const Case cases[] = {
      {{5, 0, 5}, 0.0f, 2},                               // radius 0 on the box: entered
      {{5, -1, 5}, 1.0f, 2},                              // touching the box face from below
      {{5, -1, 5}, 0.99f, 0},   {{-1, -1, 5}, 2.0f, 2},   // near an edge of the box: 1 + 1
      {{-1, -1, 5}, 1.99f, 0},  {{-1, -1, -1}, 3.0f, 2},  // near a corner: 1 + 1 + 1
      {{-1, -1, -1}, 2.99f, 0},
  };
  for (const Case& c : cases) {
    int n = collect(c.centre, c.r2);
    auto names = owners(n);
    EXPECT_EQ(std::count(names.begin(), names.end(), "floor"), c.floor_faces)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r2 " << c.r2;
  }
}

TEST_F(CollisionTest, RecordsHoldTheLeafBoxFaceAndUnitNormalInWalkOrder) {
  build_scene();
  int n = collect({5, 1, 5}, 1.0f);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(owners(n), (std::vector<std::string>{"floor", "floor", "roof", "roof"}));
  EngineObject* floor = object("floor");
  const CollisionRoot* tree = floor->collision_tree;
  // Two children and two faces: both nodes under the root are leaves, so index below is a face
  // number and the records follow the order of the nodes.
  ASSERT_EQ(tree->child_count, 2u);
  for (int i = 0; i < 2; ++i) {
    const CollisionNode* leaf = &tree->nodes[i];
    EXPECT_EQ(out_[i].face, &floor->faces[leaf->index]);
    for (int k = 0; k < 3; ++k) {
      // A node's box is stored as small whole steps from the tree's lowest corner, the first three
      // for the minimum and the next three for the maximum, each step being the node's scale. The
      // comparison is exact, so the query has to decode the box with the same arithmetic.
      EXPECT_EQ(out_[i].box_min[k], tree->min[k] + float(leaf->q[k]) * leaf->scale);
      EXPECT_EQ(out_[i].box_max[k], tree->min[k] + float(leaf->q[k + 3]) * leaf->scale);
    }
    EXPECT_EQ(out_[i].normal.y, 1.0f);
    EXPECT_EQ(out_[i].user, kUntouched);
  }
  EXPECT_EQ(out_[2].normal.y, -1.0f);
}

TEST_F(CollisionTest, EyeBehindAFaceLeavesItOut) {
  build_scene();
  // The sphere stays the same throughout; just the eye moves. A face is kept when the eye is on
  // the side its normal points to. At y = 1 that holds for the floor facing up and for the roof
  // facing down.
  Vector3 above{5, 1, 5}, below{5, -1, 5};
  EXPECT_EQ(owners(collect({5, 1, 5}, 1.0f, &above)),
            (std::vector<std::string>{"floor", "floor", "roof", "roof"}));
  // Below the floor: its faces point away; the roof faces down towards it.
  EXPECT_EQ(owners(collect({5, 1, 5}, 1.0f, &below)), (std::vector<std::string>{"roof", "roof"}));
  // Above both squares the roof's normal points away from the eye, so the floor alone is left.
  Vector3 top{5, 3, 5};
  EXPECT_EQ(owners(collect({5, 1, 5}, 1.0f, &top)), (std::vector<std::string>{"floor", "floor"}));
}

TEST_F(CollisionTest, OneFaceTreesAndObjectsWithoutTreesGiveNoRecords) {
  build_scene();
  // The sphere does reach the single face, but a tree made of one face gives the sphere query
  // nothing. A ray still hits that face, as RaysHitFromBothSidesAndTheNearestFaceWins shows.
  EXPECT_EQ(collect({22, 0, 2}, 4.0f), 0);
  EXPECT_EQ(collect({45, 0, 5}, 4.0f), 0);
}

TEST_F(CollisionTest, AFullOutputStopsRecordsButNotTheWalk) {
  build_scene();
  PoolList touched;
  QS2_ListInit(&touched);
  QS2_SetTouchedObjectList(&touched);
  // List nodes come from a shared pool. The count taken here is compared at the end, when emptying
  // the list must have given them all back.
  int in_use = QS2_ListPoolInUse();
  EXPECT_EQ(collect({5, 1, 5}, 1.0f, nullptr, 3), 3);
  // Both objects in reach, newest at the head; a second query adds them again.
  ASSERT_EQ(QS2_ListCount(&touched), 2);
  EXPECT_EQ(touched.head.next->data, object("roof"));
  EXPECT_EQ(touched.head.next->next->data, object("floor"));
  collect({5, 1, 5}, 1.0f);
  EXPECT_EQ(QS2_ListCount(&touched), 4);
  // An object without a tree is not touched.
  collect({45, 0, 5}, 4.0f);
  EXPECT_EQ(QS2_ListCount(&touched), 4);
  // Unhooks the list, so that the next query adds nothing to it. This also has to happen before
  // the test returns, because the list is a local variable.
  QS2_SetTouchedObjectList(nullptr);
  collect({5, 1, 5}, 1.0f);
  EXPECT_EQ(QS2_ListCount(&touched), 4);
  QS2_ListEmpty(&touched);
  EXPECT_EQ(QS2_ListPoolInUse(), in_use);
}

TEST_F(CollisionTest, AHierarchyOfOneLeafIsTestedAndWalkedWithoutTheTouchedList) {
  build(triangles_model({mesh("floor", square(0, 0, 10, 0))}, true));
  // The build replaces the scene, so the root is fetched again. With no children the root is
  // itself the leaf that holds the floor.
  root_ = QS2_GetViewHierRoot();
  ASSERT_EQ(root_->child_count, 0u);
  PoolList touched;
  QS2_ListInit(&touched);
  QS2_SetTouchedObjectList(&touched);
  EXPECT_EQ(collect({5, 0.5f, 5}, 1.0f), 2);
  EXPECT_EQ(QS2_ListCount(&touched), 0);
  // A sphere of radius 1 at y = 5 misses the floor's box: a lone leaf still gets its box test and
  // is not taken as hit unseen.
  EXPECT_EQ(collect({5, 5, 5}, 1.0f), 0);
  QS2_SetTouchedObjectList(nullptr);
}

TEST_F(CollisionTest, BoxTouchesSphereOnItsBoundary) {
  const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
  Vector3 inside{0.5f, 0.5f, 0.5f}, face{2, 0.5f, 0.5f}, corner{2, 2, 2};
  EXPECT_EQ(QS2_BoxTouchesSphere(min, max, &inside, 0.0f), 1);
  EXPECT_EQ(QS2_BoxTouchesSphere(min, max, &face, 1.0f), 1);
  EXPECT_EQ(QS2_BoxTouchesSphere(min, max, &face, 0.999f), 0);
  EXPECT_EQ(QS2_BoxTouchesSphere(min, max, &corner, 3.0f), 1);
  // The corner is one unit off on each axis, so the limit is 1 + 1 + 1 = 3 and a squared radius of
  // 2.999 falls short.
  EXPECT_EQ(QS2_BoxTouchesSphere(min, max, &corner, 2.999f), 0);
}

TEST_F(CollisionTest, RaysHitFromBothSidesAndTheNearestFaceWins) {
  build_scene();
  Vector3 hit{};
  // The second argument is the whole segment, not a unit direction. From y = 5 down by 10 the roof
  // is met at t = 0.3 and the floor at t = 0.5, so the roof has to win.
  Face* f = cast({5, 5, 5}, {0, -10, 0}, &hit);
  ASSERT_NE(f, nullptr);
  EXPECT_GE(f, object("roof")->faces);
  // The point x = 5, z = 5 lies on the diagonal that the square's two triangles share, so either
  // face is a right answer.
  EXPECT_LT(f, object("roof")->faces + 2);
  EXPECT_EQ(hit.y, 2.0f);
  f = cast({5, -5, 5}, {0, 10, 0}, &hit);
  ASSERT_NE(f, nullptr);
  EXPECT_GE(f, object("floor")->faces);
  EXPECT_LT(f, object("floor")->faces + 2);
  EXPECT_EQ(hit.y, 0.0f);
  EXPECT_EQ(hit.x, 5.0f);
  // Between the two, upwards: the roof from its back side.
  f = cast({3, 1, 7}, {0, 4, 0}, &hit);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hit.y, 2.0f);
  // The one-face tree is its own leaf for the ray.
  f = cast({22, 5, 2}, {0, -10, 0}, &hit);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, object("single")->faces);
}

TEST_F(CollisionTest, RaysThatMissOrGrazeTheSurface) {
  build_scene();
  // A value none of the hits can give; a miss must leave the caller's hit point as it was.
  const Vector3 kUnset{-7, -7, -7};
  struct Case {
    const char* what;
    Vector3 o, d;
    bool hits;
  };
  // The rays from y = -5 reach the floor when they are longer than 5: 4.9 stops at -0.1, while 5.5
  // crosses at about t = 0.91. The hits go through places where triangles meet or end, so that a
  // ray cannot slip between two faces or past a border.
  const Case cases[] = {
      {"beside the squares", {15, 5, 5}, {0, -10, 0}, false},
      {"short of the floor", {5, -5, 5}, {0, 4.9f, 0}, false},
      {"along the floor's plane", {-5, 0, 5}, {20, 0, 0}, false},
      {"over an object without a tree", {45, 5, 5}, {0, -10, 0}, false},
      {"zero segment on the floor", {5, 0, 5}, {0, 0, 0}, false},
      {"through the shared diagonal", {5, -5, 5}, {0, 5.5f, 0}, true},
      {"through a corner vertex", {0, -5, 0}, {0, 5.5f, 0}, true},
      {"along the floor's edge, downwards", {10, -1, 3}, {0, 2, 0}, true},
      {"slanted through the floor", {-1, -1, -1}, {2, 2, 2}, true},
  };
  for (const Case& c : cases) {
    Vector3 hit = kUnset;
    Face* f = cast(c.o, c.d, &hit);
    EXPECT_EQ(f != nullptr, c.hits) << c.what;
    if (c.hits) {
      EXPECT_FLOAT_EQ(hit.y, 0.0f) << c.what;
    } else {
      EXPECT_EQ(hit.x, kUnset.x) << c.what;
    }
  }
}

TEST_F(CollisionTest, AFaceAtTheSegmentsEndIsNotHit) {
  build_scene();
  Vector3 hit;
  // The segment includes its start but not its end: from -1 up by 1 the face is at t = 1 and is
  // missed, while from -0.999 it is at t = 0.999 and counts.
  EXPECT_EQ(cast({5, -1, 5}, {0, 1, 0}, &hit), nullptr);
  EXPECT_NE(cast({5, -0.999f, 5}, {0, 1, 0}, &hit), nullptr);
  EXPECT_FLOAT_EQ(hit.y, 0.0f);
  // An origin on the face itself (inside its boxes) hits at t = 0.
  EXPECT_NE(cast({5, 0, 5}, {0, -1, 0}, &hit), nullptr);
  EXPECT_EQ(hit.y, 0.0f);
}

TEST_F(CollisionTest, NoSceneNoHit) {
  Vector3 o{0, 1, 0}, d{0, -2, 0}, hit{};
  // No scene is built in this test. The face pointer starts as junk, so it must be cleared even
  // when there is nothing to search.
  Face* f = reinterpret_cast<Face*>(1);
  QS2_RayCast(&o, &d, &f, &hit);
  EXPECT_EQ(f, nullptr);
}

// The floor's first face: V0 (0, 0, 0), V1 (10, 0, 0), V2 (0, 0, 10), up.
// Its edges: V0 -> V2 along x = 0, V2 -> V1 the diagonal, V1 -> V0 along z = 0.
TEST_F(CollisionTest, SphereToFaceDistancesInsideNearEdgesAndNearCorners) {
  build_scene();
  FaceContact c{};
  c.face = &object("floor")->faces[0];
  QS2_FaceNormal(c.face, &c.normal);
  struct Case {
    const char* what;
    Vector3 centre;
    float radius, reach;
    float expected;
  };
  // Over the face, the result is the height above the plane less the radius, negative when they
  // overlap: 0.3 - 0.5 = -0.2. Past an edge or corner the radius shrinks to what is left at that
  // gap: 0.3 beyond an edge, sqrt(0.25 - 0.09) = 0.4, so 0.3 - 0.4 = -0.1. A gap that uses up the
  // whole radius is out of reach, and so is a result larger than reach, as in 5 - 0.5 = 4.5
  // against 1.
  const Case cases[] = {
      {"inside, 0.3 above, radius 0.5", {2, 0.3f, 2}, 0.5f, 0.0f, -0.2f},
      {"inside, touching", {2, 0.5f, 2}, 0.5f, 0.0f, 0.0f},
      {"inside, within reach", {2, 1.2f, 2}, 0.5f, 1.0f, 0.7f},
      {"inside, beyond reach", {2, 5, 2}, 0.5f, 1.0f, kQS2OutOfReach},
      {"inside, behind the face", {2, -0.3f, 2}, 0.5f, 0.0f, -0.8f},
      {"past the edge z = 0", {2, 0.3f, -0.3f}, 0.5f, 0.0f, 0.3f - 0.4f},
      {"past the edge z = 0, missing it", {2, 0.3f, -0.6f}, 0.5f, 0.0f, kQS2OutOfReach},
      {"past the diagonal", {5.5f, 0, 5.5f}, 1.0f, 0.0f, -std::sqrt(1.0f - 0.5f)},
      {"past the corner V0", {-0.3f, 0, -0.4f}, 0.6f, 0.0f, -std::sqrt(0.36f - 0.25f)},
      {"past the corner V0, missing it", {-0.3f, 0, -0.4f}, 0.5f, 0.0f, kQS2OutOfReach},
      // Beside the diagonal's end the line z = 0 is nearest.
      {"past the edge z = 0 near V1", {10.3f, 0, -0.4f}, 0.6f, 0.0f, -std::sqrt(0.36f - 0.16f)},
      {"past the corner V1", {10.5f, 0, -0.3f}, 0.6f, 0.0f, -std::sqrt(0.36f - 0.34f)},
      {"past the corner V2", {-0.3f, 0, 10.5f}, 0.6f, 0.0f, -std::sqrt(0.36f - 0.34f)},
  };
  for (const Case& k : cases) {
    float d = QS2_PointFaceDistance(&k.centre, &c, k.radius, k.reach);
    if (k.expected == kQS2OutOfReach)
      EXPECT_EQ(d, kQS2OutOfReach) << k.what;
    else
      EXPECT_NEAR(d, k.expected, 1e-5f) << k.what;
    // Without a motion vector the swept query must agree exactly with the plain one, whatever
    // factor it is given, here 3.
    EXPECT_EQ(QS2_SweptFaceDistance(nullptr, &k.centre, &c, k.radius, 3.0f, k.reach), d) << k.what;
  }
}

TEST_F(CollisionTest, MotionWidensTheRadiusForThePlaneOnly) {
  build_scene();
  FaceContact c{};
  c.face = &object("floor")->faces[0];
  QS2_FaceNormal(c.face, &c.normal);
  Vector3 down{0, -1, 0}, sideways{4, 0, 0};
  Vector3 inside{2, 0.3f, 2};
  // The radius grows by the part of the motion along the normal, times the factor: 0.5 + 1 * 0.5 =
  // 1.0. The sideways motion has no such part, so the distance stays 0.3 - 0.5.
  EXPECT_NEAR(QS2_SweptFaceDistance(&down, &inside, &c, 0.5f, 0.5f, 0), 0.3f - 1.0f, 1e-6f);
  EXPECT_NEAR(QS2_SweptFaceDistance(&sideways, &inside, &c, 0.5f, 0.5f, 0), -0.2f, 1e-6f);
  // Past an edge the plain radius counts, but the wider one lets the face
  // into reach.
  Vector3 edge{2, 0.45f, -0.3f};
  EXPECT_EQ(QS2_SweptFaceDistance(nullptr, &edge, &c, 0.3f, 1.0f, 0), kQS2OutOfReach);
  // The wider radius, 0.5 + 1.0, decides that the plane is near enough; the distance past the edge
  // then uses the plain 0.5, which leaves 0.4. The result, 0.05, is above the reach of 0 and is
  // still returned, so callers may get a positive distance here.
  EXPECT_NEAR(QS2_SweptFaceDistance(&down, &edge, &c, 0.5f, 1.0f, 0), 0.45f - 0.4f, 1e-5f);
}

TEST_F(CollisionTest, PlaneHitDistanceAlongADirection) {
  build_scene();
  FaceContact c{};
  c.face = &object("floor")->faces[0];
  QS2_FaceNormal(c.face, &c.normal);
  Vector3 p{2, 3, 2}, up{0, 2, 0}, down{0, -1, 0}, along{1, 0, 0};
  // The point is 3 above the plane and the direction rises by 2, so the result works out as (3 -
  // 1) / 2 = 1. Directions that go down or run along the plane give 0 and no division by zero.
  EXPECT_EQ(QS2_FacePlaneHitDistance(&c, &p, &up, 1.0f), 1.0f);
  EXPECT_EQ(QS2_FacePlaneHitDistance(&c, &p, &down, 1.0f), 0.0f);
  EXPECT_EQ(QS2_FacePlaneHitDistance(&c, &p, &along, 1.0f), 0.0f);
}

}  // namespace
