// Drawable meshes: building, welding, sorting, the optimised-file records
// and their currency rule, ".alp" parsing, the shared buffer pools.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_hierarchy.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "QS2DriverDirect3D8/d3d8_mesh.h"
#include "QS2DriverDirect3D8/d3d8_optfile.h"
#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/fatal.h"

namespace {

// With the defaults, corners at one position are identical in uv, colour and normal, so they weld.
// A test keeps two apart by passing another uv or colour.
MeshSourceCorner corner(float x, float y, float z, float u = 0, float v = 0,
                        uint32_t colour = 0xFFFFFFFF) {
  return {x, y, z, u, v, colour, 0x00007F00u};  // normal (0, 1, 0)
}

// Fixture with a started driver and an empty working directory of its own, so the relative file
// names in the tests stay inside dir_.
class MeshTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // A fresh engine: a case before this one may have registered textures.
    QS2_ResetEngineState();
    // The directory is changed before start(), so the driver already runs inside dir_ when it
    // comes up.
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    start();
    QS2_AllocNameTables();
    // Read before the two registrations, so the tests can name a.tex as slot base_ + 0 and b.tex
    // as base_ + 1 whatever the table held before.
    base_ = QS2_GetTextureNameTable()->mesh_textures.count;
    QS2_RegisterTexture("a.tex", 0);
    QS2_RegisterTexture("b.tex", 0);
  }
  void TearDown() override {
    // Meshes go first, while the driver that holds their buffers is still up; DriverTest::TearDown
    // comes last.
    D3D8_FreeAllMeshes();
    // The name tables with their counts, not only their blocks.
    QS2_ResetEngineState();
    chdir_.reset();
    DriverTest::TearDown();
  }
  // A quad of two faces sharing an edge, both with slot `slot`.
  static void quad(MeshSource& s, int32_t slot, float y, uint32_t colour_b = 0xFFFFFFFF) {
    // The two faces have six corners but four distinct points. colour_b changes just the second
    // face's copy of the shared corner (1, y, 1), which then no longer welds and makes five
    // vertices.
    s.faces.push_back({slot, {corner(0, y, 0), corner(1, y, 0), corner(1, y, 1)}});
    s.faces.push_back({slot, {corner(0, y, 0), corner(1, y, 1, 0, 0, colour_b), corner(0, y, 1)}});
  }

  // Declared before chdir_, so even without TearDown the members' reverse destruction drops chdir_
  // before the directory itself.
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  int base_ = 0;
};

TEST_F(MeshTest, FacesWeldPerTextureAndKeepDifferingCornersApart) {
  MeshSource s;
  s.texture_count = 2;
  quad(s, base_ + 0, 0);
  quad(s, base_ + 1, 2, 0xFF00FF00);  // one shared corner differs in colour
  CD3D8Mesh m;
  m.BuildFromObject(s, base_);
  // One entry per texture: four faces over two slots give two entries.
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0].vertices.size(), 4u);
  EXPECT_EQ(m.entries[1].vertices.size(), 5u);
  EXPECT_EQ(m.entries[0].texture_ref, 0);
  // A reference is the face's slot less base_, so base_ + 1 becomes 1.
  EXPECT_EQ(m.entries[1].texture_ref, 1);
  EXPECT_EQ(m.entries[1].texture_index, 1);
  // The total counts triangles over both entries, 2 + 2.
  EXPECT_EQ(m.total, 4u);
  // The weld map has one element per emitted corner, 2 faces x 3, and each gives the index of the
  // welded vertex that corner became.
  EXPECT_EQ(m.entries[0].weld_map.size(), 6u);
  // Corners are emitted 1, 3, 2: the second emitted vertex is the face's third corner.
  const MeshVertex& v = m.entries[0].vertices[m.entries[0].weld_map[1]];
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.z, 1.0f);
  // Type 1 is the layout without normals; the next test sets has_normals and gets type 2.
  EXPECT_EQ(m.entries[0].type, 1);
  EXPECT_NE(m.entries[0].vertex_buffer, -1);
}

TEST_F(MeshTest, NormalsComeFromThePackedWord) {
  MeshSource s;
  s.texture_count = 1;
  s.has_normals = true;
  MeshSourceCorner c = corner(0, 0, 0);
  // Each byte is a signed value divided by 127: 0x7F gives 1.0 and 0x81, which is -127, gives
  // -1.0.
  c.packed_normal = 0x00817F00u;  // x 0, y 127, z -127
  s.faces.push_back({base_, {c, c, c}});
  CD3D8Mesh m;
  m.BuildFromObject(s, base_);
  // The face repeats one corner three times, so welding leaves a single vertex.
  ASSERT_EQ(m.entries[0].vertices.size(), 1u);
  EXPECT_EQ(m.entries[0].type, 2);
  EXPECT_FLOAT_EQ(m.entries[0].vertices[0].ny, 1.0f);
  EXPECT_FLOAT_EQ(m.entries[0].vertices[0].nz, -1.0f);
}

TEST(MeshSort, TrianglesAscendByTheirIndices) {
  CRenderEntry e;
  // The first index decides and the second breaks ties: {1, 2, 0} comes before {1, 5, 0}, and {3,
  // 1, 2} goes last.
  e.triangles = {{{3, 1, 2}}, {{1, 5, 0}}, {{1, 2, 0}}};
  e.SortTriangles();
  EXPECT_EQ(e.triangles[0].i[1], 2);
  EXPECT_EQ(e.triangles[1].i[1], 5);
  EXPECT_EQ(e.triangles[2].i[0], 3);
}

TEST(MeshWeld, BucketsTruncateTowardsZero) {
  // -0.5 and 0.5 share bucket 0; equal vertices in either still weld.
  CRenderEntry e;
  // The two differ in x alone, so a bucket match must still be followed by a full comparison, or
  // they would merge.
  MeshVertex a{-0.5f, 0, 0, 1, 0, 1, 0, 0, 0}, b{0.5f, 0, 0, 1, 0, 1, 0, 0, 0};
  e.vertices = {a, b, a, b, a, b};
  e.Finalize();
  EXPECT_EQ(e.vertices.size(), 2u);
  // Welded vertices keep the order of first appearance, so a becomes 0 and b becomes 1 in all
  // three repeats.
  EXPECT_EQ(e.weld_map, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
}

TEST_F(MeshTest, OptimisedRecordsRoundTripAndBrokenFilesAreRejected) {
  MeshSource s;
  s.texture_count = 2;
  quad(s, base_ + 1, 0);
  quad(s, base_ + 0, 1);
  CD3D8Mesh a, b;
  a.BuildFromObject(s, base_);
  b.BuildFromObject(s, base_);
  ASSERT_TRUE(D3D8_WriteOptimisedFile("sub\\model.qo2", {&a, &b}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(d3d8_read_whole_file("sub\\model.qo2", &bytes));
  EXPECT_TRUE(D3D8_OptimisedFileValid(bytes, 2));
  EXPECT_FALSE(D3D8_OptimisedFileValid(bytes, 3));  // a model of three objects rebuilds
  // The file opens with a 32-bit mesh count, which has to be consumed before the first record is
  // loaded.
  ByteReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.read_le32(), 2u);
  CD3D8Mesh back;
  ASSERT_TRUE(back.LoadFromOptimized(r, base_, false, "model.qo2"));
  ASSERT_EQ(back.entries.size(), a.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(back.entries[i].weld_map, a.entries[i].weld_map);
    EXPECT_EQ(back.entries[i].texture_ref, a.entries[i].texture_ref);
    EXPECT_EQ(back.entries[i].vertices.size(), a.entries[i].vertices.size());
    // A triangle is three 16-bit indices, hence 6 bytes.
    EXPECT_EQ(std::memcmp(back.entries[i].triangles.data(), a.entries[i].triangles.data(),
                          a.entries[i].triangles.size() * 6),
              0);
  }
  EXPECT_EQ(back.total, a.total);
  // The same reader goes on from where the first record ended: it yields the second mesh and then
  // finds nothing left. The third argument picks the outcome at that point, false returning false
  // and true raising the fatal error with the file name.
  CD3D8Mesh second, none;
  EXPECT_TRUE(second.LoadFromOptimized(r, base_, false, "model.qo2"));
  EXPECT_FALSE(none.LoadFromOptimized(r, base_, false, "model.qo2"));  // end of the meshes
  EXPECT_FATAL(none.LoadFromOptimized(r, base_, true, "model.qa2"),
               "CD3D8Mesh::LoadFromOptimized - read error\nmodel.qa2");

  // Every truncation is caught by validation; a damaged index too.
  for (size_t cut : {size_t(3), size_t(10), bytes.size() / 2, bytes.size() - 1}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    EXPECT_FALSE(D3D8_OptimisedFileValid(part, 2)) << cut;
  }
  // With the count skipped, a quarter of the file ends inside an entry. That is fatal even with
  // the third argument false, which excuses just a clean end between meshes.
  std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(bytes.size() / 4));
  ByteReader pr(part.data(), part.size());
  pr.read_le32();
  CD3D8Mesh broken;
  EXPECT_FATAL(broken.LoadFromOptimized(pr, base_, false, "model.qo2"),
               "CRenderEntry::LoadFromOptimized - read error\nmodel.qo2");
  std::vector<uint8_t> bad = bytes;
  // Setting the low byte makes the index at least 255, while the entry has four vertices.
  bad[4 + 8 + 4] = 0xFF;  // first weld-map entry of the first entry
  EXPECT_FALSE(D3D8_OptimisedFileValid(bad, 2));
}

TEST_F(MeshTest, OptimisedFileCurrencyOnDisk) {
  std::ofstream("m.qs2") << "x";
  EXPECT_FALSE(D3D8_IsOptimisedFileCurrent("m.qo2", "m.qs2"));  // none yet
  std::ofstream("m.qo2") << "y";
  // Fixed times, access then modification, keep the result independent of how quickly the two
  // files were written.
  struct utimbuf old_time {
    1000000, 1000000
  }, new_time{2000000, 2000000};
  utime("m.qo2", &old_time);
  utime("m.qs2", &new_time);
  EXPECT_FALSE(D3D8_IsOptimisedFileCurrent("m.qo2", "m.qs2"));  // older than its model
  utime("m.qo2", &new_time);
  EXPECT_TRUE(D3D8_IsOptimisedFileCurrent("m.qo2", "m.qs2"));  // same time
  // The extension is replaced and the directory part is kept.
  EXPECT_EQ(D3D8_OptimisedPath("tracks\\oval\\track.qs2", "qo2"), "tracks\\oval\\track.qo2");
}

TEST_F(MeshTest, AlphaTextMeshesParseWithColoursAndBox) {
  AlpMesh m;
  // A rectangle 2 wide and 4 high, which gives the box maximum y of 4 and the centre x of (0 + 2)
  // / 2 = 1 checked below.
  m.verts = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}};
  m.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // A face holds vertex indices, texture vertex indices, a flag for colours and an RGB triple for
  // each corner.
  AlpFace f1{{0, 1, 2}, {0, 1, 2}, true, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
  AlpFace f2{{0, 2, 3}, {0, 2, 3}, false, {}};
  m.objects = {{"tracks\\oval\\textures\\fence.tex", {f1, f2}}, {"crowd.tex", {f2}}};
  std::string text = alp_format({m});
  // LoadFromAlpha reads one mesh from pos and moves pos past it, so the caller steps over the
  // header line first.
  size_t pos = text.find('\n') + 1;  // after "num meshes"
  CD3D8Mesh mesh;
  mesh.LoadFromAlpha(text, &pos, false, "t.alp");
  EXPECT_EQ(pos, text.size());
  ASSERT_EQ(mesh.entries.size(), 2u);
  // The directory part of the texture path is dropped.
  EXPECT_EQ(mesh.entries[0].texture_name, "fence.tex");
  EXPECT_EQ(mesh.entries[1].texture_name, "crowd.tex");
  // Entries from text carry a texture name and no table reference, hence -1.
  EXPECT_EQ(mesh.entries[0].texture_ref, -1);
  EXPECT_EQ(mesh.total, 3u);
  EXPECT_FLOAT_EQ(mesh.box_max.y, 4.0f);
  EXPECT_FLOAT_EQ(mesh.centre.x, 1.0f);
  // Texture vertex 0 took the first face's red; the second face has no colours.
  bool red = false;
  for (const MeshVertex& v : mesh.entries[0].vertices) red |= v.colour == 0xFFFF0000u;
  EXPECT_TRUE(red);
  // Colours belong to texture vertices: texture vertex 2 keeps the first
  // face's blue in the second object, and vertex 3 was never coloured.
  for (const MeshVertex& v : mesh.entries[1].vertices) {
    // Both index lists of f2 are 0, 2, 3, so the corner at (0, 4) uses texture vertex 3 and the
    // one at (2, 4) uses texture vertex 2.
    if (v.y == 4.0f && v.x == 0.0f) {
      EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
    if (v.y == 4.0f && v.x == 2.0f) {
      EXPECT_EQ(v.colour, 0xFF0000FFu);
    }
  }

  struct Case {
    const char* text;
    const char* message;
  };
  // Line numbers count from one. The second and third texts start at "num objects" and still get
  // as far as the texture lines, so the vertex sections may be left out. In the fourth, vertex
  // index 5 is out of range because the file has one vertex.
  const Case cases[] = {
      // The file and the line where reading stopped are named.
      {"num verts 0\nnum tverts 0\n####\n",
       "Missing \"num objects\" in alpha file.\nt.alp, line 3"},
      {"num objects 1\ntexture \nnum faces 0\n####\n",
       "Missing \"texture\" in alpha file.\nt.alp, line 2"},
      {"num objects 1\ntexture a.tex\n####\n",
       "Missing \"num faces\" in alpha file.\nt.alp, line 3"},
      {"num verts 1\n0 0 0\nnum tverts 1\n0 0\nnum objects 1\ntexture a.tex\nnum faces 1\n0 0 5 0 "
       "0 0\n####\n",
       "Bad face in alpha file.\nt.alp, line 8"},
      {"num verts 2\n0 0 0\n1 x 1\n", "Bad vertex in alpha file.\nt.alp, line 3"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    // These texts have no "num meshes" line, so reading starts at 0.
    size_t p = 0;
    CD3D8Mesh bad;
    EXPECT_FATAL(bad.LoadFromAlpha(t, &p, false, "t.alp"), c.message);
  }
}

TEST_F(MeshTest, UpdatePositionsStaysInTheFirstEntryAndRendersIndexed) {
  MeshSource s;
  s.texture_count = 2;
  quad(s, base_ + 0, 0);
  quad(s, base_ + 1, 1);
  quad(s, base_ + 1, 2);
  CD3D8Mesh* m = new CD3D8Mesh;
  // The manager gets the address of the pointer, not its value: D3D8_FreeAllMeshes deletes the
  // mesh and sets m itself to null, so the test must not delete it.
  D3D8_MeshManager().Add(&m);
  m->BuildFromObject(s, base_);
  for (MeshSourceFace& f : s.faces)
    for (MeshSourceCorner& c : f.corner) c.y += 10;
  m->UpdatePositions(s);
  EXPECT_FLOAT_EQ(m->entries[0].vertices[0].y, 10.0f);
  EXPECT_FLOAT_EQ(m->entries[1].vertices[0].y, 1.0f);  // other entries keep theirs
  rec().draws.clear();
  // One draw per entry and the triangle sum as the result: 2 for the first texture, 4 for the two
  // quads sharing the second.
  EXPECT_EQ(m->Render(), 6u);
  ASSERT_EQ(rec().draws.size(), 2u);
  EXPECT_EQ(rec().draws[0].primitive_count, 2u);
  EXPECT_EQ(rec().draws[1].primitive_count, 4u);
  // Both entries of type 1 share one pool buffer.
  EXPECT_EQ(m->entries[0].vertex_buffer, m->entries[1].vertex_buffer);
  // Inside the shared buffer an entry finds its own vertices by first_vertex, so the two must
  // differ.
  EXPECT_NE(m->entries[0].first_vertex, m->entries[1].first_vertex);
  D3D8_FreeAllMeshes();
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(D3D8_MeshManager().Count(), 0u);
}

TEST_F(MeshTest, DrawingAnObjectCountsItsTrianglesOnceInTheStatsAndTheSceneCounter) {
  MeshSource s;
  s.texture_count = 2;
  quad(s, base_ + 0, 0);
  quad(s, base_ + 1, 1);
  quad(s, base_ + 1, 2);
  CD3D8Mesh* m = new CD3D8Mesh;
  D3D8_MeshManager().Add(&m);
  m->BuildFromObject(s, base_);
  ASSERT_EQ(m->entries.size(), 2u);
  EngineObject o{};
  // A stamp unlike the current frame number, 3 below, lets the first call draw; that call marks
  // the object as drawn for the frame.
  o.frame_stamp = -1;
  o.face_count = 6;
  o.mesh = m;
  // The scene counter is compared as a difference, so its starting value does not matter.
  const unsigned before = D3D8_GetTriangleCount();
  QS2_SetFrameNumber(3);
  D3D8_RenderObject(&o);
  EXPECT_EQ(D3D8_GetStat(D3D8_STAT_MESHES), 1u);
  EXPECT_EQ(D3D8_GetStat(D3D8_STAT_MESH_TRIANGLES), 6u);
  EXPECT_EQ(D3D8_GetTriangleCount() - before, 6u);
  D3D8_RenderObject(&o);  // the same engine frame: not drawn again
  EXPECT_EQ(D3D8_GetStat(D3D8_STAT_MESH_TRIANGLES), 6u);
  EXPECT_EQ(D3D8_GetTriangleCount() - before, 6u);
}

}  // namespace

namespace {

TEST_F(MeshTest, HierarchiesKeepTheRootAndTheAskedPartsAndDrawByPart) {
  std::vector<std::unique_ptr<CD3D8Mesh>> made;
  std::vector<const CD3D8Mesh*> list;
  for (int i = 0; i < 5; ++i) {
    MeshSource s;
    s.texture_count = 1;
    // The growing face count lets a draw's primitive count tell which mesh was drawn.
    for (int q = 0; q <= i; ++q) quad(s, base_, float(q));  // mesh i has 2(i+1) faces
    made.push_back(std::make_unique<CD3D8Mesh>());
    made.back()->BuildFromObject(s, base_);
    list.push_back(made.back().get());
  }
  ASSERT_TRUE(D3D8_WriteOptimisedFile("winner.qo2", list));
  // A missing file gives null, unlike a file with too few meshes, which is fatal at the end of
  // this test.
  EXPECT_EQ(D3D8_LoadHierarchy("missing", base_, 1), nullptr);
  // The number asked for includes the root: 3 meshes are the root and 2 parts, and the last two in
  // the file are left out.
  MeshHierarchy* h = D3D8_LoadHierarchy("winner", base_, 3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(D3D8_GetHierarchyPartCount(h), 2);
  Matrix4 moved;
  QS2_MatrixIdentity(&moved);
  moved.m[3][0] = 5;
  D3D8_SetHierarchyMatrix(h, 2, &moved);  // the part count: nothing
  D3D8_SetHierarchyMatrix(h, 1, &moved);
  // Index -1 addresses the root, and parts count from 0. Part and root both move by 5 in x, which
  // adds up to the 10 checked below.
  D3D8_SetHierarchyMatrix(h, -1, &moved);
  rec().draws.clear();
  // The argument 2 draws part 1 alone: a single draw of mesh 2's three quads, without the root.
  D3D8_RenderHierarchy(h, 2);
  ASSERT_EQ(rec().draws.size(), 1u);
  EXPECT_EQ(rec().draws[0].primitive_count, 6u);    // the second part is mesh 2
  EXPECT_FLOAT_EQ(D3D8_GetWorld().m[3][0], 10.0f);  // part x root
  D3D8_FreeHierarchy(h);

  // A file cut inside its third mesh yields two meshes.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(d3d8_read_whole_file("winner.qo2", &bytes));
  ByteReader r(bytes.data(), bytes.size());
  r.read_le32();
  // A successful check moves the reader past the record, so after two calls pos() is the start of
  // the third mesh and the resize keeps 20 bytes of it.
  ASSERT_TRUE(D3D8_MeshRecordValid(r));
  ASSERT_TRUE(D3D8_MeshRecordValid(r));
  bytes.resize(r.pos() + 20);
  FILE* f = std::fopen("cut.qo2", "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The count at the head of the file still says five, but asking for two works because both of
  // those records are whole.
  h = D3D8_LoadHierarchy("cut", base_, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(D3D8_GetHierarchyPartCount(h), 1);
  D3D8_FreeHierarchy(h);
  EXPECT_FATAL(D3D8_LoadHierarchy("cut", base_, 3),
               "Not enough meshes in optimised mesh file: cut.qo2");
}

}  // namespace
