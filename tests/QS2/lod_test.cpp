#include "QS2/lod.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "QS2/engine.h"
#include "QS2/scene.h"
#include "tests/support/scene_models.h"
#include "tools/demo/qs2_demo.h"

namespace {

class LodTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    QS2_MatrixIdentity(QS2_GetCullingMatrix());
    Vector3 origin{0, 0, 0}, f{0, 0, 1}, u{0, 1, 0}, r{1, 0, 0};
    QS2_SetCamera(&origin, &f, &u, &r);
  }
  void TearDown() override {
    // The fixture first: it tells its own objects by their records.
    scene_fixture_free(fixture_);
    fixture_ = nullptr;
    QS2_LodFreeAll();  // the tests' own records, with every level's object
    SceneTest::TearDown();
  }
  // An object whose box centre lies at distance z ahead of the camera.
  static EngineObject* at(float z, float radius = 0.0f) {
    auto* o = static_cast<EngineObject*>(std::calloc(1, sizeof(EngineObject)));
    o->centre[2] = z;
    o->box_min[2] = o->box_max[2] = z;
    o->radius = radius;
    return o;
  }
  // A record of levels whose most detailed mesh lies at z.
  static LodRecord* record(std::vector<int32_t> polygons, float z, int flag = 0,
                           float radius = 0.0f) {
    std::vector<EngineObject*> meshes;
    for (size_t i = 0; i < polygons.size(); ++i) meshes.push_back(at(z, radius));
    return QS2_LodCreate(int(polygons.size()), meshes.data(), polygons.data(), flag);
  }
  // One frame: the records drawn with their last-seen frame set (those in
  // `stale` keep theirs), the drawn total, then the pass.
  void frame(int number, std::vector<LodRecord*> seen, int total,
             std::vector<LodRecord*> stale = {}) {
    QS2_SetFrameNumber(number);
    for (LodRecord* r : seen) {
      r->last_seen_frame = number;
      QS2_ListAddTail(QS2_LodVisible(), r);
    }
    for (LodRecord* r : stale) QS2_ListAddTail(QS2_LodVisible(), r);
    QS2_LodSetDrawnPolygons(total);
    Vector3 camera{0, 0, 0};
    QS2_LodUpdate(&camera);
    EXPECT_EQ(QS2_ListCount(QS2_LodVisible()), 0);
    EXPECT_EQ(QS2_ListCount(QS2_LodCandidates()), 0);
  }
};

TEST_F(LodTest, RecordsStartAtTheLeastDetailedLevel) {
  LodRecord* r = record({100, 400, 800}, 10);
  EXPECT_EQ(QS2_LodAllRecords()->head.next->data, r);
  EXPECT_EQ(r->level_count, 3);
  EXPECT_EQ(r->level, 0);
  EXPECT_EQ(r->last_change_frame, -2);
  EXPECT_EQ(r->changed, 1);
  EXPECT_EQ(r->ratios[0], 8.0f);
  EXPECT_EQ(r->ratios[1], 2.0f);
  EXPECT_EQ(r->ratios[2], 1.0f);
  EXPECT_EQ(r->polygons[1], 400);
  LodRecord* newer = record({10, 20}, 10);
  EXPECT_EQ(QS2_LodAllRecords()->head.next->data, newer);
  EXPECT_EQ(QS2_ListCount(QS2_LodAllRecords()), 2);
}

TEST_F(LodTest, SwitchDistancesByLevelCountAndFlag) {
  EXPECT_EQ(record({10, 20}, 0, 1, 10)->switch_distances_sq, nullptr);
  const float* d = record({10, 20, 40}, 0, 1, 10)->switch_distances_sq;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d[0], 6400.0f);    // (10 + 70)^2
  EXPECT_EQ(d[1], 108900.0f);  // (10 + 320)^2
  d = record({100, 200, 400, 900}, 0, 1, 0)->switch_distances_sq;
  EXPECT_EQ(d[0], 4900.0f);
  EXPECT_FLOAT_EQ(d[1], 4900.0f + 300.0f / 800.0f * (102400.0f - 4900.0f));
  EXPECT_EQ(d[2], 102400.0f);
  d = record({10, 20, 40, 80}, 0, 0, 10)->switch_distances_sq;
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 57600.0f);
  EXPECT_EQ(d[2], 0.0f);
}

TEST_F(LodTest, LevelsRiseWithinTheBudgetAndDropOnlyAfterFiveFrames) {
  ASSERT_EQ(QS2_GetGeometryBudget(), 2500);
  LodRecord* a = record({100, 1000, 2000}, 300);  // nearer: higher key
  LodRecord* b = record({100, 1000, 2000}, 600);
  frame(100, {a, b}, 200);
  EXPECT_EQ(a->level, 1);
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(a->last_change_frame, 100);
  frame(101, {a, b}, 2000);  // a's next level would pass the budget
  EXPECT_EQ(a->level, 1);
  EXPECT_EQ(b->level, 1);
  frame(105, {a, b}, 3500);  // over budget, but changed only 5 frames ago
  EXPECT_EQ(a->level, 1);
  EXPECT_EQ(b->level, 1);
  frame(106, {a, b}, 3500);  // the lowest key goes first, while it stays at the budget
  EXPECT_EQ(b->level, 0);
  EXPECT_EQ(a->level, 1);
  EXPECT_EQ(b->last_change_frame, 106);
  frame(107, {a, b}, 2600);  // b cannot drop further, a would fall below
  EXPECT_EQ(a->level, 1);
}

TEST_F(LodTest, RecordsUnseenForMoreThanTenFramesFallToLevelZero) {
  LodRecord* seen = record({100, 1000, 2000}, 300);
  LodRecord* stale = record({100, 1000, 2000}, 300);
  seen->level = 2;
  stale->level = 2;
  stale->last_seen_frame = 39;
  frame(50, {seen}, 100000, {stale});
  EXPECT_EQ(stale->level, 0);
  EXPECT_EQ(seen->level, 1);  // the one candidate for a step down

  // For a step up an unseen record goes to the tail with key 0.
  LodRecord* stale_up = record({100, 1000, 2000}, 300);
  stale_up->level = 1;
  LodRecord* far = record({100, 1000, 2000}, 900);
  QS2_SetFrameNumber(60);
  far->last_seen_frame = 60;
  stale_up->last_seen_frame = 0;
  QS2_ListAddTail(QS2_LodVisible(), stale_up);
  QS2_ListAddTail(QS2_LodVisible(), far);
  QS2_LodRankCandidates(1);
  ASSERT_EQ(QS2_ListCount(QS2_LodCandidates()), 2);
  EXPECT_EQ(QS2_LodCandidates()->head.next->data, far);
  EXPECT_EQ(QS2_LodCandidates()->tail.previous->data, stale_up);
  EXPECT_EQ(stale_up->level, 0);
  EXPECT_EQ(stale_up->sort_key, 0.0f);
  EXPECT_FLOAT_EQ(far->sort_key, 20.0f / (900.0f * 900.0f));
  QS2_ListEmpty(QS2_LodCandidates());
  QS2_ListEmpty(QS2_LodVisible());
}

TEST_F(LodTest, EqualKeysPutTheNewerCandidateFirst) {
  LodRecord* x = record({100, 200}, 50);
  LodRecord* y = record({100, 200}, 50);
  LodRecord* z = record({100, 200}, 20);
  QS2_SetFrameNumber(5);
  for (LodRecord* r : {x, y, z}) {
    r->last_seen_frame = 5;
    QS2_ListAddTail(QS2_LodVisible(), r);
  }
  QS2_LodRankCandidates(1);
  std::vector<void*> order;
  for (PoolListNode* n = QS2_LodCandidates()->head.next; n->next; n = n->next)
    order.push_back(n->data);
  EXPECT_EQ(order, (std::vector<void*>{z, y, x}));
  QS2_ListEmpty(QS2_LodCandidates());
  QS2_ListEmpty(QS2_LodVisible());
}

TEST_F(LodTest, SwitchDistancesForceAMinimumLevelNearTheCamera) {
  // d = 4900, 41462.5, 102400 (flag set, radius 0).
  LodRecord* close = record({100, 200, 400, 900}, 50, 1);    // h 2500
  LodRecord* middle = record({100, 200, 400, 900}, 100, 1);  // h 10000
  LodRecord* outer = record({100, 200, 400, 900}, 250, 1);   // h 62500
  LodRecord* beyond = record({100, 200, 400, 900}, 400, 1);  // h 160000
  LodRecord* two = record({100, 900}, 1, 1);
  frame(10, {close, middle, outer, beyond, two}, 1000000);  // over budget: no step up
  EXPECT_EQ(close->level, 3);
  EXPECT_EQ(middle->level, 2);
  EXPECT_EQ(outer->level, 1);
  EXPECT_EQ(beyond->level, 0);
  EXPECT_EQ(two->level, 0);
  // The most detailed mesh's node places it.
  SceneNode* node = QS2_CreateNode(nullptr, "test");
  node->world.m[3][2] = 1000.0f;
  LodRecord* moved = record({100, 200, 400, 900}, 50, 1);
  moved->meshes[3]->node = node;
  frame(11, {moved}, 1000000);
  EXPECT_EQ(moved->level, 0);
  moved->meshes[3]->node = nullptr;
  QS2_FreeNodeTree(node, 0);
  delete node;
}

TEST_F(LodTest, TheDemoCarsBodyLevelsBecomeOneRecord) {
  Qs2Model car = qs2_demo_car_body();
  // The less detailed level hangs under a part node; it takes the node of the
  // most detailed level.
  car.transform_root.meshes = {0};
  car.transform_root.children[0].meshes.push_back(1);
  build(car, {1, true});
  ASSERT_EQ(QS2_ListCount(QS2_LodAllRecords()), 1);
  auto* r = static_cast<LodRecord*>(QS2_LodAllRecords()->head.next->data);
  ASSERT_EQ(r->level_count, 2);
  EXPECT_EQ(r->meshes[0], object("body low"));
  EXPECT_EQ(r->meshes[1], object("body high"));
  EXPECT_EQ(r->polygons[0], int32_t(car.meshes[1].faces.size()));
  EXPECT_EQ(r->polygons[1], int32_t(car.meshes[0].faces.size()));
  EXPECT_EQ(object("body low")->lod, r);
  EXPECT_EQ(object("body high")->lod, r);
  EXPECT_EQ(object("body low")->node, fixture_->root);
  EXPECT_EQ(object("wheel fl")->lod, nullptr);
}

TEST_F(LodTest, SceneNodesFollowTheTransformHierarchy) {
  build(qs2_demo_car_body());
  SceneNode* root = fixture_->root;
  EXPECT_EQ(root->mesh_count, 2);
  EXPECT_EQ(root->meshes.head.next->data, object("body low"));  // attached at the head
  ASSERT_EQ(root->child_count, 6);
  const char* parts[] = {"wheel fl", "wheel fr", "wheel rl", "wheel rr", "roof fin", "windows"};
  int i = 0;
  for (PoolListNode* n = root->children.head.next; n->next; n = n->next, ++i) {
    auto* part = static_cast<SceneNode*>(n->data);
    EXPECT_STREQ(part->name, "test");
    EXPECT_EQ(part->parent, root);
    ASSERT_EQ(part->mesh_count, 1);
    EXPECT_EQ(part->meshes.head.next->data, object(parts[i]));
    EXPECT_EQ(object(parts[i])->node, part);
    EXPECT_EQ(part->local.m[3][0], 0.0f);
  }
}

}  // namespace
