/*
 * Tests the lookup that turns a point on a textured face into a surface code from a grid of cells,
 * and the loading and writing of such grids. A map image is written to a temporary file, loaded,
 * and placed in the driver's table at the index of a mesh's texture; at() then builds a contact on
 * that mesh and asks for the code. One texture unit spans the whole map, so a 4 x 4 map has cells
 * 0.25 wide and repeats beyond 1. The file header holds no cell width, so the global cell format
 * must suit a map before it is loaded and read.
 */
#include "QS2/terrain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QS2/collision.h"
#include "QS2/terrain_writer.h"
#include "core/bytes.h"
#include "tests/support/fatal.h"
#include "tests/support/scene_driver.h"
#include "tests/support/scene_models.h"

namespace {

class TerrainTest : public SceneTest {
 protected:
  void TearDown() override {
    for (TerrainMap* m : maps_) QS2_FreeTerrainMap(m);
    SceneTest::TearDown();
  }
  // "tile": one face over [0, 8]^2 at y 0 (texture 0); "wide": one face over
  // [-8, 8]^2 (texture 1). Texture coordinates are (x, z), so a point's u and
  // v in texture units are its x and z.
  void build_scene() {
    build(triangles_model({mesh("tile", {{{0, 0, 0}, {8, 0, 0}, {0, 0, 8}}}, 0),
                           mesh("wide", {{{-8, 0, -8}, {8, 0, -8}, {-8, 0, 8}}}, 1)}));
  }
  std::string write(const TerrainMapImage& image, const std::string& name = "map.tex") {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(terrain_write(image, &bytes));
    return write_raw(bytes, name);
  }
  // An empty vector still creates a file of length 0, which one of the broken-file cases needs;
  // fwrite is skipped then because data() may be null.
  std::string write_raw(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::string path = dir_.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // The map is kept for TearDown to free, so a test must not free it as well.
  TerrainMap* load(const TerrainMapImage& image) {
    TerrainMap* m = QS2_LoadTerrainMap(write(image).c_str());
    if (m) maps_.push_back(m);
    return m;
  }
  // Puts the map at the texture's position for the driver.
  void use(int texture, TerrainMap* map) {
    auto& table = scene_driver_terrain_maps();
    // Positions added by growing the table hold nullptr, meaning a texture without a map.
    if (table.size() <= size_t(texture)) table.resize(size_t(texture) + 1, nullptr);
    table[size_t(texture)] = map;
  }
  // Makes the contact by hand from the mesh's first face and its computed normal. Callers that do
  // not need the fractions leave out u and v, and locals receive them.
  int at(const char* mesh_name, Vector3 p, float* u = nullptr, float* v = nullptr) {
    FaceContact c{};
    c.face = &object(mesh_name)->faces[0];
    QS2_FaceNormal(c.face, &c.normal);
    float du, dv;
    return QS2_TerrainSurfaceAt(&c, &p, u ? u : &du, v ? v : &dv);
  }
  std::vector<TerrainMap*> maps_;
};

// A 4 x 4 map whose code is column + 4 x row.
TerrainMapImage numbered4() {
  // The codes 0 to 15 use the full 4-bit range and identify each cell: 9 is column 1, row 2.
  TerrainMapImage m;
  m.width = m.height = 4;
  for (uint32_t i = 0; i < 16; ++i) m.codes.push_back(i);
  return m;
}

TEST_F(TerrainTest, CodesChangeExactlyAtCellBorders) {
  build_scene();
  use(0, load(numbered4()));
  struct Case {
    float x, z;
    int code;
  };
  // The column is x * 4 truncated and wrapped to 0 to 3, so 0.2499 gives 0.9996 and column 0,
  // while 0.25 gives column 1. For (3.6, 2.3) the products 14.4 and 9.2 become 14 and 9, which
  // wrap to column 2 and row 1, code 6.
  const Case cases[] = {
      {0.1f, 0.1f, 0},    {0.2499f, 0.1f, 0}, {0.25f, 0.1f, 1},    {0.5f, 0.1f, 2},
      {0.99f, 0.1f, 3},   {1.0f, 0.1f, 0},    {1.3f, 0.1f, 1},     {0.1f, 0.25f, 4},
      {0.1f, 0.2499f, 0}, {0.75f, 0.75f, 15}, {3.6f, 2.3f, 2 + 4}, {0.3f, 0.55f, 1 + 8},
  };
  for (const Case& c : cases) EXPECT_EQ(at("tile", {c.x, 0, c.z}), c.code) << c.x << ", " << c.z;
  // A point off the face is moved onto its plane first.
  EXPECT_EQ(at("tile", {0.3f, 5, 0.55f}), 9);
}

TEST_F(TerrainTest, NegativeCoordinatesTruncateTowardZeroBeforeWrapping) {
  build_scene();
  use(1, load(numbered4()));
  EXPECT_EQ(at("wide", {-0.25f, 0, 0.1f}), 3);  // column -1 wraps to 3
  EXPECT_EQ(at("wide", {-0.1f, 0, 0.1f}), 0);   // -0.4 truncates to column 0
  EXPECT_EQ(at("wide", {-1.0f, 0, 0.1f}), 0);   // column -4 wraps to 0
  EXPECT_EQ(at("wide", {-0.25f, 0, -0.25f}), 15);
  // One scaled unit below zero on a 64-wide map is column 0, not 63.
  TerrainMapImage wide = terrain_uniform(64, 1, 0);
  // Marks the last column, so rounding down instead of toward zero would show up as a 7 in the
  // first check below.
  wide.codes[63] = 7;
  use(1, load(wide));
  // -1/256 * 64 = -0.25 truncates to 0, while -1/64 * 64 = -1 wraps to column 63.
  EXPECT_EQ(at("wide", {-1.0f / 256.0f, 0, 0.5f}), 0);
  EXPECT_EQ(at("wide", {-1.0f / 64.0f, 0, 0.5f}), 7);
}

TEST_F(TerrainTest, FractionsOfTheTextureCoordinatesAreNonNegative) {
  build_scene();
  use(0, load(numbered4()));
  use(1, load(numbered4()));
  float u = -1, v = -1;
  at("tile", {1.25f, 0, 0.5f}, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  // For negative input the fraction is the distance from the truncated value, so -1.25 gives 0.25
  // and not 0.75.
  at("wide", {-1.25f, 0, -0.75f}, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.25f);  // trunc(-1.25) - (-1.25)
  EXPECT_FLOAT_EQ(v, 0.75f);
}

// Codes 14 and 15 both become 13, and 12 stays. The same loaded map answers differently before and
// after the switch, so the fold happens at lookup and not at load.
TEST_F(TerrainTest, RemapFoldsTheTopCodes) {
  build_scene();
  use(0, load(numbered4()));
  Vector3 code12{0.1f, 0, 0.8f}, code14{0.6f, 0, 0.8f}, code15{0.8f, 0, 0.8f};
  EXPECT_EQ(at("tile", code14), 14);
  QS2_SetSurfaceRemap(1);
  EXPECT_EQ(at("tile", code12), 12);
  EXPECT_EQ(at("tile", code14), 13);
  EXPECT_EQ(at("tile", code15), 13);
  QS2_SetSurfaceRemap(0);
  EXPECT_EQ(at("tile", code15), 15);
}

TEST_F(TerrainTest, NoContactOrNoMapAnswersMinusOne) {
  build_scene();
  Vector3 p{1, 0, 1};
  float u, v;
  EXPECT_EQ(QS2_TerrainSurfaceAt(nullptr, &p, &u, &v), -1);
  EXPECT_EQ(at("tile", p), -1);
  use(1, load(numbered4()));
  EXPECT_EQ(at("tile", p), -1);
  EXPECT_EQ(at("wide", {0.1f, 0, 0.1f}), 0);
}

TEST_F(TerrainTest, WiderCellsReadBackAtTheirWidth) {
  build_scene();
  struct Case {
    int bits, code;
    uint32_t value;
  };
  // 200 and 40000 are beyond the signed 8-bit and 16-bit ranges, so they come back unchanged just
  // when cells are read as unsigned.
  const Case cases[] = {{8, 1, 200}, {16, 2, 40000}, {32, 3, 0x12345678}};
  for (const Case& c : cases) {
    TerrainMapImage m = terrain_uniform(4, 4, 1);
    m.cell_bits = c.bits;
    m.codes[1 + 4 * 2] = c.value;
    QS2_SetTerrainCellFormat(c.code, 0);
    EXPECT_EQ(QS2_GetTerrainCellBits(), c.bits);
    TerrainMap* map = load(m);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->byte_size, c.bits / 8 * 16);
    use(0, map);
    EXPECT_EQ(at("tile", {0.3f, 0, 0.6f}), int(c.value)) << c.bits;
    EXPECT_EQ(at("tile", {0.1f, 0, 0.1f}), 1) << c.bits;
  }
  // A 4-bit map read at 32 bits answers -1 past its bytes instead of reading on.
  QS2_SetTerrainCellFormat(0, 0);
  TerrainMap* small = load(numbered4());
  QS2_SetTerrainCellFormat(3, 0);
  use(0, small);
  // Cell 15 at 4 bytes a cell would start at byte 60, but the 4-bit map holds 8 bytes.
  EXPECT_EQ(at("tile", {0.8f, 0, 0.8f}), -1);
  EXPECT_FATAL(QS2_SetTerrainCellFormat(4, 0), "Terrain cell format 4 does not exist");
}

TEST_F(TerrainTest, SizesAtTheLimitsLoad) {
  TerrainMap* big = load(terrain_uniform(512, 512, 5));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 512);
  EXPECT_EQ(big->height, 512);
  EXPECT_EQ(big->byte_size, 512 * 512 / 2);
  EXPECT_EQ(big->cells[0], 0x55);
  TerrainMap* one = load(terrain_uniform(1, 1, 9));
  ASSERT_NE(one, nullptr);
  // Half a byte of cells rounds down to 0 stored bytes, and the load still succeeds.
  EXPECT_EQ(one->byte_size, 0);
}

TEST_F(TerrainTest, TheLastCellOfAnOddFourBitMapIsNotStoredAndReadsZero) {
  build_scene();
  TerrainMapImage m = terrain_uniform(3, 3, 6);
  TerrainMap* map = load(m);
  ASSERT_NE(map, nullptr);
  // 9 cells at two a byte give 4 whole bytes, enough for cells 0 to 7.
  EXPECT_EQ(map->byte_size, 4);
  use(0, map);
  // 0.5 * 3 and 0.8 * 3 truncate to column 1 and row 2, and 1 + 3 * 2 = 7.
  EXPECT_EQ(at("tile", {0.5f, 0, 0.8f}), 6);  // cell 7
  EXPECT_EQ(at("tile", {0.8f, 0, 0.8f}), 0);  // cell 8, past the stored bytes
}

TEST_F(TerrainTest, BrokenFilesAreFatalAndNameTheFile) {
  auto header = [](int32_t version, int32_t width, int32_t height, size_t cells) {
    ByteWriter w;
    w.write_le_s32(version);
    w.write_le_s32(width);
    w.write_le_s32(height);
    for (size_t i = 0; i < cells; ++i) w.write_u8(0);
    return w.buffer();
  };
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // An empty file counts as a wrong version, so a missing version is not taken for 0. The 513
  // cases carry 1100 bytes, more than the 513 * 4 / 2 = 1026 they need, so the size limit must be
  // what rejects them. A 4 x 4 map needs 8 bytes, and the last case has 7.
  const Case cases[] = {
      {header(1, 4, 4, 8), "Terrain map %s is wrong version"},
      {{}, "Terrain map %s is wrong version"},
      {header(0, 513, 4, 1100), "Terrain map %s appears to be dodgy"},
      {header(0, 4, 513, 1100), "Terrain map %s appears to be dodgy"},
      {header(0, 0, 4, 8), "Terrain map %s appears to be dodgy"},
      {header(0, 4, -1, 8), "Terrain map %s appears to be dodgy"},
      {{0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0}, "Terrain map %s appears to be dodgy"},  // no height
      {header(0, 4, 4, 7), "Terrain map %s is too short"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string path = write_raw(c.bytes, "bad" + std::to_string(i++) + ".tex");
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    try {
      LeaksOfFatalPathIgnored fatal_path;
      QS2_LoadTerrainMap(path.c_str());
      ADD_FAILURE() << "no fatal error for " << expected;
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
      EXPECT_EQ(e.module, "terrain.cpp");
    }
  }
}

// Unlike a broken file, a missing one is not fatal, so callers have to expect null.
TEST_F(TerrainTest, AMissingFileGivesNoMap) {
  EXPECT_EQ(QS2_LoadTerrainMap(dir_.file("none.tex").c_str()), nullptr);
  QS2_FreeTerrainMap(nullptr);
}

TEST_F(TerrainTest, TheWriterRefusesWhatDoesNotFit) {
  std::vector<uint8_t> bytes;
  // 16 needs five bits; the largest code a 4-bit cell holds is 15.
  EXPECT_FALSE(terrain_write(terrain_uniform(4, 4, 16), &bytes));  // 4-bit code
  EXPECT_FALSE(terrain_write(terrain_uniform(513, 1, 0), &bytes));
  EXPECT_FALSE(terrain_write(terrain_uniform(0, 1, 0), &bytes));
  TerrainMapImage odd = terrain_uniform(2, 2, 0);
  odd.cell_bits = 12;
  EXPECT_FALSE(terrain_write(odd, &bytes));
  TerrainMapImage short_codes = terrain_uniform(2, 2, 0);
  short_codes.codes.pop_back();
  EXPECT_FALSE(terrain_write(short_codes, &bytes));
  // Two cells a byte, the even one high.
  TerrainMapImage pair;
  pair.width = 2;
  pair.height = 1;
  pair.codes = {0xA, 0x3};
  ASSERT_TRUE(terrain_write(pair, &bytes));
  // Version 0, width 2 and height 1 as little-endian 32-bit values, then one byte with 0xA in its
  // high half and 0x3 in its low half.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xA3}));
}

}  // namespace
