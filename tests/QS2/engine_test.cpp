/*
 * Drives the engine through its public calls and checks start-up, driver binding, the texture
 * registry, folder settings and scene reset, then the pooled linked lists beneath them. A
 * recording driver turns each driver call into a string in one shared log, so tests compare whole
 * call sequences, order included. Engine state is global, so both fixtures reset it before and
 * after each test. The engine tests need a driver record in slot 0 before QS2_Init binds it, while
 * the list tests set up only the node pool and two lists of their own.
 */
#include "QS2/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QS2/lod.h"
#include "QS2/pool_list.h"
#include "core/cleanup.h"
#include "tests/support/fatal.h"
#include "tests/support/recording_driver.h"

namespace {

using Calls = std::vector<std::string>;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pending cleanups run while the engine state is still there, because they may release a bound
    // driver.
    cleanup_run_all();
    QS2_ResetEngineState();
    // Cleared after the cleanups, as those can add entries such as A.Release() to the log.
    recording_driver_calls().clear();
    QS2_SetDriverRecord(0, recording_driver_a());
  }
  void TearDown() override {
    cleanup_run_all();
    QS2_ResetEngineState();
  }
  Calls& calls() { return recording_driver_calls(); }
};

TEST_F(EngineTest, InitBindsRecordZeroAndItsReleaseRunsAtCleanUp) {
  // The frame holds what init registers, so popping it runs the driver's Release in the middle of
  // the test instead of in TearDown.
  cleanup_push_frame();
  QS2_Init();
  cleanup_register(QS2_Shutdown);
  EXPECT_EQ(calls(), Calls{"A.Create()"});
  EXPECT_EQ(QS2_GetBoundDriver(), 0);

  const RenderDriver* d = QS2_GetDriver();
  EXPECT_EQ(d->Slot4, nullptr);
  EXPECT_EQ(d->end, nullptr);
  // The entry points reach the bound record's slots.
  d->SetState(kStateBeginScene);
  d->SetTexture(7);
  d->Reserved38(3, 10000.0f);
  int w = 0, h = 0;
  d->GetScreenSize(&w, &h);
  EXPECT_EQ(d->Reserved41(), 1);
  EXPECT_EQ(d->GetVertexNormalSlot(nullptr), nullptr);
  EXPECT_EQ(calls(), (Calls{"A.Create()", "SetState(15)", "SetTexture(7)", "Reserved38(3,10000)",
                            "GetScreenSize()", "Reserved41()", "GetVertexNormalSlot()"}));

  calls().clear();
  cleanup_pop_frame();  // QS2_Shutdown (newest), then the driver's Release
  EXPECT_EQ(calls(), Calls{"A.Release()"});
  // Shutdown adds nothing to the call log, so the freed name table is the sign that it ran.
  EXPECT_EQ(QS2_GetTextureNameTable()->names, nullptr);
}

TEST_F(EngineTest, RebindingReleasesTheOldDriverExactlyOnce) {
  cleanup_push_frame();
  QS2_Init();
  // Slot 0 is overwritten while A is still bound. A's Release must run all the same, and before
  // B's Create.
  QS2_SetDriverRecord(0, recording_driver_b());
  QS2_BindDriver(0);
  EXPECT_EQ(calls(), (Calls{"A.Create()", "A.Release()", "B.Create()"}));
  calls().clear();
  cleanup_pop_frame();
  // A's release was used up by the rebind, so the frame must not call it a second time.
  EXPECT_EQ(calls(), Calls{"B.Release()"});
}

TEST_F(EngineTest, BindingARecordThatIsNotInstalledIsFatal) {
  // Drops the record that SetUp installed, so that even slot 0 is empty.
  QS2_ResetEngineState();
  EXPECT_FATAL(QS2_BindDriver(0), "Render driver 0 does not exist");
  EXPECT_FATAL(QS2_BindDriver(1), "Render driver 1 does not exist");
  EXPECT_FATAL(QS2_BindDriver(-1), "Render driver -1 does not exist");
}

int g_stored_budget = 0;
// Ignores the default and answers -1 for other names, so a budget of 4000 shows that the engine
// asked for exactly this section and key.
int read_stored(const char* section, const char* key, int) {
  return std::string(section) == "geometry" && std::string(key) == "geom target" ? g_stored_budget
                                                                                 : -1;
}
// Hands back the caller's default, so the 2500 in the test comes from the engine and not from the
// reader.
int read_missing(const char*, const char*, int default_value) { return default_value; }

TEST_F(EngineTest, GeometryBudgetComesFromTheStoreWith2500WhenMissing) {
  QS2_Init();
  EXPECT_EQ(QS2_GetGeometryBudget(), 2500);  // no store reader installed
  QS2_SetSettingsReader(read_missing);
  QS2_Init();
  EXPECT_EQ(QS2_GetGeometryBudget(), 2500);
  g_stored_budget = 4000;
  // The budget is picked up during QS2_Init, so a reader must be installed before the init that is
  // to use it.
  QS2_SetSettingsReader(read_stored);
  QS2_Init();
  EXPECT_EQ(QS2_GetGeometryBudget(), 4000);
}

TEST_F(EngineTest, RegisteringFindsEqualNamesAndAppendsEveryUseToTheMeshTextureList) {
  QS2_Init();
  EXPECT_EQ(QS2_RegisterTexture("data\\misc\\flag.3df", 1), 0);
  EXPECT_EQ(QS2_RegisterTexture("data\\qsii\\hud.tex", 0), 1);
  EXPECT_EQ(QS2_RegisterTexture("data\\misc\\flag.3df", 5), 0);
  EXPECT_EQ(QS2_RegisterTexture("data\\misc\\FLAG.3df", 2), 2);  // case counts

  const TextureNameTable* t = QS2_GetTextureNameTable();
  EXPECT_EQ(t->count, 3);
  EXPECT_STREQ(t->names[2], "data\\misc\\FLAG.3df");
  EXPECT_EQ(t->flags[0], 1);  // the flag of the first registration stays
  EXPECT_EQ(t->flags[2], 2);
  ASSERT_EQ(t->mesh_textures.count, 4);
  // The list gets one entry per call, not per name: the second use of flag.3df adds another 0,
  // giving four entries for three names.
  EXPECT_EQ(std::vector<int>(t->mesh_textures.entries, t->mesh_textures.entries + 4),
            (std::vector<int>{0, 1, 0, 2}));
  // The block: the pointer table, then the buffers in order.
  EXPECT_EQ(t->names[1] - t->names[0], kQS2NameSize);
  // Adding to names steps over whole pointers, so this is the address just past the last of the
  // kQS2MaxNames pointers.
  EXPECT_EQ(reinterpret_cast<char*>(t->names + kQS2MaxNames), t->names[0]);
}

TEST_F(EngineTest, RegistryLimitsAreFatal) {
  QS2_Init();
  // 127 characters plus the terminator make 128 bytes; one more character is refused, not cut off.
  std::string longest(127, 'a');
  EXPECT_EQ(QS2_RegisterTexture(longest.c_str(), 0), 0);
  std::string too_long(128, 'b');
  EXPECT_FATAL(QS2_RegisterTexture(too_long.c_str(), 0), "Texture name too long: " + too_long);
  // The long name already holds index 0, so starting at 1 puts "t" + i at index i and fills the
  // table exactly.
  for (int i = 1; i < kQS2MaxNames; ++i) QS2_RegisterTexture(("t" + std::to_string(i)).c_str(), 0);
  EXPECT_EQ(QS2_GetTextureNameTable()->count, 1000);
  EXPECT_EQ(QS2_RegisterTexture("t999", 0), 999);  // a known name still resolves
  EXPECT_FATAL(QS2_RegisterTexture("one more", 0), "Too many texture names (1000)");
  // The table was full a moment ago, yet a late name must fail with the message about freed tables
  // and not the one about the limit.
  QS2_FreeNameTables();
  EXPECT_FATAL(QS2_RegisterTexture("late", 0),
               "Texture late registered while the name tables are freed");
}

TEST_F(EngineTest, FoldersAreCopiedUpTo511CharactersAndOverridesAreKeptByPointer) {
  QS2_Init();
  QS2_SetTextureFolder("data\\tracks\\oval\\textures");
  QS2_SetTerrainFolder("data\\tracks\\oval\\terrains");
  EXPECT_STREQ(QS2_GetTextureFolder(), "data\\tracks\\oval\\textures");
  EXPECT_STREQ(QS2_GetTerrainFolder(), "data\\tracks\\oval\\terrains");
  std::string longest(511, 'f');
  QS2_SetTextureFolder(longest.c_str());
  EXPECT_EQ(QS2_GetTextureFolder(), longest);
  std::string too_long(512, 'f');
  EXPECT_FATAL(QS2_SetTerrainFolder(too_long.c_str()), "Terrain folder name too long: " + too_long);

  const char* car = "car3.tex";
  const char* alpha = "caralpha3.tex";
  // Only the pointers are stored, so the caller's strings must outlive the setting; these literals
  // do.
  QS2_SetTextureOverrides(car, alpha);
  const char *first = nullptr, *second = nullptr;
  QS2_GetTextureOverrides(&first, &second);
  // EXPECT_EQ on two char pointers compares addresses, which is the point here; EXPECT_STREQ would
  // accept a copy.
  EXPECT_EQ(first, car);
  EXPECT_EQ(second, alpha);
  QS2_SetTextureOverrides(nullptr, nullptr);
  QS2_GetTextureOverrides(&first, &second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  QS2_SetTextureOverrideMatch("dash");
  EXPECT_STREQ(QS2_GetTextureOverrideMatch(), "dash");
}

// The steps write to the driver's log, so their order relative to the driver's own ClearLights()
// can be checked too.
void step_alpha() { recording_driver_calls().push_back("alpha meshes"); }
void step_lod() { recording_driver_calls().push_back("lod records"); }
void step_skid() { recording_driver_calls().push_back("skidmarks"); }
void step_race() { recording_driver_calls().push_back("race scene"); }

TEST_F(EngineTest, ResetSceneRunsItsStepsInOrderAndReturnsListNodes) {
  QS2_Init();
  QS2SceneResetSteps steps{step_alpha, step_lod, step_skid, step_race};
  QS2_SetSceneResetSteps(&steps);
  int names_before = 0;
  QS2_RegisterTexture("a.tex", 0);
  names_before = QS2_GetTextureNameTable()->count;
  int mesh_object = 0;
  // A block of the renderer's: the scene reset keeps it, the engine's
  // shutdown frees it (the leak check of the sanitizer run sees it go).
  QS2_ListAddTail(QS2_GetGeometryBlockList(), std::malloc(16));
  // The data is a local variable, so the reset may return the list nodes but must not free what
  // they point to.
  QS2_ListAddTail(QS2_GetLoadedMeshList(), &mesh_object);
  QS2_ListAddTail(QS2_LodVisible(), &mesh_object);
  // Values unlike the reset state, so that 0 and -1 afterwards prove that the reset wrote them.
  QS2_GetRootMatrix()->m[3][0] = 5.0f;
  QS2_SetCurrentObject(3);
  calls().clear();

  QS2_ResetScene();
  EXPECT_EQ(calls(),
            (Calls{"alpha meshes", "lod records", "skidmarks", "ClearLights()", "race scene"}));
  EXPECT_EQ(QS2_ListCount(QS2_GetLoadedMeshList()), 0);
  EXPECT_EQ(QS2_ListCount(QS2_LodVisible()), 0);
  EXPECT_EQ(QS2_ListCount(QS2_GetGeometryBlockList()), 1);  // the renderer frees those
  // Three nodes were taken and two came back; the one left belongs to the geometry block list.
  EXPECT_EQ(QS2_ListPoolInUse(), 1);
  EXPECT_EQ(QS2_GetRootMatrix()->m[3][0], 0.0f);
  EXPECT_EQ(QS2_GetCurrentObject(), -1);
  // The tables are zeroed again; their counts are the renderer's to reset.
  EXPECT_EQ(QS2_GetTextureNameTable()->count, names_before);
  // Reading an empty string needs a valid buffer pointer, so the pointer table must still be
  // usable after the texts are wiped.
  EXPECT_STREQ(QS2_GetTextureNameTable()->names[0], "");
}

TEST_F(EngineTest, GeometryBlockListExistsOnlyOnceTheEngineStarted) {
  // Before init the getter gives null, not an empty list, so earlier callers must check it before
  // adding or counting.
  EXPECT_EQ(QS2_GetGeometryBlockList(), nullptr);
  QS2_Init();
  ASSERT_NE(QS2_GetGeometryBlockList(), nullptr);
  EXPECT_EQ(QS2_ListCount(QS2_GetGeometryBlockList()), 0);
}

// --- pooled lists -------------------------------------------------------------

class PoolListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QS2_ResetEngineState();
    QS2_ListPoolInit();
    // A list's two sentinels are part of PoolList itself, so initialising one takes no node from
    // the pool.
    QS2_ListInit(&a);
    QS2_ListInit(&b);
  }
  void TearDown() override { QS2_ResetEngineState(); }
  static std::vector<int> values(const PoolList& list) {
    std::vector<int> out;
    // Stops at the node without a successor, which is the tail sentinel, so the sentinel's data is
    // never read and an empty list gives an empty vector.
    for (PoolListNode* n = list.head.next; n->next; n = n->next)
      out.push_back(*static_cast<int*>(n->data));
    return out;
  }
  PoolList a, b;
  int v[6] = {0, 1, 2, 3, 4, 5};
};

TEST_F(PoolListTest, AnEmptyListIsTwoLinkedSentinels) {
  EXPECT_EQ(a.head.next, &a.tail);
  EXPECT_EQ(a.tail.previous, &a.head);
  EXPECT_EQ(a.head.previous, nullptr);
  EXPECT_EQ(a.tail.next, nullptr);
  EXPECT_EQ(QS2_ListCount(&a), 0);
}

TEST_F(PoolListTest, NodesLinkAtHeadTailAndBeforeANode) {
  PoolListNode* two = QS2_ListAddTail(&a, &v[2]);
  QS2_ListAddHead(&a, &v[0]);
  QS2_ListInsertBefore(two, &v[1]);
  PoolListNode* three = QS2_ListAddTail(&a, &v[3]);
  // Inserting before the tail sentinel is the same as appending.
  QS2_ListInsertBefore(&a.tail, &v[4]);
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(QS2_ListCount(&a), 5);
  EXPECT_EQ(QS2_ListFind(&a, &v[3]), three);
  EXPECT_EQ(QS2_ListFind(&a, &v[5]), nullptr);
  EXPECT_EQ(a.tail.previous->data, &v[4]);
}

TEST_F(PoolListTest, TheFirstAllocationTakesTheFirstNodeInAddressOrder) {
  PoolListNode* first = QS2_ListAddHead(&a, &v[0]);
  PoolListNode* second = QS2_ListAddHead(&a, &v[1]);
  EXPECT_EQ(second, first + 1);
  // Both nodes went in at the head, so the list reads second, first. They are returned in that
  // order, which leaves first on top of the free nodes.
  QS2_ListEmpty(&a);
  // Emptying returns the nodes front first; the last one returned is taken next.
  EXPECT_EQ(QS2_ListAddHead(&a, &v[2]), first);
}

TEST_F(PoolListTest, AddUniqueLeavesTheListAndPoolAloneForAHeldPointer) {
  QS2_ListAddHead(&a, &v[1]);
  // A new pointer goes in at the head, hence 0 before 1 below. Null means that the pointer was
  // already held; a lack of nodes is fatal instead.
  EXPECT_NE(QS2_ListAddUnique(&a, &v[0]), nullptr);
  int in_use = QS2_ListPoolInUse();
  EXPECT_EQ(QS2_ListAddUnique(&a, &v[1]), nullptr);
  EXPECT_EQ(QS2_ListPoolInUse(), in_use);
  EXPECT_EQ(values(a), (std::vector<int>{0, 1}));
}

TEST_F(PoolListTest, MergeAppendsWhatIsMissingInOrderAndIntoItselfChangesNothing) {
  QS2_ListAddTail(&a, &v[0]);
  QS2_ListAddTail(&a, &v[2]);
  QS2_ListAddTail(&b, &v[3]);
  QS2_ListAddTail(&b, &v[2]);
  QS2_ListAddTail(&b, &v[1]);
  // From b's 3, 2, 1 the 2 is skipped because a holds it, so 3 and 1 are appended in b's order.
  QS2_ListMerge(&a, &b);
  EXPECT_EQ(values(a), (std::vector<int>{0, 2, 3, 1}));
  int in_use = QS2_ListPoolInUse();
  // Each pointer is already held, so nothing is appended to the list while it is being walked.
  QS2_ListMerge(&a, &a);
  EXPECT_EQ(values(a), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(QS2_ListPoolInUse(), in_use);
}

TEST_F(PoolListTest, EmptyingReturnsNodesAndEmptyFreeFreesTheData) {
  QS2_ListEmptyFree(&a);  // empty: nothing to free
  EXPECT_EQ(QS2_ListPoolInUse(), 0);
  for (int i = 0; i < 3; ++i) QS2_ListAddTail(&a, std::malloc(16));
  QS2_ListAddTail(&b, &v[0]);
  EXPECT_EQ(QS2_ListPoolInUse(), 4);
  // Frees each data pointer as well as returning the nodes, so it suits only lists of malloc
  // blocks. List b points into the fixture's array and must use QS2_ListEmpty.
  QS2_ListEmptyFree(&a);
  QS2_ListEmpty(&b);
  EXPECT_EQ(QS2_ListCount(&a), 0);
  EXPECT_EQ(QS2_ListCount(&b), 0);
  EXPECT_EQ(QS2_ListPoolInUse(), 0);
}

TEST_F(PoolListTest, ASecondPoolInitKeepsThePoolAndItsNodes) {
  PoolListNode* n = QS2_ListAddTail(&a, &v[0]);
  QS2_ListPoolInit();
  EXPECT_EQ(QS2_ListPoolInUse(), 1);
  EXPECT_EQ(QS2_ListFind(&a, &v[0]), n);
  // Had the second init rebuilt the free nodes, n could be handed out again while still linked in
  // the list.
  EXPECT_NE(QS2_ListAddTail(&a, &v[1]), n);
}

TEST_F(PoolListTest, TakingANodeFromAnEmptyPoolIsFatal) {
  // Adding at the tail does not look for duplicates, so one pointer can use up the whole pool.
  for (int i = 0; i < kQS2ListPoolSize; ++i) QS2_ListAddTail(&a, &v[0]);
  EXPECT_FATAL(QS2_ListAddHead(&b, &v[1]), "Out of list nodes (10000 in use)");
  // The failure must come before any link is changed, so b is still a valid empty list.
  EXPECT_EQ(QS2_ListCount(&b), 0);
}

}  // namespace
