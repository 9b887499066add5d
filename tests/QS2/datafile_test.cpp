/*
 * Loads data file images from a temporary folder and checks what the reader's accessors return.
 * Most tests build a model, turn it into bytes with model_bytes, load those bytes and compare the
 * result with the model; the fixture tests start instead from bytes typed by hand. An image
 * belongs to the test fixture, but the view hierarchy is reached through a global, so engine state
 * is reset before and after each test. Collision trees are freed mesh by mesh before the image
 * that lists the meshes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QS2/engine.h"
#include "QS2/qs2_writer.h"
#include "QS2/qs_func.h"
#include "tests/support/datafile_fixture.h"
#include "tests/support/fatal.h"

namespace {

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { QS2_ResetEngineState(); }
  void TearDown() override {
    release();
    QS2_ResetEngineState();
  }
  // Writes the bytes and loads them; the image is freed at the end.
  DataFile* load(const std::vector<uint8_t>& bytes, const std::string& name = "model.qs2") {
    // Frees the image of an earlier load, so pointers taken from that image must not be used after
    // a second load() in the same test.
    release();
    path_ = dir_.file(name);
    write_bytes(path_, bytes);
    // release() has already cleared image_, so if this call ends in a fatal error and never
    // returns, no stale image is left to be freed twice.
    image_ = QS_LoadDataFile(path_.c_str());
    return image_;
  }
  // Trees go first because finding them needs the mesh list, which is part of the image. A mesh
  // without a tree passes null to QS2_FreeCollisionTree. With no image this does nothing, so
  // load() and TearDown() can both call it freely.
  void release() {
    if (!image_) return;
    for (DataFileMesh* m = QS_GetFirstMesh(image_); m; m = QS_GetNextMesh(m))
      QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
    QS_FreeDataFile(image_);
    image_ = nullptr;
  }
  TempDir dir_;
  std::string path_;
  DataFile* image_ = nullptr;
};

// Checks the writer against bytes it did not produce. The other tests lean on model_bytes, and a
// mistake shared by writer and reader would cancel out in a plain round trip.
TEST_F(DataFileTest, OurWriterProducesTheHandTypedFixture) {
  EXPECT_EQ(model_bytes(qs2_fixture_model()), qs2_fixture_bytes());
}

TEST_F(DataFileTest, TheHandTypedFixtureReadsAsTyped) {
  DataFile* f = load(qs2_fixture_bytes());
  EXPECT_EQ(f->version, 6);

  ASSERT_EQ(QS_GetGeoVertexCount(f), 3);
  float x, y, z;
  // Steps past vertex 0, so that vertex 1 is checked by its x and vertex 2 by its z; a wrong
  // stride would show in either.
  const uint8_t* v = QS_NextGeoVertex(QS_GetGeoVertices(f));
  QS_GetGeoVertex(v, &x, &y, &z);
  EXPECT_EQ(x, 1.0f);
  QS_GetGeoVertex(QS_NextGeoVertex(v), &x, &y, &z);
  EXPECT_EQ(z, 1.0f);
  float u, w;
  ASSERT_EQ(QS_GetTexVertexCount(f, 0), 1);
  QS_GetDecalTexVertex(QS_GetTexVertices(f, 0), &u, &w);
  EXPECT_EQ(u, 0.5f);
  EXPECT_EQ(w, 0.25f);
  EXPECT_EQ(QS_GetTexVertexCount(f, 1), 0);
  uint32_t colour, extra;
  QS_GetLitTexVertex(QS_GetTexVertices(f, 2), &u, &w, &colour, &extra);
  EXPECT_EQ(colour, 0x11223344u);
  // A lit record ends with three bytes after its four-byte colour, so the top byte of extra is
  // zero: AA BB CC read low byte first gives 0xCCBBAA.
  EXPECT_EQ(extra, 0xCCBBAAu);

  ASSERT_EQ(QS_GetPointLightCount(f), 1);
  const DataFilePointLight* p = QS_GetPointLight(f, 0);
  EXPECT_EQ(p->position.y, 3.0f);
  EXPECT_EQ(p->green, 0.5f);
  EXPECT_EQ(p->range, 10.0f);
  EXPECT_EQ(p->extra_count, 1);
  // An index one past the last light gives null, not a fatal error.
  EXPECT_EQ(QS_GetPointLight(f, 1), nullptr);
  ASSERT_EQ(QS_GetSpotLightCount(f), 1);
  const DataFileSpotLight* s = QS_GetSpotLight(f, 0);
  EXPECT_EQ(s->direction.y, -1.0f);
  EXPECT_EQ(s->inner_degrees, 30.0f);
  EXPECT_EQ(s->outer_degrees, 45.0f);
  EXPECT_EQ(s->range, 50.0f);

  ASSERT_EQ(QS_GetMeshCount(f), 1);
  DataFileMesh* mesh = QS_GetFirstMesh(f);
  EXPECT_EQ(mesh->index, 0);
  EXPECT_EQ(mesh->unused, 0xDEADBEEFu);
  EXPECT_STREQ(mesh->name, "road");
  ASSERT_EQ(QS_GetMeshFaceCount(mesh), 1);
  int v0, v1, v2, t0, t1, t2;
  uint32_t attribute;
  QS_GetFace(QS_GetMeshFaces(mesh), &v0, &v1, &v2, &t0, &t1, &t2, &attribute);
  EXPECT_EQ(v2, 2);
  EXPECT_EQ(attribute, 8u);
  CollisionRoot* tree = QS_GetMeshCollisionTree(mesh);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->max[2], 1.0f);
  ASSERT_EQ(tree->child_count, 1u);
  ASSERT_EQ(tree->node_count, 1u);
  EXPECT_EQ(tree->nodes[0].scale, 0.5f);
  EXPECT_EQ(tree->nodes[0].q[3], 2);
  // A child count of zero marks a leaf, and index then holds a face number. In a branch the same
  // field is the position of its first child in the tree's node array.
  EXPECT_EQ(tree->nodes[0].child_count, 0);
  EXPECT_EQ(tree->nodes[0].index, 0u);

  ViewHierNode* view = QS_GetViewHierRoot();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->child_count, 0u);
  EXPECT_EQ(view->leaf, 0u);
  EXPECT_STREQ(QS_GetTextureName(f, 0), "dirt.tex");
  EXPECT_STREQ(QS_GetTerrainName(f, 0), "dirt.ter");
  EXPECT_EQ(QS_GetTextureName(f, 1), nullptr);

  ASSERT_EQ(QS_GetLodCount(f), 1);
  // The level holds a pointer to the very mesh in the image's list, not a copy, so it lives no
  // longer than the image.
  EXPECT_EQ(QS_GetLod(f, 0)->levels[0].mesh, mesh);
  EXPECT_EQ(QS_GetLod(f, 0)->levels[0].polygons, 1);
  const TransformNode* t = QS_GetTransformRoot(f);
  EXPECT_EQ(t->matrix.m[3][3], 1.0f);
  ASSERT_EQ(t->mesh_count, 1);
  EXPECT_EQ(t->meshes[0], mesh);
  EXPECT_EQ(t->child_count, 0);

  ASSERT_EQ(f->vis->cell_count, 3);
  EXPECT_EQ(f->vis->reference_count, 1);
  const VisCell& cell = f->vis->cells[0];
  EXPECT_EQ(vis_cell_axis(cell), 'x');
  EXPECT_EQ(vis_cell_upper_offset(cell), 2u);
  // A cell's list ends at 0xFFFF, which reference_count leaves out: this list takes two words but
  // counts as one reference. A cell without a list has a null pointer, not an empty list.
  EXPECT_EQ(cell.list[0], 0);
  EXPECT_EQ(cell.list[1], 0xFFFF);
  EXPECT_EQ(f->vis->cells[1].list, nullptr);
  float box[6];
  ASSERT_EQ(QS_GetVisBoundBox(f, box), 1);
  EXPECT_EQ(box[3], 1.0f);
  ASSERT_EQ(QS_GetSoundRegionCount(f), 1);
  // Word 20 is the last of the region's 21, so this shows that the record was read to its end.
  EXPECT_EQ(f->sound_regions[0].words[20], 21u);
}

TEST_F(DataFileTest, SectionsReadBackWhatTheWriterWrote) {
  Qs2Model m = qs2_small_model();
  DataFile* f = load(model_bytes(m));
  ASSERT_EQ(QS_GetMeshCount(f), 2);
  DataFileMesh* ground = QS_GetFirstMesh(f);
  DataFileMesh* ramp = QS_GetNextMesh(ground);
  EXPECT_EQ(ramp->previous, ground);
  EXPECT_EQ(QS_GetNextMesh(ramp), nullptr);
  EXPECT_STREQ(ramp->name, "ramp");
  EXPECT_EQ(QS_GetMeshCollisionTree(ramp), nullptr);  // no tree flag

  // Prelit colour bytes read as one little-endian word.
  float u, v;
  uint32_t colour;
  // Steps to the second prelit vertex so that the stride is tested too; its colour bytes 05 06 07
  // 08 come back as 0x08070605.
  QS_GetPrelitTexVertex(QS_NextPrelitTexVertex(QS_GetTexVertices(f, 1)), &u, &v, &colour);
  EXPECT_EQ(u, 1.0f);
  EXPECT_EQ(colour, 0x08070605u);

  // The collision tree: every leaf's face once, boxes as written.
  CollisionRoot* tree = QS_GetMeshCollisionTree(ground);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->child_count, 2u);
  // The two leaves stand for faces 0 and 1, so the sum is 1 whichever comes first.
  EXPECT_EQ(tree->nodes[0].index + tree->nodes[1].index, 1u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(std::memcmp(tree->nodes[i].q, m.meshes[0].tree->children[size_t(i)].q, 6), 0);

  // View hierarchy in file order.
  ViewHierNode* root = QS_GetViewHierRoot();
  ASSERT_EQ(root->child_count, 2u);
  ASSERT_EQ(root->children[0]->child_count, 2u);
  EXPECT_EQ(root->children[0]->children[1]->leaf, 1u);
  EXPECT_EQ(root->children[1]->max[1], 1.0f);

  // Levels of detail keep file order and point at their meshes.
  const DataFileLod* lod = QS_GetLod(f, 0);
  ASSERT_EQ(lod->level_count, 2);
  EXPECT_EQ(lod->levels[1].mesh, ramp);
  EXPECT_EQ(lod->levels[0].polygons, 2);

  // Transforms: nested, matrices read, mesh indices turned into meshes.
  const TransformNode* t = QS_GetTransformRoot(f);
  ASSERT_EQ(t->child_count, 1);
  const TransformNode* child = t->children[0].get();
  EXPECT_EQ(child->matrix.m[3][0], 2.0f);
  ASSERT_EQ(child->mesh_count, 2);
  EXPECT_EQ(child->meshes[1], ramp);

  // Visibility: lists packed in one pool, each ended by 0xFFFF.
  const VisCells& vis = *f->vis;
  ASSERT_EQ(vis.cell_count, 4);
  EXPECT_EQ(vis.reference_count, 4);
  // Eight words equal the four references plus one for each of the four cells. Cell 2 has no list,
  // so the lists fill only seven: {0}, {2, 4} and {3}, each with its end mark. The comparison
  // below therefore stops before the last word.
  EXPECT_EQ(vis.pool.size(), 8u);
  EXPECT_EQ(vis.cells[0].list, &vis.pool[0]);
  EXPECT_EQ(vis.cells[1].list, &vis.pool[2]);
  EXPECT_EQ(std::vector<uint16_t>(vis.pool.begin(), vis.pool.begin() + 7),
            (std::vector<uint16_t>{0, 0xFFFF, 2, 4, 0xFFFF, 3, 0xFFFF}));
  EXPECT_EQ(vis_cell_axis(vis.cells[0]), 'z');
  EXPECT_EQ(vis_cell_upper_offset(vis.cells[0]), 3u);
  EXPECT_EQ(vis_cell_upper_offset(vis.cells[1]), 1u);
  EXPECT_EQ(vis.cells[2].list, nullptr);
  EXPECT_EQ(vis.cells[2].upper_and_axis, 0u);
  float box[6];
  // The result is 0 here and 1 for the hand-typed fixture, so callers must test it before using
  // the box.
  EXPECT_EQ(QS_GetVisBoundBox(f, box), 0);
  EXPECT_EQ(QS_GetSoundRegionCount(f), 0);
}

// Compares a node as read with the node written, below it too, counting the
// nodes met; every child range must lie within the tree's node array.
void expect_node_as_written(const CollisionRoot* root, const CollisionNode& n,
                            const Qs2CollisionNode& written, uint32_t* met) {
  ++*met;
  EXPECT_EQ(n.scale, written.scale);
  EXPECT_EQ(std::memcmp(n.q, written.q, 6), 0);
  // The loop below indexes the read nodes by the written count, so the two must agree first. A
  // failed ASSERT leaves just this call; the callers carry on with the remaining siblings.
  ASSERT_EQ(n.child_count, written.children.size());
  if (written.children.empty()) {
    EXPECT_EQ(n.index, written.face);
    return;
  }
  ASSERT_LE(n.index + n.child_count, root->node_count);
  for (size_t i = 0; i < written.children.size(); ++i)
    expect_node_as_written(root, root->nodes[n.index + i], written.children[i], met);
}

TEST_F(DataFileTest, TreesOfAnyShapeReadBackNodeForNode) {
  // The mesh has two faces, so the usual tree has three nodes; the other
  // shapes need more (the reader's first block is too small for them) or
  // far fewer.
  auto leaf = [](uint32_t face) { return Qs2CollisionNode{0.25f, {0, 0, 0, 4, 1, 4}, face, {}}; };
  // chain(n) wraps a leaf in n one-child branches, n + 1 nodes in all. Each level gets its own
  // scale, so a node read into the wrong place is noticed: chain(3) has 2.5, 1.5 and 0.5 from the
  // top down, then the leaf's 0.25.
  auto chain = [&](int length) {
    Qs2CollisionNode n = leaf(1);
    for (int i = 0; i < length; ++i)
      n = Qs2CollisionNode{0.5f + float(i), {1, 0, 1, 2, 1, 2}, 0, {n}};
    return n;
  };
  // Two-child branches, each the first child of the one above it: every
  // level keeps a family owing its second child.
  auto comb = [&](int branches) {
    // Each turn adds a branch and a second leaf, so comb(n) holds 2n + 1 nodes; comb(2) has five.
    Qs2CollisionNode n = leaf(1);
    for (int i = 0; i < branches; ++i)
      n = Qs2CollisionNode{0.5f + float(i), {1, 0, 1, 2, 1, 2}, 0, {n, leaf(0)}};
    return n;
  };
  Qs2CollisionNode fan{1.0f, {0, 0, 0, 8, 1, 8}, 0, {}};
  // Alternates between faces 0 and 1, because the mesh has just two faces and a leaf must name one
  // of them.
  for (int i = 0; i < 40; ++i) fan.children.push_back(leaf(uint32_t(i % 2)));
  Qs2CollisionNode mixed{1.0f, {0, 0, 0, 8, 1, 8}, 0, {chain(3), fan, leaf(0), chain(1)}};
  struct Shape {
    const char* name;
    std::vector<Qs2CollisionNode> children;
  };
  const Shape shapes[] = {
      {"usual", qs2_small_model().meshes[0].tree->children},
      {"one leaf", {leaf(1)}},
      {"chain of one-child branches", {chain(60)}},
      {"branch of forty leaves", {fan}},
      {"mixed", {leaf(1), mixed, chain(20)}},
      // The root's children lie at depth 1, the deepest leaf at the bound.
      {"comb down to the deepest level", {comb(kQS2MaxTreeDepth - 1), leaf(0)}},
      {"chain down to the deepest level", {chain(kQS2MaxTreeDepth - 1)}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Qs2Model m = qs2_small_model();
    m.meshes[0].tree->children = shape.children;
    DataFile* f = load(model_bytes(m));
    const CollisionRoot* tree = QS_GetMeshCollisionTree(QS_GetFirstMesh(f));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->child_count, shape.children.size());
    // The root's children are the first nodes of the array, so the loop below starts at nodes[0]
    // and needs no index from the root.
    ASSERT_LE(tree->child_count, tree->node_count);
    uint32_t met = 0;
    for (size_t i = 0; i < shape.children.size(); ++i)
      expect_node_as_written(tree, tree->nodes[i], shape.children[i], &met);
    // Equal counts mean the array holds no node beyond those reached. For the mixed shape that is
    // 1 for the leaf, 49 for the mixed branch (itself, 4, 41, 1 and 2) and 21 for chain(20), 71 in
    // all.
    EXPECT_EQ(met, tree->node_count);
    EXPECT_EQ(tree->faces, nullptr);  // bound only by the renderer
  }
}

TEST_F(DataFileTest, VersionDecidesWhetherMeshesCarryNames) {
  Qs2Model m = qs2_small_model();
  m.version = 5;
  std::vector<uint8_t> bytes = model_bytes(m);
  DataFile* f = load(bytes);
  EXPECT_EQ(f->version, 5);
  // Version 5 files carry no mesh names, so the reader fills in this fixed text for each mesh.
  EXPECT_STREQ(QS_GetFirstMesh(f)->name, "None");
  EXPECT_STREQ(QS_GetNextMesh(QS_GetFirstMesh(f))->name, "None");
  // The same bytes labelled version 6 read the marker as a name length.
  bytes[31] = 6;
  EXPECT_FATAL(load(bytes), "File Marker: Meshes not found in " + dir_.file("model.qs2") + "!");
}

TEST_F(DataFileTest, LongMeshNamesAreCutToTheNameField) {
  Qs2Model m = qs2_small_model();
  m.meshes[0].name = std::string(100, 'n');
  DataFile* f = load(model_bytes(m));
  EXPECT_EQ(std::string(QS_GetFirstMesh(f)->name), std::string(63, 'n'));
  // The second name is right only if the reader consumed all 100 characters of the first, although
  // it kept 63 of them and the terminator.
  EXPECT_STREQ(QS_GetNextMesh(QS_GetFirstMesh(f))->name, "ramp");
}

TEST_F(DataFileTest, SpotLightsAreReadOnlyWhenTheMarkerDoesNotFollow) {
  Qs2Model m = qs2_small_model();
  m.point_lights = {{{1, 2, 3}, 1, 1, 1, 0, 5, {}}};
  std::vector<uint8_t> without = model_bytes(m);
  m.write_empty_spot_count = true;
  std::vector<uint8_t> empty_count = model_bytes(m);
  // The extra four bytes are a spot light count of zero. Without them the next section's marker
  // follows the point lights directly, and the reader has to accept both forms.
  EXPECT_EQ(empty_count.size(), without.size() + 4);
  EXPECT_EQ(QS_GetSpotLightCount(load(without)), 0);
  // image_ is still the file without a count; the next load() frees it.
  EXPECT_EQ(QS_GetPointLightCount(image_), 1);
  EXPECT_EQ(QS_GetSpotLightCount(load(empty_count)), 0);
  m.spot_lights = {{{0, 9, 0}, 1, 1, 1, {0, -1, 0}, 10, 20, 30},
                   {{1, 9, 0}, 1, 1, 1, {0, -1, 0}, 11, 21, 31}};
  DataFile* f = load(model_bytes(m));
  ASSERT_EQ(QS_GetSpotLightCount(f), 2);
  EXPECT_EQ(QS_GetSpotLight(f, 1)->inner_degrees, 11.0f);
}

TEST_F(DataFileTest, SoundRegionsListInReverseFileOrder) {
  Qs2Model m = qs2_small_model();
  for (uint32_t i = 0; i < 3; ++i) {
    std::array<uint32_t, 21> words{};
    // Tags each region with its place in the file; the other words stay zero. File order 0, 1, 2
    // is expected back as 2, 1, 0.
    words[0] = i;
    m.sound_regions.push_back(words);
  }
  DataFile* f = load(model_bytes(m));
  ASSERT_EQ(QS_GetSoundRegionCount(f), 3);
  SoundRegion out[3];
  QS_CopySoundRegions(f, out, 3);
  EXPECT_EQ(out[0].words[0], 2u);
  EXPECT_EQ(out[2].words[0], 0u);
  // Asking for four regions when three were loaded is fatal rather than a short copy.
  EXPECT_FATAL(QS_CopySoundRegions(f, out, 4), "Internal error: SoundRegion count\n");
}

TEST_F(DataFileTest, AccessorsRefuseNullRecordsAndUnknownKinds) {
  DataFile* f = load(qs2_fixture_bytes());
  float a, b, c;
  uint32_t w, x;
  int i;
  EXPECT_FATAL(QS_GetGeoVertex(nullptr, &a, &b, &c), "QS_GetGeoVertex: NULL data pointer");
  EXPECT_FATAL(QS_GetDecalTexVertex(nullptr, &a, &b), "QS_GetDecalTexVertex: NULL data pointer");
  EXPECT_FATAL(QS_GetPrelitTexVertex(nullptr, &a, &b, &w),
               "QS_GetPrelitTexVertex: NULL data pointer");
  EXPECT_FATAL(QS_GetLitTexVertex(nullptr, &a, &b, &w, &x),
               "QS_GetLitTexVertex: NULL data pointer");
  EXPECT_FATAL(QS_GetFace(nullptr, &i, &i, &i, &i, &i, &i, &w), "QS_GetFace: NULL Data pointer");
  // Kinds 0, 1 and 2 are the decal, prelit and lit lists, so 3 is the first value out of range.
  EXPECT_FATAL(QS_GetTexVertices(f, 3), "Undefined TexVertex type specified!");
  const uint8_t* base = QS_GetGeoVertices(f);  // 36 bytes
  // Each kind extends the one before: 8 bytes for two floats, 12 with a colour, 15 with three more
  // bytes. The longest step, 16 for a face, stays inside the 36 bytes of geometry, so the pointers
  // remain valid to subtract.
  EXPECT_EQ(QS_NextLitTexVertex(base) - base, 15);
  EXPECT_EQ(QS_NextPrelitTexVertex(base) - base, 12);
  EXPECT_EQ(QS_NextDecalTexVertex(base) - base, 8);
  EXPECT_EQ(QS_NextFace(base) - base, 16);
}

TEST_F(DataFileTest, ALoadReplacesTheLastViewHierarchy) {
  load(model_bytes(qs2_small_model()));
  EXPECT_EQ(QS_GetViewHierRoot()->child_count, 2u);
  load(qs2_fixture_bytes());
  EXPECT_EQ(QS_GetViewHierRoot()->child_count, 0u);
  // Freeing must also clear the global pointer, since the engine state is reset once more in
  // TearDown().
  QS_FreeViewHierRoot();
  EXPECT_EQ(QS_GetViewHierRoot(), nullptr);
}

}  // namespace
