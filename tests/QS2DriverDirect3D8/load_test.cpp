// Engine models loaded through the driver record from the demo data: the
// scene, the registries, the optimised files beside the models (written by
// the first load, read by the next, rebuilt when damaged) and the freeing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "FilePacker/misc.h"
#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/lod.h"
#include "QS2/mesh_common.h"
#include "QS2/scene.h"
#include "QS2/terrain_writer.h"
#include "QS2/visibility.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_neighbours.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "core/cleanup.h"
#include "tests/support/demo_data.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/pack_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

const char* kOval = "data\\tracks\\oval\\track.qs2";
// Forward slashes, because this path goes straight to stat, std::ofstream and std::remove on the
// host, which do not take a backslash as a separator.
const char* kOvalQo2 = "data/tracks/oval/track.qo2";
const char* kCar = "data\\cars\\demo\\body.qs2";

// Gives each test its own copy of the demo data as the working folder, so a test may damage or
// replace model files and still name them by relative paths.
class LoadMeshTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_TRUE(write_demo_data(RVA2_MKDEMO_PATH, dir_.path()));
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    fpi_init();
    QS2_ResetEngineState();
    d3d8_loadmesh_reset();
    D3D8_FillRenderDriver(&r_);
    QS2_SetDriverRecord(0, &r_);
    read_options();
    // A fixture that answers false stops here, with the driver record set and the options read but
    // without QS2_Init and start().
    if (!started()) return;
    QS2_Init();  // binds the record (Create)
    start();
  }
  virtual bool started() const { return true; }
  void TearDown() override {
    free_scene();
    D3D8_FreeAllMeshes();
    cleanup_run_all();
    QS2_ResetEngineState();
    d3d8_loadmesh_reset();
    fpi_shutdown();
    chdir_.reset();
    DriverTest::TearDown();
  }

  // Loads under one root that is made on demand, so a test can call this again after free_scene().
  // The previous view hierarchy is released only once the load has returned; if the load ends in a
  // fatal error, view_ and root_ still belong to the fixture and TearDown frees them.
  SceneNode* load_oval() {
    QS2_SetTextureFolder("data\\tracks\\oval\\textures");
    QS2_SetTerrainFolder("data\\tracks\\oval\\terrains");
    if (!root_) root_ = QS2_CreateNode(nullptr, "root");
    ViewHierNode* vh = nullptr;
    SceneNode* node = r_.LoadMesh(root_, kOval, &vh, 0);
    EXPECT_NE(vh, nullptr);
    QS2_FreeViewHierarchy(view_);
    view_ = vh;
    return node;
  }
  // The mesh manager writes through the objects' mesh fields, so the meshes
  // go before the objects.
  void free_scene() {
    D3D8_FreeAllMeshes();
    // The tree call does not cover the root itself, hence the delete. Both pointers are cleared
    // because TearDown runs this again after tests that have already called it.
    if (root_) {
      QS2_FreeNodeTree(root_, 1);
      delete root_;
      root_ = nullptr;
    }
    QS2_VisFree();
    QS2_FreeViewHierarchy(view_);
    view_ = nullptr;
  }
  // Objects below the node (one level: the oval attaches its meshes to it).
  static std::vector<EngineObject*> objects(SceneNode* node) {
    std::vector<EngineObject*> out;
    // The list has a sentinel at each end: the walk starts after the head and stops at the node
    // without a successor, whose data is never read.
    for (PoolListNode* n = node->meshes.head.next; n->next; n = n->next)
      out.push_back(static_cast<EngineObject*>(n->data));
    return out;
  }
  // Identifies the file on disk, so that equal numbers before and after a load show that it was
  // not replaced by a new one. A missing file gives 0.
  static ino_t inode(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_ino : 0;
  }

  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  RenderDriver r_{};
  SceneNode* root_ = nullptr;
  ViewHierNode* view_ = nullptr;
};

// The sounds are told once the crowd-sound points are in place, so that
// they sort them before they search them.
int g_regions_told = 0;
// The count as it stood during the hook's call. Reading it after the load could not show whether
// the points were in place before the sounds were told.
int g_regions_seen = 0;
void regions_loaded() {
  ++g_regions_told;
  D3D8_GetSoundRegions(&g_regions_seen);
}

TEST_F(LoadMeshTest, TheSoundsAreToldOfTheCrowdPointsOnceTheyAreLoaded) {
  D3D8Neighbours hooks = harmless_hooks<D3D8Neighbours>();
  hooks.sound_regions_loaded = regions_loaded;
  D3D8_SetNeighbours(&hooks);
  g_regions_told = g_regions_seen = 0;
  ASSERT_NE(load_oval(), nullptr);
  D3D8_SetNeighbours(nullptr);
  EXPECT_EQ(g_regions_told, 1);
  EXPECT_EQ(g_regions_seen, 2);
}

TEST_F(LoadMeshTest, OvalBuildsItsSceneRegistriesAndTerrainMaps) {
  SceneNode* node = load_oval();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->name, "Test");
  std::vector<EngineObject*> objs = objects(node);
  ASSERT_EQ(objs.size(), 6u);
  EXPECT_EQ(D3D8_MeshManager().Count(), 6u);
  for (EngineObject* o : objs) {
    ASSERT_NE(o->mesh, nullptr);
    EXPECT_GT(o->face_count, 0);
    // Sorting the faces into render entries must neither lose nor add one.
    EXPECT_EQ(o->mesh->total, uint32_t(o->face_count));
    ASSERT_EQ(o->texture_count, 1);
    EXPECT_LT(o->box_min[0], o->box_max[0]);
    EXPECT_GT(o->radius, 0.0f);
    EXPECT_NE(o->collision_tree, nullptr);
  }
  TextureNameTable* t = QS2_GetTextureNameTable();
  ASSERT_EQ(t->count, 3);
  EXPECT_STREQ(t->names[0], "data\\tracks\\oval\\textures\\dirt.tex");
  EXPECT_STREQ(t->names[2], "data\\tracks\\oval\\textures\\wall.tex");
  EXPECT_EQ(t->mesh_textures.count, 3);
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 3);
  EXPECT_STREQ(QS2_GetTerrainNameTable()->names[1], "data\\tracks\\oval\\terrains\\grass.tex");
  EXPECT_EQ(D3D8_GetLightCount(), 4);
  EXPECT_EQ(D3D8_GetSoundRegionCount(), 2);
  EXPECT_EQ(fpi_file_exists("data\\tracks\\oval\\track.qo2"), 1);

  // Textures and terrain maps come in with LoadTextures; positions map to
  // their texture's terrain.
  r_.LoadTextures();
  ASSERT_NE(r_.GetTerrainMap(0), nullptr);
  EXPECT_EQ(r_.GetTerrainMap(0)->width, 16);
  // Three terrain names give the indices 0 to 2, so 3 is the first one past the end; it and a
  // negative index give null instead of reading outside the table.
  EXPECT_EQ(r_.GetTerrainMap(3), nullptr);
  EXPECT_EQ(r_.GetTerrainMap(-1), nullptr);

  // Each object is drawn once per engine frame.
  QS2_SetFrameNumber(5);
  r_.RenderObject(objs[0]);
  EXPECT_EQ(objs[0]->frame_stamp, 5);
  const unsigned drawn = D3D8_GetStat(D3D8_STAT_MESHES);
  r_.RenderObject(objs[0]);
  EXPECT_EQ(D3D8_GetStat(D3D8_STAT_MESHES), drawn);

  // Damage moves a face corner; the mesh follows.
  objs[1]->faces[0].vertex[0]->position.y = 123.0f;
  D3D8_UpdateObjectVertices(objs[1]);
  bool moved = false;
  for (const MeshVertex& v : objs[1]->mesh->entries[0].vertices) moved |= v.y == 123.0f;
  EXPECT_TRUE(moved);

  // The pointers in objs and node must not be used past this line. The scene goes first, then the
  // geometry it was built from.
  free_scene();
  r_.FreeGeometry();
  EXPECT_EQ(QS2_ListCount(QS2_GetGeometryBlockList()), 0);
  EXPECT_EQ(QS2_GetTextureNameTable()->count, 0);
  EXPECT_EQ(QS2_GetTextureNameTable()->mesh_textures.count, 0);
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 0);
  EXPECT_EQ(D3D8_GetSoundRegionCount(), 0);
  EXPECT_EQ(r_.GetTerrainMap(0), nullptr);
  r_.FreeTextures();
}

TEST_F(LoadMeshTest, KillingTheGraphSystemForgetsTheNamesAndTheTerrainMaps) {
  ASSERT_NE(load_oval(), nullptr);
  r_.LoadTextures();
  ASSERT_GT(QS2_GetTextureNameTable()->count, 0);
  ASSERT_EQ(QS2_GetTerrainNameTable()->count, 3);
  ASSERT_NE(r_.GetTerrainMap(0), nullptr);
  // Only the scene is freed before the graph system is killed. FreeGeometry, which also empties
  // the name tables, waits until after the checks, so the emptying seen here is the work of
  // KillGraphSystem alone.
  free_scene();
  r_.KillGraphSystem();
  EXPECT_EQ(QS2_GetTextureNameTable()->count, 0);
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 0);
  EXPECT_EQ(r_.GetTerrainMap(0), nullptr);
  r_.FreeGeometry();
}

TEST_F(LoadMeshTest, SecondLoadReadsTheOptimisedFileAndDamagedOnesAreRebuilt) {
  std::vector<uint32_t> totals;
  for (EngineObject* o : objects(load_oval())) totals.push_back(o->mesh->total);
  ASSERT_EQ(totals.size(), 6u);
  std::vector<uint8_t> good;
  ASSERT_TRUE(d3d8_read_whole_file("data\\tracks\\oval\\track.qo2", &good));
  // The 6 is the number of meshes the model needs; the file has to hold exactly that many.
  ASSERT_TRUE(D3D8_OptimisedFileValid(good, 6));
  free_scene();
  r_.FreeGeometry();
  D3D8_FreeAllMeshes();

  const ino_t written = inode(kOvalQo2);
  SceneNode* node = load_oval();
  EXPECT_EQ(inode(kOvalQo2), written);  // read, not written again
  std::vector<uint32_t> again;
  for (EngineObject* o : objects(node)) again.push_back(o->mesh->total);
  EXPECT_EQ(again, totals);
  free_scene();
  r_.FreeGeometry();
  D3D8_FreeAllMeshes();

  std::vector<uint8_t> one_less = good;
  // The file starts with its mesh count as a little-endian 32-bit number, so this turns 6 into 5:
  // the count no longer fits the model although the records are untouched.
  one_less[0] = 5;
  // Here the count still says 6, but the records end halfway through the file.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
  // The size is right, but the count reads as 0xEEEEEEEE.
  std::vector<uint8_t> garbage(good.size(), 0xEE);
  for (const std::vector<uint8_t>* bad : {&one_less, &truncated, &garbage}) {
    {
      // The inner scope closes the stream, so the damaged bytes are on disk before the load looks
      // at them.
      std::ofstream f(kOvalQo2, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bad->data()), std::streamsize(bad->size()));
    }
    node = load_oval();
    std::vector<uint8_t> now;
    ASSERT_TRUE(d3d8_read_whole_file("data\\tracks\\oval\\track.qo2", &now));
    // Comparing whole files also requires the writer to be repeatable: the same model must give
    // the same bytes each time.
    EXPECT_EQ(now, good);
    std::vector<uint32_t> rebuilt;
    for (EngineObject* o : objects(node)) rebuilt.push_back(o->mesh->total);
    EXPECT_EQ(rebuilt, totals);
    free_scene();
    r_.FreeGeometry();
    D3D8_FreeAllMeshes();
  }
}

// A damaged loose file is quietly rebuilt, but one inside a pack ends in a fatal error that names
// it.
TEST_F(LoadMeshTest, ADamagedOptimisedFileInAPackIsReportedAsDamaged) {
  std::vector<uint8_t> good;
  ASSERT_NE(load_oval(), nullptr);  // writes the optimised file on disk
  ASSERT_TRUE(d3d8_read_whole_file("data\\tracks\\oval\\track.qo2", &good));
  free_scene();
  r_.FreeGeometry();
  D3D8_FreeAllMeshes();
  // Without the loose file, the copy in the pack is the one the load finds.
  std::remove(kOvalQo2);
  // The file layer is shut down while the pack is written and started again afterwards, so that it
  // picks up the new plug-in.
  fpi_shutdown();
  ASSERT_EQ(system("mkdir -p plugins"), 0);
  std::string cut(good.begin(), good.begin() + long(good.size() / 2));
  write_fixture_pack("plugins/models.pf", {{"data\\tracks\\oval\\track.qo2", cut}});
  fpi_init();
  EXPECT_FATAL(load_oval(),
               "Optimized mesh file data\\tracks\\oval\\track.qo2 in a packed file is damaged");
}

TEST_F(LoadMeshTest, CarNeedsItsTerrainFilesAndSharesTextureIndicesAcrossLoads) {
  QS2_SetTextureFolder("data\\cars\\demo\\textures");
  QS2_SetTerrainFolder("data\\cars\\demo\\terrains");
  EXPECT_FATAL(r_.LoadMesh(nullptr, kCar, nullptr, 0),
               "Couldn't find terrain file data\\cars\\demo\\terrains\\car.tex.");
  // Clears whatever the failed load had already registered, so that the counts below come from the
  // two good loads alone.
  r_.FreeGeometry();

  std::vector<uint8_t> bytes;
  // The contents do not matter to this test, only that each name has a valid map, so one oval map
  // serves for all three.
  ASSERT_TRUE(terrain_write(qs2_demo_oval_terrain_maps()[0].map, &bytes));
  ASSERT_EQ(system("mkdir -p data/cars/demo/terrains"), 0);
  for (const char* name : {"car.tex", "caralpha.tex", "wheel.tex"}) {
    std::ofstream f(std::string("data/cars/demo/terrains/") + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const int lights = D3D8_GetLightCount();
  EXPECT_EQ(r_.LoadMesh(nullptr, kCar, nullptr, 0), nullptr);  // no parent: no node
  // Of the eight objects only the two levels of detail stay, with their
  // record; nothing could reach the other six.
  EXPECT_EQ(D3D8_MeshManager().Count(), 2u);
  EXPECT_EQ(QS2_ListCount(QS2_LodAllRecords()), 1);
  EXPECT_EQ(r_.LoadMesh(nullptr, kCar, nullptr, 0), nullptr);
  TextureNameTable* t = QS2_GetTextureNameTable();
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->mesh_textures.count, 6);
  // The second load adds three entries but no names: entries 3, 4 and 5 repeat the name indices of
  // 0, 1 and 2.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(t->mesh_textures.entries[3 + i], t->mesh_textures.entries[i]);
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 3);
  EXPECT_EQ(D3D8_GetLightCount(), lights);
  D3D8_FreeAllMeshes();
  // With no scene node to hold them, the two remaining objects are reached through their
  // level-of-detail record and go with it, after their meshes.
  QS2_LodFreeAll();
  r_.FreeGeometry();
  EXPECT_EQ(QS2_ListCount(QS2_GetGeometryBlockList()), 0);
}

// The bytes are those of the oval, which brings four lights when loaded from its own folder. Only
// the path differs here, so the cockpit folder in it is what keeps the lights out, while all six
// meshes still load.
TEST_F(LoadMeshTest, CockpitModelsAddNoLights) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(d3d8_read_whole_file(kOval, &bytes));
  ASSERT_EQ(system("mkdir -p data/cars/cockpit"), 0);
  std::ofstream("data/cars/cockpit/track.qs2", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  QS2_SetTextureFolder("data\\tracks\\oval\\textures");
  QS2_SetTerrainFolder("data\\tracks\\oval\\terrains");
  root_ = QS2_CreateNode(nullptr, "root");
  ASSERT_NE(r_.LoadMesh(root_, "data\\cars\\cockpit\\track.qs2", nullptr, 0), nullptr);
  EXPECT_EQ(D3D8_GetLightCount(), 0);
  EXPECT_EQ(D3D8_MeshManager().Count(), 6u);
}

// "-makeopts" from a fresh start: stale optimised files go, every model's
// is written again.
class RebuildTest : public LoadMeshTest {
 protected:
  bool started() const override { return false; }
};

TEST_F(RebuildTest, EveryModelGetsAFreshOptimisedFile) {
  ASSERT_EQ(system("mkdir -p data/misc/.hidden"), 0);
  // The first file has no model beside it and must simply disappear; the second belongs to the
  // oval and must come back as a valid file.
  for (const char* junk : {"data/misc/old.qa2", "data/tracks/oval/track.qo2"})
    std::ofstream(junk, std::ios::binary) << "junk";
  // Nothing below checks this file. A walk that entered the dot folder would try to load it as a
  // model.
  std::ofstream("data/misc/.hidden/x.qs2", std::ios::binary) << "not a model";
  D3D8_RebuildOptimisedFiles();
  EXPECT_FALSE(misc_host_is_file("data/misc/old.qa2"));
  for (const char* model :
       {"data\\tracks\\oval\\track.qo2", "data\\tracks\\oval\\preview\\preview.qo2",
        "data\\cars\\demo\\body.qo2"}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(d3d8_read_whole_file(model, &bytes)) << model;
    // A count of -1 leaves the number of meshes open, so one check serves all three models.
    EXPECT_TRUE(D3D8_OptimisedFileValid(bytes, -1)) << model;
  }
}

// A loose folder that links back up the tree, and a plug-in pack whose
// folder is named by a separator (it names its parent again): the walk
// enters neither a second time and ends.
TEST_F(RebuildTest, FoldersThatLeadBackIntoTheirOwnTreeAreWalkedOnce) {
  ASSERT_EQ(system("mkdir -p data/misc plugins"), 0);
  // This link leads from data/misc back to data, the next one from data/misc to itself.
  ASSERT_EQ(symlink("..", "data/misc/up"), 0);
  ASSERT_EQ(symlink(".", "data/misc/here"), 0);
  pack_create("plugins/loop.pf");
  {
    std::unique_ptr<Pack, void (*)(Pack*)> pack(pack_open("plugins/loop.pf"), pack_free);
    // The entry is there only to bring its folder into being, so that the folder can be renamed
    // below.
    pack_add_data(pack.get(), "x", 1, "data\\misc\\loop\\x.txt", 0);
    PackNode* loop = pack_find_dir(pack.get(), "data\\misc\\loop");
    ASSERT_NE(loop, nullptr);
    loop->name = "\\";
    // The index is written after the renaming, since the new name has to be in the file when the
    // pack is opened again.
    pack_write_index(pack.get());
  }
  fpi_shutdown();
  fpi_init();
  D3D8_RebuildOptimisedFiles();
  std::vector<uint8_t> bytes;
  // The main check is that the rebuild returned at all; the valid file shows that it still reached
  // the oval.
  ASSERT_TRUE(d3d8_read_whole_file("data\\tracks\\oval\\track.qo2", &bytes));
  EXPECT_TRUE(D3D8_OptimisedFileValid(bytes, -1));
}

}  // namespace
