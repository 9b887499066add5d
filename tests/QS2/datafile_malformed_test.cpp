// Broken data files: every one stops with a fatal error that names the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "QS2/engine.h"
#include "QS2/qs_func.h"
#include "tests/support/datafile_fixture.h"
#include "tests/support/fatal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes damaged bytes to a temporary file, loads it and compares the complete error text. Because
// the text is compared and not just the fact of failing, a test also pins down which check found
// the fault first.
class MalformedTest : public ::testing::Test {
 protected:
  // The engine state is reset on both sides of a test, because a load that stops halfway can leave
  // some of it changed.
  void SetUp() override {
    QS2_ResetEngineState();
    path_ = dir_.file("broken.qs2");
  }
  void TearDown() override { QS2_ResetEngineState(); }
  // The fatal message of loading the bytes ("" when the load succeeds).
  std::string load_error(const Bytes& bytes) {
    // The same path is written again on each call, so a test can try many variants and expect the
    // same file name in each message.
    write_bytes(path_, bytes);
    // A fatal error arrives here as a FatalError exception, which lets the test go on to its next
    // case.
    try {
      LeaksOfFatalPathIgnored fatal_path;
      DataFile* f = QS_LoadDataFile(path_.c_str());
      // The trees are freed mesh by mesh before the file, as the walk from one mesh to the next
      // needs the file still loaded.
      for (DataFileMesh* m = QS_GetFirstMesh(f); m; m = QS_GetNextMesh(m))
        QS2_FreeCollisionTree(QS_GetMeshCollisionTree(m));
      QS_FreeDataFile(f);
      return "";
    } catch (const FatalError& e) {
      return e.what();
    }
  }
  // The message for a value that was read but cannot be used. It names the kind of value and the
  // section, not the position.
  std::string bad(const std::string& what, const std::string& section) {
    return "Data file " + path_ + ": bad " + what + " in " + section;
  }
  // The message for a section whose end marker is not where it should be. A section that claims
  // more data than the file has ends in the same message, so it is also what an oversized count
  // gives.
  std::string missing(const std::string& section) {
    return "File Marker: " + section + " not found in " + path_ + "!";
  }
  TempDir dir_;
  std::string path_;
};

// Overwrites four bytes, lowest first, so 0x80000000 becomes 00 00 00 80. The length of the file
// stays the same. There is no range check: at + 3 must lie inside the bytes.
void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Offsets of the section markers, in file order.
std::vector<size_t> marker_offsets(const Bytes& b) {
  // The marker is the number 0x12345678 in the file's byte order, lowest byte first.
  const uint8_t marker[4] = {0x78, 0x56, 0x34, 0x12};
  std::vector<size_t> at;
  // Each search starts one byte after the last match; without that step it would find the same
  // marker again and not end.
  for (auto it = b.begin(); (it = std::search(it, b.end(), marker, marker + 4)) != b.end(); ++it)
    at.push_back(size_t(it - b.begin()));
  return at;
}

TEST_F(MalformedTest, EachDamagedMarkerNamesTheSectionBeforeIt) {
  const char* sections[] = {"GeoVerts",      "Decal TexVerts", "Prelit TexVerts",
                            "Lit TexVerts",  "Lights",         "Meshes",
                            "After Meshes",  "LoadViewHier",   "Texture Names",
                            "Terrain Names", "LODs",           "Transformation Matrix",
                            "Vis",           "Vis Bound Box",  "SoundRegions"};
  Bytes good = qs2_fixture_bytes();
  std::vector<size_t> at = marker_offsets(good);
  // One marker for each name. This also catches the pattern turning up by chance inside the
  // fixture's data, which would shift the names against the offsets.
  ASSERT_EQ(at.size(), std::size(sections));
  // The undamaged bytes must load, otherwise the errors below would say nothing about the changed
  // marker.
  ASSERT_EQ(load_error(good), "");
  for (size_t i = 0; i < at.size(); ++i) {
    Bytes b = good;
    // One flipped bit, 0x78 to 0x79, is enough. The damage is made on a copy, so each pass has a
    // single broken marker.
    b[at[i]] ^= 0x01;
    EXPECT_EQ(load_error(b), missing(sections[i])) << "marker " << i;
  }
}

TEST_F(MalformedTest, EveryTruncationIsRefusedWithTheFileNamed) {
  Bytes good = qs2_fixture_bytes();
  // Tries every length from the empty file up to one byte short of the whole. The message depends
  // on where the cut falls, so just the file's name is required; a load that succeeds returns an
  // empty string and fails the check too.
  for (size_t n = 0; n < good.size(); ++n) {
    std::string error = load_error(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
    ASSERT_NE(error.find(path_), std::string::npos) << "cut at " << n << ": " << error;
  }
  // Forty bytes end inside the geometry, which starts at 35 and takes 44, so its marker cannot be
  // found.
  EXPECT_EQ(load_error(Bytes(good.begin(), good.begin() + 40)), missing("GeoVerts"));
}

TEST_F(MalformedTest, HeaderAndOpenFailures) {
  Bytes b = qs2_fixture_bytes();
  // A wrong letter in the header and a file that ends inside the header give the same message,
  // while a path that cannot be opened has a message of its own.
  b[5] = 'x';
  EXPECT_EQ(load_error(b), "File " + path_ + " is not a QS2 datafile!");
  EXPECT_EQ(load_error(Bytes(b.begin(), b.begin() + 10)),
            "File " + path_ + " is not a QS2 datafile!");
  std::string nowhere = dir_.file("none.qs2");
  EXPECT_FATAL(QS_LoadDataFile(nowhere.c_str()), "Unable to open datafile: " + nowhere);
}

// Byte patches of the fixture, at offsets counted from its layout.
constexpr size_t kGeoCount = 35;  // after the header and the version
// Header and version 35, geometry 44, decal 16, prelit 8, lit 23, the light
// count 4 and the light's eight floats 32.
constexpr size_t kPointLightK = 35 + 44 + 16 + 8 + 23 + 4 + 32;
// Four bytes to overwrite at a fixed place in the fixture. An empty `what` selects the
// missing-marker message, any other text the bad-value one.
struct Patch {
  const char* name;
  size_t offset;
  uint32_t value;
  const char* what;  // "" for a missing marker
  const char* section;
};

TEST_F(MalformedTest, CountsThatAreNegativeOrTooLarge) {
  // As signed numbers 0xFFFFFFFF is -1 and 0x80000000 is negative, so both are bad counts.
  // 0x7FFFFFFF is positive but needs more bytes than there are. 0x40000000 vertices of 12 bytes
  // come to exactly three times 2^32, which is 0 in 32 bits: a size worked out that way would seem
  // to fit.
  const Patch patches[] = {
      {"negative vertex count", kGeoCount, 0xFFFFFFFFu, "count", "GeoVerts"},
      {"vertex count beyond the file", kGeoCount, 0x7FFFFFFFu, "", "GeoVerts"},
      {"vertex count overflowing", kGeoCount, 0x40000000u, "", "GeoVerts"},
      {"negative light extras", kPointLightK, 0x80000000u, "count", "Lights"},
      {"light extras beyond the file", kPointLightK, 1000000u, "", "Lights"},
  };
  Bytes good = qs2_fixture_bytes();
  // The offset, 162, is added up by hand from the section sizes. This check fails if the fixture's
  // layout changes, before a patch could land on some other field.
  ASSERT_EQ(good[kPointLightK], 1);  // the point light's k
  for (const Patch& p : patches) {
    Bytes b = good;
    put_le32(b, p.offset, p.value);
    EXPECT_EQ(load_error(b), *p.what ? bad(p.what, p.section) : missing(p.section)) << p.name;
  }
}

// Damage done to the model before it is turned into bytes, so sizes and offsets stay consistent
// and the one wrong value is the sole fault in the file.
struct ModelCase {
  const char* name;
  std::function<void(Qs2Model&)> damage;
  const char* what;  // the bad item, or the full message when `section` is null
  const char* section;
};

TEST_F(MalformedTest, IndexesCountsAndValuesThatDoNotFitTheirTables) {
  const float nan = std::nanf("");
  // Many of the numbers are the first one past the end of a table, such as vertex 5 of five or
  // mesh 2 of two, to catch a comparison that is off by one. A face's attribute keeps its kind in
  // the low bits and its texture number from bit 16 up, so 1 | 2u << 16 is a prelit face with
  // texture 2, where the names end at 1.
  const ModelCase cases[] = {
      {"face vertex past the vertices", [](Qs2Model& m) { m.meshes[0].faces[0].vertex[1] = 5; },
       "vertex index", "Meshes"},
      {"prelit index past the prelit vertices",
       [](Qs2Model& m) { m.meshes[0].faces[1].tex[2] = 5; }, "texture vertex index", "Meshes"},
      {"decal face without decal vertices", [](Qs2Model& m) { m.meshes[0].faces[0].attribute = 0; },
       "texture vertex index", "Meshes"},
      {"texture number past the names",
       [](Qs2Model& m) { m.meshes[0].faces[1].attribute = 1 | 2u << 16; }, "texture number",
       "Meshes"},
      {"collision leaf past the faces", [](Qs2Model& m) { m.meshes[0].tree->children[1].face = 2; },
       "collision face index", "Meshes"},
      {"one-face tree naming a missing face",
       [](Qs2Model& m) {
         // A tree without children names its face at the root, which is a separate path from the
         // leaves of a larger tree. Face 1 does not exist in this one-face mesh.
         m.meshes[1].tree = Qs2CollisionTree{{0, 0, 0}, {1, 1, 1}, 1, {}};
       },
       "collision face index", "Meshes"},
      {"view leaf past the meshes", [](Qs2Model& m) { m.view_root.children[1].mesh = 2; },
       "mesh index", "LoadViewHier"},
      {"not-a-number in a view box", [nan](Qs2Model& m) { m.view_root.children[0].max[0] = nan; },
       "number", "LoadViewHier"},
      {"not-a-number vertex", [nan](Qs2Model& m) { m.geo_vertices[4].y = nan; }, "number",
       "GeoVerts"},
      {"infinite collision box", [](Qs2Model& m) { m.meshes[0].tree->min[0] = -INFINITY; },
       "number", "Meshes"},
      {"texture name of 128 characters",
       [](Qs2Model& m) { m.texture_names[1] = std::string(128, 't'); }, "name length",
       "Texture Names"},
      {"terrain name of 200 characters",
       [](Qs2Model& m) { m.terrain_names[0] = std::string(200, 't'); }, "name length",
       "Terrain Names"},
      {"level of detail past the meshes", [](Qs2Model& m) { m.lods[0][1].mesh = 2; }, "mesh index",
       "LODs"},
      {"negative level of detail mesh", [](Qs2Model& m) { m.lods[0][0].mesh = -1; }, "mesh index",
       "LODs"},
      {"level of detail without levels", [](Qs2Model& m) { m.lods.push_back({}); }, "count",
       "LODs"},
      {"transform mesh past the meshes",
       [](Qs2Model& m) { m.transform_root.children[0].meshes[1] = 9; }, "mesh index",
       "Transformation Matrix"},
      {"no visibility cell", [](Qs2Model& m) { m.vis_cells.clear(); },
       "There must be at least 1 visibility cell", nullptr},
      {"negative reference total", [](Qs2Model& m) { m.vis_references = -1000; },
       "There can not be a negative number of visibility viewhier pointers", nullptr},
      {"upper cell is the cell itself", [](Qs2Model& m) { m.vis_cells[1].upper = 1; },
       "Error reading visibility info", nullptr},
      {"upper cell behind the cell", [](Qs2Model& m) { m.vis_cells[1].upper = 0; },
       "Error reading visibility info", nullptr},
      {"upper cell past the cells", [](Qs2Model& m) { m.vis_cells[1].upper = 4; }, "cell number",
       "Vis"},
      {"split in the last cell",
       [](Qs2Model& m) { m.vis_cells[3].axis = 'y', m.vis_cells[3].upper = 4; }, "cell number",
       "Vis"},
      {"more references than the total", [](Qs2Model& m) { m.vis_references = 3; },
       "visibility reference count", "Vis"},
      {"reference total beyond the file", [](Qs2Model& m) { m.vis_references = 1 << 30; }, "count",
       "Vis"},
      {"view node past the hierarchy", [](Qs2Model& m) { m.vis_cells[3].nodes[0] = 5; },
       "view node number", "Vis"},
      {"unknown split axis", [](Qs2Model& m) { m.vis_cells[0].axis = 'w'; }, "split axis", "Vis"},
      {"not-a-number in the visibility box",
       [nan](Qs2Model& m) { m.vis_box = std::array<float, 6>{0, 0, 0, nan, 1, 1}; }, "number",
       "Vis Bound Box"},
  };
  for (const ModelCase& c : cases) {
    // A fresh model for each case, so that faults do not add up and hide one another.
    Qs2Model m = qs2_small_model();
    c.damage(m);
    // Without a section the text is the complete message, with no file name put in front.
    std::string expected = c.section ? bad(c.what, c.section) : c.what;
    EXPECT_EQ(load_error(model_bytes(m)), expected) << c.name;
  }
  // A kind-3 face needs no texture vertices or texture: its indices are free.
  Qs2Model m = qs2_small_model();
  m.meshes[1].faces[0].tex[0] = 999;
  // Kind 3 with texture 77, although there are just two names. The limits on texture indices have
  // to depend on the face's kind, or good files would be refused.
  m.meshes[1].faces[0].attribute = 3 | 77u << 16;
  EXPECT_EQ(load_error(model_bytes(m)), "");
}

// The small model with nine vertices (27 numbers: six groups of four and
// three more) and seven prelit faces in the ground mesh, each face naming
// the highest vertex it may, and their tree of twelve nodes below the root: faults can sit
// in the first, a middle or the last number, face or node.
Qs2Model model_with_seven_faces() {
  Qs2Model m = qs2_small_model();
  // The added vertices all lie at one point. Their places do not matter to the index checks, just
  // their number.
  m.geo_vertices.resize(9, {2, 0, 2});
  m.prelit_vertices.resize(9, {0, 0, 1, 1, 1, 1});
  Qs2Mesh& ground = m.meshes[0];
  ground.faces.clear();
  // Face i uses vertices i, i + 1 and i + 2, so the last one, face 6, reaches vertex 8, the
  // highest of nine. Its texture indices are the same three in another order.
  for (uint16_t i = 0; i < 7; ++i)
    ground.faces.push_back({{i, uint16_t(i + 1), uint16_t(i + 2)},
                            {uint16_t(i + 2), i, uint16_t(i + 1)},
                            1 | uint32_t(i % 2) << 16});
  // Built after the faces are replaced, because the leaves hold face numbers and the old tree
  // belongs to the old faces.
  ground.tree = qs2_collision_tree(m.geo_vertices, ground.faces);
  return m;
}

// The ground tree's nodes in file order, or only its leaves.
std::vector<Qs2CollisionNode*> ground_nodes(Qs2Model& m, bool leaves_only = false) {
  // Collects pointers into the model, with a node ahead of its children, as they stand in the
  // file. They hold until a children vector is changed. The root is left out, as it is not a node
  // with a scale of its own.
  std::vector<Qs2CollisionNode*> out;
  std::function<void(Qs2CollisionNode&)> visit = [&](Qs2CollisionNode& n) {
    if (!leaves_only || n.children.empty()) out.push_back(&n);
    for (auto& c : n.children) visit(c);
  };
  for (auto& c : m.meshes[0].tree->children) visit(c);
  return out;
}

// Counts the coordinates through all vertices as one row of numbers: 13 is vertex 4, remainder 1,
// so its y; 26 is the z of vertex 8. It returns a reference, so a case can assign to it.
float& vertex_number(Qs2Model& m, size_t i) {
  Vector3& v = m.geo_vertices[i / 3];
  return i % 3 == 0 ? v.x : i % 3 == 1 ? v.y : v.z;
}

TEST_F(MalformedTest, AFaultAnywhereAmongManyIsFound) {
  const float nan = std::nanf("");
  // Makes a damage function that changes the node at position i, or the last one if i is past the
  // end. The node is looked up when the function runs, since each case works on a new model. The
  // captures are copies because the returned function outlives this call.
  auto node = [](size_t i, auto change) {
    return [=](Qs2Model& m) {
      auto nodes = ground_nodes(m);
      change(*nodes[i < nodes.size() ? i : nodes.size() - 1]);
    };
  };
  // The same for leaves alone, where the face number is replaced.
  auto leaf = [](size_t i, uint32_t face) {
    return [=](Qs2Model& m) {
      auto leaves = ground_nodes(m, true);
      leaves[i < leaves.size() ? i : leaves.size() - 1]->face = face;
    };
  };
  auto scale = [](float value) { return [=](Qs2CollisionNode& n) { n.scale = value; }; };
  // Larger than any node count, so the helpers above fall back to the last entry without the table
  // having to know how many there are.
  constexpr size_t kLast = SIZE_MAX;
  // Nine vertices and seven faces make 9 and 7 the first numbers that do not fit. The coordinates
  // tried are the first, one in the middle, number 23 at the end of the sixth group of four, and
  // number 26, the last of the three left over, so a check that works in groups has to cover its
  // remainder too.
  const ModelCase cases[] = {
      {"first number not a number", [nan](Qs2Model& m) { vertex_number(m, 0) = nan; }, "number",
       "GeoVerts"},
      {"middle number infinite", [](Qs2Model& m) { vertex_number(m, 13) = INFINITY; }, "number",
       "GeoVerts"},
      {"last number of the groups of four infinite",
       [](Qs2Model& m) { vertex_number(m, 23) = -INFINITY; }, "number", "GeoVerts"},
      {"last number not a number", [nan](Qs2Model& m) { vertex_number(m, 26) = nan; }, "number",
       "GeoVerts"},
      {"first face's vertex past the vertices",
       [](Qs2Model& m) { m.meshes[0].faces[0].vertex[0] = 9; }, "vertex index", "Meshes"},
      {"middle face's vertex past the vertices",
       [](Qs2Model& m) { m.meshes[0].faces[3].vertex[1] = 9; }, "vertex index", "Meshes"},
      {"last face's vertex past the vertices",
       [](Qs2Model& m) { m.meshes[0].faces[6].vertex[2] = 9; }, "vertex index", "Meshes"},
      {"first face's texture vertex past the prelit vertices",
       [](Qs2Model& m) { m.meshes[0].faces[0].tex[2] = 9; }, "texture vertex index", "Meshes"},
      {"last face's texture vertex past the prelit vertices",
       [](Qs2Model& m) { m.meshes[0].faces[6].tex[0] = 0xFFFF; }, "texture vertex index", "Meshes"},
      {"decal face among prelit faces", [](Qs2Model& m) { m.meshes[0].faces[3].attribute = 0; },
       "texture vertex index", "Meshes"},
      {"last face's texture past the names",
       [](Qs2Model& m) { m.meshes[0].faces[6].attribute = 1 | 2u << 16; }, "texture number",
       "Meshes"},
      {"first node's scale not a number", node(0, scale(nan)), "number", "Meshes"},
      {"middle node's scale infinite", node(6, scale(INFINITY)), "number", "Meshes"},
      {"last node's scale infinite", node(kLast, scale(-INFINITY)), "number", "Meshes"},
      {"first leaf past the faces", leaf(0, 7), "collision face index", "Meshes"},
      {"middle leaf past the faces", leaf(3, 0xFFFF), "collision face index", "Meshes"},
      {"last leaf past the faces", leaf(kLast, 7), "collision face index", "Meshes"},
  };
  Qs2Model good = model_with_seven_faces();
  // Confirms the tree's shape: with twelve nodes, position 6 really is in the middle and the
  // clamped position is node 11.
  ASSERT_EQ(ground_nodes(good).size(), 12u);
  ASSERT_EQ(load_error(model_bytes(good)), "");
  for (const ModelCase& c : cases) {
    Qs2Model m = model_with_seven_faces();
    c.damage(m);
    EXPECT_EQ(load_error(model_bytes(m)), bad(c.what, c.section)) << c.name;
  }
  // Faces of no kind may sit among textured ones with indices and textures
  // of any value; the largest vertex and texture indices that fit are good.
  Qs2Model m = model_with_seven_faces();
  // Untextured in the middle of textured faces: vertex 8 is still checked and just fits, while
  // texture vertex 999 and texture 77 must be passed over. A check that handles several faces at
  // once has to leave this one out of the texture limits alone.
  m.meshes[0].faces[2] = {{8, 8, 8}, {999, 999, 999}, 3 | 77u << 16};
  m.meshes[0].faces[4].tex[1] = 8;
  m.meshes[0].faces[5].attribute = 1 | 1u << 16;
  EXPECT_EQ(load_error(model_bytes(m)), "");
}

TEST_F(MalformedTest, OfTwoFaultsTheFirstInTheFileIsNamed) {
  const float nan = std::nanf("");
  // A chain of 300 nodes with one child each above a leaf, well past the depth of 256 that the
  // loader accepts.
  auto deep_chain = [] {
    Qs2CollisionNode n{1.0f, {0, 0, 0, 1, 1, 1}, 0, {}};
    for (int i = 0; i < 300; ++i) n = Qs2CollisionNode{1.0f, {0, 0, 0, 1, 1, 1}, 0, {n}};
    return n;
  };
  // Each case has two faults of different kinds, and the expected text belongs to the one that
  // comes first in the file. A loader that checks all vertices first, or all scales first, would
  // report the wrong one.
  const ModelCase cases[] = {
      {"texture vertex before vertex",
       [](Qs2Model& m) {
         // Face 2 comes before face 5, so its texture index is the one reported although the later
         // fault is in a vertex index.
         m.meshes[0].faces[2].tex[1] = 9;
         m.meshes[0].faces[5].vertex[0] = 9;
       },
       "texture vertex index", "Meshes"},
      {"face before tree",
       [nan](Qs2Model& m) {
         m.meshes[0].faces[5].vertex[0] = 9;
         ground_nodes(m)[0]->scale = nan;
       },
       "vertex index", "Meshes"},
      {"leaf's face before a later scale",
       [](Qs2Model& m) {
         // The second leaf comes before the last node, so checking a leaf's face number cannot be
         // put off until all scales are read.
         ground_nodes(m, true)[1]->face = 7;
         ground_nodes(m).back()->scale = INFINITY;
       },
       "collision face index", "Meshes"},
      {"scale before a later leaf's face",
       [nan](Qs2Model& m) {
         ground_nodes(m)[1]->scale = nan;
         ground_nodes(m, true).back()->face = 7;
       },
       "number", "Meshes"},
      {"scale before a tree too deep",
       [nan, deep_chain](Qs2Model& m) {
         // The bad scale is in the first child and the deep chain in the second, so the depth must
         // not be worked out ahead of reading the values.
         m.meshes[0].tree->children = {{nan, {0, 0, 0, 1, 1, 1}, 0, {}}, deep_chain()};
       },
       "number", "Meshes"},
      {"tree too deep before a leaf's face",
       [deep_chain](Qs2Model& m) {
         // The order turned round: the chain comes first, and face 7, one past the seven faces,
         // comes after it and must not be reported.
         m.meshes[0].tree->children = {deep_chain(), {1.0f, {0, 0, 0, 1, 1, 1}, 7, {}}};
       },
       "Meshes nested too deep", nullptr},
  };
  for (const ModelCase& c : cases) {
    Qs2Model m = model_with_seven_faces();
    c.damage(m);
    // A case without a section here still gets the file's name in front, unlike the table of
    // single faults, where such a text stands for the complete message.
    std::string expected =
        c.section ? bad(c.what, c.section) : "Data file " + path_ + ": " + c.what;
    EXPECT_EQ(load_error(model_bytes(m)), expected) << c.name;
  }
}

TEST_F(MalformedTest, NegativeNameLengths) {
  Qs2Model m = qs2_small_model();
  // A name that is easy to find in the bytes. Its length is the four-byte number just before it,
  // hence the - 4 further down.
  m.meshes[1].name = "RAMPNAME";
  Bytes b = model_bytes(m);
  auto at = std::search(b.begin(), b.end(), m.meshes[1].name.begin(), m.meshes[1].name.end());
  ASSERT_NE(at, b.end());
  // 0xFFFFFFF0 is -16 as a signed number. It must be refused as a length and not taken for a very
  // large unsigned one.
  put_le32(b, size_t(at - b.begin()) - 4, 0xFFFFFFF0u);
  EXPECT_EQ(load_error(b), bad("name length", "Meshes"));

  Bytes c = model_bytes(qs2_small_model());
  std::string name = "b.tex";
  at = std::search(c.begin(), c.end(), name.begin(), name.end());
  // The lowest signed number, which stays negative even when its sign is turned round.
  put_le32(c, size_t(at - c.begin()) - 4, 0x80000000u);
  EXPECT_EQ(load_error(c), bad("name length", "Texture Names"));
}

TEST_F(MalformedTest, BranchesOwingMoreNodesThanTheBytesLeftAreRefused) {
  // The first of two leaves becomes a branch whose children alone fit the
  // bytes after it, but not together with its sibling still owed. Read as
  // its first child, its face and the sibling's scale would make a NaN: the
  // count is refused before any of them is read.
  Qs2Model m = qs2_small_model();
  // An unusual scale, used to find the first leaf again in the finished bytes.
  const float mark = 1234.5f;
  // In the file these bits are the bytes C0 7F 80 3F. If the leaf became a branch, its first child
  // would start at the leaf's two face bytes, 00 00, followed by C0 7F: read as a float that is
  // 0x7FC00000, not a number. As the sibling's own scale the value is an ordinary one, slightly
  // above 1.
  const float sibling = std::bit_cast<float>(0x3F807FC0u);
  m.meshes[0].tree->children = {{mark, {0, 0, 0, 1, 1, 1}, 0, {}},
                                {sibling, {0, 0, 0, 1, 1, 1}, 1, {}}};
  Bytes b = model_bytes(m);
  ASSERT_EQ(load_error(b), "");
  const uint32_t bits = std::bit_cast<uint32_t>(mark);
  const uint8_t head[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                           uint8_t(bits >> 24)};
  auto at = std::search(b.begin(), b.end(), head, head + 4);
  ASSERT_NE(at, b.end());
  // A node's child count follows four bytes of scale and six of box. With the count and a leaf's
  // face number, two bytes each, a leaf takes 14 bytes.
  const size_t count_at = size_t(at - b.begin()) + 10;
  const size_t left = b.size() - (count_at + 2);
  // Rounded down, so this many leaves still fit into the bytes left, but fewer than 14 bytes
  // remain for the sibling that is also due. A check that looked at the new children alone would
  // let the count pass.
  const uint16_t children = uint16_t(left / 14);
  b[count_at] = uint8_t(children);
  b[count_at + 1] = uint8_t(children >> 8);
  // The missing-marker message shows that the count was refused at once; reading on would have met
  // the NaN and reported a bad number.
  EXPECT_EQ(load_error(b), missing("Meshes"));
}

TEST_F(MalformedTest, TreesDeeperThanTheBoundAreRefused) {
  // Puts the given number of one-child nodes above a leaf, so the leaf ends up at that depth below
  // the root.
  auto chain = [](int depth) {
    Qs2ViewNode leaf{{0, 0, 0}, {1, 1, 1}, 0, {}};
    for (int i = 0; i < depth; ++i) leaf = Qs2ViewNode{{0, 0, 0}, {1, 1, 1}, 0, {leaf}};
    return leaf;
  };
  Qs2Model m = qs2_small_model();
  m.view_root = chain(256);  // 257 levels: the root at depth 0, the leaf at 256
  // One empty cell replaces the fixture's cells, whose node numbers were meant for the old
  // hierarchy.
  m.vis_cells = {{}};
  EXPECT_EQ(load_error(model_bytes(m)), "");
  // One level more than the chain that just loaded, so the two checks together fix the exact
  // limit.
  m.view_root = chain(257);
  EXPECT_EQ(load_error(model_bytes(m)), "Data file " + path_ + ": LoadViewHier nested too deep");

  Qs2Model t = qs2_small_model();
  Qs2TransformNode node{t.transform_root.matrix, {}, {}};
  // The transform nodes have a loader path of their own, so the bound is checked for them
  // separately, here well beyond the limit.
  for (int i = 0; i < 300; ++i) node = Qs2TransformNode{t.transform_root.matrix, {}, {node}};
  t.transform_root = node;
  EXPECT_EQ(load_error(model_bytes(t)),
            "Data file " + path_ + ": Transformation Matrix nested too deep");

  Qs2Model c = qs2_small_model();
  Qs2CollisionNode n{1.0f, {0, 0, 0, 1, 1, 1}, 0, {}};
  for (int i = 0; i < 300; ++i) n = Qs2CollisionNode{1.0f, {0, 0, 0, 1, 1, 1}, 0, {n}};
  c.meshes[0].tree = Qs2CollisionTree{{0, 0, 0}, {1, 1, 1}, 0, {n}};
  EXPECT_EQ(load_error(model_bytes(c)), "Data file " + path_ + ": Meshes nested too deep");

  // Two-child branches, each the first child of the one above, every level
  // owing its second child: a leaf at depth 256 is good, one below it is not.
  auto comb = [](int branches) {
    const Qs2CollisionNode leaf{1.0f, {0, 0, 0, 1, 1, 1}, 0, {}};
    Qs2CollisionNode top = leaf;
    for (int i = 0; i < branches; ++i)
      top = Qs2CollisionNode{1.0f, {0, 0, 0, 1, 1, 1}, 0, {top, leaf}};
    return top;
  };
  // The comb hangs below the tree's root and so starts at depth 1: 255 branches put the lowest
  // leaves at 256, the deepest allowed, and 256 branches put them at 257.
  c.meshes[0].tree->children = {comb(255)};
  EXPECT_EQ(load_error(model_bytes(c)), "");
  c.meshes[0].tree->children = {comb(256)};
  EXPECT_EQ(load_error(model_bytes(c)), "Data file " + path_ + ": Meshes nested too deep");
}

}  // namespace
