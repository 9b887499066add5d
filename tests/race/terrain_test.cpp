// The track surface by wetness: the choice from the lists, the colour
// picture as a memory texture, the traction map file and its refusals, and
// the set-up of a track's surface.
#include "race/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FilePacker/pack_int.h"
#include "QS2/engine.h"
#include "QS2/terrain.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/tga_writer.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/race_fixture.h"
#include "tests/support/case_names.h"
#include "tools/demo/terrain_demo.h"

namespace {

// --- The choice by wetness -------------------------------------------------------

struct ChoiceCase {
  const char* name;
  int count;
  float wetness;
  // Index into the test's three names, not the name itself, so the test can compare with the exact
  // list entry.
  int chosen;
};
// gtest finds this by argument-dependent lookup and prints the case name in failures instead of
// the struct's raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
class TerrainChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// The comparison is of pointers, so the function must hand back the list's own entry, not a copy.
// The expected index is wetness x (count - 1) rounded half up and held to the list: with three
// names 0.75 gives 1.5 and so index 2, with two names 0.49 gives index 0. NaN takes the first
// entry.
TEST_P(TerrainChoiceTest, PicksTheNearestName) {
  const char* const kNames[] = {"a", "b", "c"};
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(terrain_choose_by_wetness(kNames, c.count, c.wetness), kNames[c.chosen]);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TerrainChoiceTest,
    ::testing::Values(ChoiceCase{"one_dry", 1, 0.0f, 0}, ChoiceCase{"one_half", 1, 0.5f, 0},
                      ChoiceCase{"one_wet", 1, 1.0f, 0}, ChoiceCase{"two_dry", 2, 0.0f, 0},
                      ChoiceCase{"two_half_rounds_up", 2, 0.5f, 1},
                      ChoiceCase{"two_wet", 2, 1.0f, 1}, ChoiceCase{"two_below_half", 2, 0.49f, 0},
                      ChoiceCase{"three_dry", 3, 0.0f, 0}, ChoiceCase{"three_half", 3, 0.5f, 1},
                      ChoiceCase{"three_wet", 3, 1.0f, 2},
                      ChoiceCase{"three_quarter_rounds_up", 3, 0.75f, 2},
                      ChoiceCase{"below_dry", 3, -2.0f, 0}, ChoiceCase{"beyond_wet", 3, 7.0f, 2},
                      ChoiceCase{"not_a_number", 3, NAN, 0}),
    case_name);

TEST(TerrainChoice, EmptyListGivesNothing) {
  EXPECT_EQ(terrain_choose_by_wetness(nullptr, 0, 0.5f), nullptr);
  const char* const kOne[] = {"a"};
  // The count decides, not the pointer: a real list with count 0 still gives null.
  EXPECT_EQ(terrain_choose_by_wetness(kOne, 0, 0.5f), nullptr);
}

TEST(TerrainPowerOfTwo, SmallNumbersAndPowersPass) {
  // Zero and negative numbers pass as well, so a caller that needs a usable picture size has to
  // refuse those separately.
  for (int n : {-3, 0, 1, 2, 4, 256, 512, 1024}) EXPECT_EQ(terrain_is_power_of_two(n), 1) << n;
  for (int n : {3, 6, 255, 257, 511, 768}) EXPECT_EQ(terrain_is_power_of_two(n), 0) << n;
}

// --- Files -------------------------------------------------------------------------------

std::vector<uint8_t> read_host(const std::filesystem::path& path) {
  // A path that cannot be opened gives an empty vector rather than an error, so a size assertion
  // before indexing is what turns a missing file into a plain test failure.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A picture of codes: code (x + 2y) mod 16 at column x, row y (top first).
std::vector<uint8_t> codes(int width, int height) {
  std::vector<uint8_t> c(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      c[size_t(y) * size_t(width) + size_t(x)] = uint8_t((x + 2 * y) % 16);
  return c;
}

// The conversion is checked on palette indices, not colours, so sixteen equal entries are enough.
// The count matters: the entry size test below cuts out exactly 16 x 3 bytes.
const std::vector<uint32_t> kPalette(16, 0x806040);

// Fixture for the conversion and texture tests. Pictures go into the temporary track folder, the
// code under test runs on them, and its calls to the two hooks are recorded in static lists for
// the test to inspect.
class TerrainTest : public RaceTest {
 protected:
  TerrainTest() {
    terrain_test_reset();
    std::filesystem::create_directories(dir.file("data/composed textures"));
    // Static lifetime keeps the table valid after the constructor returns, as only its address is
    // handed over.
    static const TerrainNeighbours kHooks = {add_texture, map};
    terrain_set_neighbours(&kHooks);
    // The lists are static and outlive each fixture object, so a test would otherwise start with
    // the calls of the one before.
    textures.clear();
    mapped.clear();
  }
  ~TerrainTest() override {
    terrain_test_reset();
    QS2_ResetEngineState();
  }
  // The path given to write starts below the data folder, while convert names the same file with
  // the game's backslashes and the data prefix. The string is built from a byte range, so zero
  // bytes inside a picture survive.
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(bytes.empty());
    write("tracks/oval/terrains/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // Returns 1 when the map was written and 0 when the picture was refused. The output always goes
  // to the one composed map path, which map_file gives as a host path.
  int convert(const std::string& name) {
    const std::string in = "data\\tracks\\oval\\terrains\\" + name;
    return terrain_write_traction_map(terrain_traction_map_path(), in.c_str());
  }
  std::filesystem::path map_file() { return dir.file("data/composed textures/comp_track_tr.tra"); }

  struct Texture {
    std::string name;
    std::vector<uint16_t> pixels;
    uint32_t size;
  };
  // Static because the hooks are plain function pointers and have no fixture object to write to.
  static inline std::vector<Texture> textures;
  static inline std::vector<std::pair<int, int>> mapped;
  // Takes ownership of the pixels: they are copied and then released with free, so the caller must
  // have allocated them with malloc or its kin. The size is the side of a square in 16-bit pixels,
  // not a byte count.
  static void add_texture(const char* name, void* pixels, uint32_t size) {
    const auto* words = static_cast<const uint16_t*>(pixels);
    textures.push_back({name, std::vector<uint16_t>(words, words + size_t(size) * size), size});
    std::free(pixels);
  }
  static void map(int position, int terrain) { mapped.emplace_back(position, terrain); }
};

TEST_F(TerrainTest, TractionMapOf256Squared) {
  put("t.tga", terrain_demo_indexed_tga(256, 256, codes(256, 256), kPalette, "an identification"));
  ASSERT_EQ(convert("t.tga"), 1);
  const std::vector<uint8_t> map = read_host(map_file());
  // Three 32-bit header words make 12 bytes; two 4-bit cells share a byte, so 256 x 256 / 2 =
  // 32768 follow.
  ASSERT_EQ(map.size(), 12u + 32768u);
  const uint32_t header[3] = {0, 256, 256};
  EXPECT_EQ(std::memcmp(map.data(), header, 12), 0);
  // Top row first, the first cell of a pair in the high half.
  EXPECT_EQ(map[12], 0x01);
  EXPECT_EQ(map[13], 0x23);
  // A row takes 256 / 2 = 128 bytes, so this is the first byte of row 1, holding codes 2 and 3.
  EXPECT_EQ(map[12 + 128], 0x23);        // row 1 starts with code 2
  EXPECT_EQ(map[12 + 255 * 128], 0xEF);  // row 255: (0 + 510) mod 16 = 14
}

TEST_F(TerrainTest, ColourMapEntrySizesAreBitsAndTheIdentificationIsSkipped) {
  for (int entry_bits : {15, 16, 24, 32}) {
    // The two rows hold codes 0 1 2 3 and 2 3 4 5, which pack to the bytes 01 23 23 45.
    std::vector<uint8_t> tga = terrain_demo_indexed_tga(4, 2, codes(4, 2), kPalette, "id");
    // Rebuild the colour map at the entry size: 16 entries of (bits + 7) / 8 bytes.
    const size_t map_start = 18 + 2;
    tga.erase(tga.begin() + std::ptrdiff_t(map_start),
              tga.begin() + std::ptrdiff_t(map_start + 16 * 3));
    // The filler is 0xFF so that a reader that looks for the pixels too early meets index 255,
    // which no cell can hold. The size rounds up to whole bytes: a 15-bit entry takes (15 + 7) / 8
    // = 2 bytes, 32 for the whole map.
    tga.insert(tga.begin() + std::ptrdiff_t(map_start), size_t(16 * ((entry_bits + 7) / 8)),
               uint8_t(0xFF));
    // Byte 7 of a TGA header is the colour map's entry size in bits, so it must agree with the
    // bytes just inserted.
    tga[7] = uint8_t(entry_bits);
    put("t.tga", tga);
    ASSERT_EQ(convert("t.tga"), 1) << entry_bits;
    const std::vector<uint8_t> map = read_host(map_file());
    ASSERT_EQ(map.size(), 12u + 4u) << entry_bits;
    EXPECT_EQ(map[12], 0x01) << entry_bits;
    EXPECT_EQ(map[14], 0x23) << entry_bits;
    EXPECT_EQ(map[15], 0x45) << entry_bits;
  }
}

TEST_F(TerrainTest, BadIndexLeavesNoFileAndKeepsTheOldMap) {
  std::vector<uint8_t> c = codes(256, 256);
  // 16 is the first value that does not fit a 4-bit cell. It sits in row 200, so a converter that
  // wrote rows as it read them would already have left a partial file.
  c[size_t(200) * 256 + 17] = 16;
  put("bad.tga", terrain_demo_indexed_tga(256, 256, c, kPalette));
  EXPECT_EQ(convert("bad.tga"), 0);
  EXPECT_FALSE(std::filesystem::exists(map_file()));

  put("good.tga", terrain_demo_indexed_tga(8, 8, codes(8, 8), kPalette));
  ASSERT_EQ(convert("good.tga"), 1);
  const std::vector<uint8_t> good = read_host(map_file());
  EXPECT_EQ(convert("bad.tga"), 0);
  EXPECT_EQ(read_host(map_file()), good);
  // Counting the folder's files catches a temporary or partial file left beside the good map,
  // which comparing the map's bytes would miss.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("data/composed textures"))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(TerrainTest, PicturesOfTheWrongKindAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  const std::vector<uint8_t> base = terrain_demo_indexed_tga(8, 8, codes(8, 8), kPalette);
  // Each case spoils one header byte of an otherwise valid 8 x 8 picture, so that the refusal can
  // be traced to that field.
  auto with = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> b = base;
    b[offset] = value;
    return b;
  };
  cases.push_back({"true colour", with(2, 2)});
  cases.push_back({"16 bits a pixel", with(16, 16)});
  cases.push_back({"width 0", with(12, 0)});
  cases.push_back({"height 0", with(14, 0)});
  // The file still has 64 pixel bytes, more than the 6 x 8 = 48 now needed, so it is the width
  // that must be refused, not a lack of data.
  cases.push_back({"width 6", with(12, 6)});
  std::vector<uint8_t> wide = base;
  wide[12] = 0x00;
  wide[13] = 0x04;  // 1024
  cases.push_back({"width 1024", wide});
  cases.push_back({"short", std::vector<uint8_t>(base.begin(), base.end() - 1)});
  cases.push_back({"header only", std::vector<uint8_t>(base.begin(), base.begin() + 10)});
  // An identification of 200 bytes would put the colour map and pixels beyond the end of this
  // small file.
  cases.push_back({"long identification", with(0, 200)});
  for (const Case& c : cases) {
    put("t.tga", c.bytes);
    EXPECT_EQ(convert("t.tga"), 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(map_file())) << c.what;
  }
  // A picture that does not exist is refused with 0 like a bad one, not treated as fatal.
  EXPECT_EQ(terrain_write_traction_map(terrain_traction_map_path(),
                                       "data\\tracks\\oval\\terrains\\none.tga"),
            0);
}

// --- Colour pictures ------------------------------------------------------------------------

std::vector<uint8_t> solid(int side, uint8_t b, uint8_t g, uint8_t r) {
  // Three bytes a pixel in blue, green, red order, as a 24-bit TGA stores them.
  std::vector<uint8_t> px(size_t(side) * size_t(side) * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = b, px[i + 1] = g, px[i + 2] = r;
  return px;
}

TEST_F(TerrainTest, ColourPictureBecomesA565MemoryTexture) {
  put("dry.tga", tga_write(32, 32, 24, solid(32, 0x10, 0x84, 0xF8)));
  // Naming the same picture on both sides with weight 1 loads it unblended.
  terrain_load_surface_texture("oval", "dry.tga", 1.0f, "dry.tga", "track.tex");
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].name, "track.tex");
  EXPECT_EQ(textures[0].size, 32u);
  // Red keeps 5 bits, green 6 and blue 5: 31, 33 and 2 here, packed as 0xFC22.
  EXPECT_EQ(textures[0].pixels[0], (0xF8 >> 3) << 11 | (0x84 >> 2) << 5 | (0x10 >> 3));
  EXPECT_EQ(textures[0].pixels[32 * 32 - 1], textures[0].pixels[0]);

  // Blending a quarter of the first with three quarters of the second.
  put("wet.tga", tga_write(32, 32, 24, solid(32, 0x90, 0x04, 0x08)));
  terrain_load_surface_texture("oval", "dry.tga", 0.25f, "wet.tga", "mix.tex");
  // The weight belongs to the first picture named. Each channel is blended at 8 bits and truncated
  // before packing: blue 108 + 4 = 112, green 3 + 33 = 36, red 6 + 62 = 68.
  const int b = int(0.75f * 0x90 + 0.25f * 0x10), g = int(0.75f * 0x04 + 0.25f * 0x84),
            r = int(0.75f * 0x08 + 0.25f * 0xF8);
  EXPECT_EQ(textures[1].pixels[5], (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

TEST_F(TerrainTest, ColourPicturesThatDoNotFitAreFatal) {
  put("deep.tga", tga_write(32, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 7)));
  EXPECT_FATAL(terrain_load_surface_texture("oval", "deep.tga", 1.0f, "deep.tga", "track.tex"),
               "Expected 24 bit TGA: data\\tracks\\oval\\terrains\\deep.tga");
  put("small.tga", tga_write(32, 32, 24, solid(32, 1, 2, 3)));
  put("big.tga", tga_write(64, 64, 24, solid(64, 1, 2, 3)));
  EXPECT_FATAL(terrain_load_surface_texture("oval", "small.tga", 0.5f, "big.tga", "track.tex"),
               "Blending track textures of different sizes.  (32x32, 64x64)\n"
               "data\\tracks\\oval\\terrains\\small.tga\ndata\\tracks\\oval\\terrains\\big.tga");
}

// --- The set-up of a track -----------------------------------------------------------------

class TerrainTrackTest : public TerrainTest {
 protected:
  // The demo oval's track store with this "traction information" section
  // (empty: without the section).
  void set_up_track(const std::string& traction) {
    if (traction.empty())
      remove_store_section("tracks/oval/track.str", "traction information");
    else
      write_store_sections("tracks/oval/track.str", traction);
    // The catalogues are rebuilt after the store file changes, so that the track is read with its
    // new section.
    tracklist_free();
    carlist_free();
    build_catalogues();
    for (const char* w : {"dry", "damp", "wet"}) {
      // Only red is set, 40 times the name's length: 120 for dry and wet, 160 for damp. Dry and
      // wet are therefore told apart by their traction codes.
      put(std::string(w) + ".tga",
          tga_write(32, 32, 24, solid(32, 0, 0, uint8_t(std::strlen(w) * 40))));
      std::vector<uint8_t> c(32 * 32, uint8_t(std::strlen(w)));  // codes 3, 4, 3
      // By name length wet would get the same code as dry, so it is given 5.
      if (std::string(w) == "wet") c.assign(32 * 32, 5);
      put(std::string(w) + "_tr.tga", terrain_demo_indexed_tga(32, 32, c, kPalette));
    }
    QS2_ResetEngineState();
    QS2_AllocNameTables();
    // The track model's textures: dirt at positions 0 and 2, grass at 1.
    QS2_RegisterTexture("data\\tracks\\oval\\textures\\dirt.tex", 0);
    QS2_RegisterTexture("data\\tracks\\oval\\textures\\grass.tex", 0);
    // The repeated name takes a position of its own, which lets the tests check that every use of
    // the default texture is replaced.
    QS2_RegisterTexture("data\\tracks\\oval\\textures\\dirt.tex", 0);
    TerrainNameTable* t = QS2_GetTerrainNameTable();
    // One terrain is already present, so a newly registered traction map must land at index 1.
    std::snprintf(t->names[0], kQS2NameSize, "%s", "data\\tracks\\oval\\terrains\\dirt.tex");
    t->count = 1;
  }
  int oval() { return tracklist_get_track_index("oval"); }
};

TEST_F(TerrainTrackTest, WetnessChoosesThePictureAndTheTractionMap) {
  set_up_track(terrain_demo_oval_traction_keys());
  terrain_prepare_track("oval", oval(), 0.5f);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].name, "track.tex");
  EXPECT_EQ(textures[0].pixels[0], (160 >> 3) << 11);  // "damp": 4 x 40
  const TextureNameTable* names = QS2_GetTextureNameTable();
  EXPECT_STREQ(names->names[0], "track.tex");
  EXPECT_STREQ(names->names[1], "data\\tracks\\oval\\textures\\grass.tex");
  const TerrainNameTable* terrains = QS2_GetTerrainNameTable();
  ASSERT_EQ(terrains->count, 2);
  EXPECT_STREQ(terrains->names[1], "data\\composed textures\\comp_track_tr.tra");
  // Both dirt positions are tied to the new terrain 1, and grass at position 1 gets no call.
  EXPECT_EQ(mapped, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}}));
  const std::vector<uint8_t> map = read_host(map_file());
  ASSERT_EQ(map.size(), 12u + 512u);
  EXPECT_EQ(map[12], 0x44);
}

TEST_F(TerrainTrackTest, DryAndWetEnds) {
  set_up_track(terrain_demo_oval_traction_keys());
  terrain_prepare_track("oval", oval(), 1.0f);
  EXPECT_EQ(read_host(map_file())[12], 0x55);
  EXPECT_EQ(textures.back().pixels[0], (120 >> 3) << 11);  // "wet": 3 x 40
  // The first preparation renamed the dirt texture and added a terrain, so the track is set up
  // afresh before the dry end.
  set_up_track(terrain_demo_oval_traction_keys());
  terrain_prepare_track("oval", oval(), -1.0f);
  EXPECT_EQ(read_host(map_file())[12], 0x33);
}

TEST_F(TerrainTrackTest, MissingKeysLeaveTheTrackAsLoaded) {
  const std::string kCases[] = {
      "",
      "\r\n[traction information]\r\n\r\ndefault texture = \"tarmac\"\r\n"
      "track texture list = {\"dry.tga\"}\r\n",
      "\r\n[traction information]\r\n\r\ndefault texture = \"DIRT\"\r\n",
  };
  for (const std::string& traction : kCases) {
    set_up_track(traction);
    terrain_prepare_track("oval", oval(), 0.0f);
    EXPECT_TRUE(textures.empty()) << traction;
    EXPECT_STREQ(QS2_GetTextureNameTable()->names[0], "data\\tracks\\oval\\textures\\dirt.tex");
    EXPECT_EQ(QS2_GetTerrainNameTable()->count, 1);
  }
  // The picture without a terrain list: the texture only.
  set_up_track(
      "\r\n[traction information]\r\n\r\ndefault texture = \"Dirt\"\r\ntrack texture list = "
      "{\"dry.tga\",\"wet.tga\"}\r\n");
  // With two pictures 0.2 rounds to index 0, the dry one. "Dirt" still finds dirt.tex, so the
  // match ignores case.
  terrain_prepare_track("oval", oval(), 0.2f);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_STREQ(QS2_GetTextureNameTable()->names[0], "track.tex");
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 1);
  EXPECT_TRUE(mapped.empty());
}

TEST_F(TerrainTrackTest, BadTractionPictureLeavesTheTerrainUnregistered) {
  set_up_track(terrain_demo_oval_traction_keys());
  std::vector<uint8_t> c(32 * 32, 2);
  c[40] = 200;
  // This must follow set_up_track, which writes a valid picture under the same name.
  put("dry_tr.tga", terrain_demo_indexed_tga(32, 32, c, kPalette));
  terrain_prepare_track("oval", oval(), 0.0f);
  // The colour picture is loaded all the same; a refused traction picture costs only the terrain
  // and its mapping.
  EXPECT_EQ(textures.size(), 1u);
  EXPECT_EQ(QS2_GetTerrainNameTable()->count, 1);
  EXPECT_TRUE(mapped.empty());
  EXPECT_FALSE(std::filesystem::exists(map_file()));
}

TEST(TerrainDemo, OvalPicturesAreWhatTheTrackNames) {
  const std::vector<TerrainDemoPicture> pictures = terrain_demo_oval_pictures();
  ASSERT_EQ(pictures.size(), 6u);
  for (const TerrainDemoPicture& p : pictures) {
    // The quotes are part of the search, so a name must match a whole list entry and not the tail
    // of a longer one.
    EXPECT_NE(terrain_demo_oval_traction_keys().find("\"" + p.name + "\""), std::string::npos)
        << p.name;
    // 18 header bytes and at least one byte for each of 256 x 256 pixels; the colour map or wider
    // pixels take it above that.
    EXPECT_GT(p.bytes.size(), 18u + 256u * 256u) << p.name;
  }
}

}  // namespace

namespace {

// Side of the last texture handed over, set to 0 before each wetness so that a missing call shows.
uint32_t demo_texture_size = 0;
void demo_texture(const char*, void* pixels, uint32_t size) {
  demo_texture_size = size;
  std::free(pixels);
}

// The demo data: the oval's surface follows its wetness, and every demo car
// has its damage tolerances and tyre limits.
TEST(TerrainDemoData, OvalSurfaceByWetnessAndCarDamageSections) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  ASSERT_EQ(std::system(("\"" MKDEMO_PATH "\" \"" + demo + "\" >/dev/null").c_str()), 0);
  // The game's paths are relative to its folder, so the demo must be the working directory before
  // anything is loaded.
  ScopedChdir in_demo(demo);
  // The game's start-up makes the folder the maps are written to.
  std::filesystem::create_directories(demo + "/data/composed textures");
  Store* saved = main_store;
  main_store = store_create();
  fpi_init();
  tracklist_init();
  carlist_init();
  QS2_ResetEngineState();
  QS2_AllocNameTables();
  QS2_RegisterTexture("data\\tracks\\oval\\textures\\dirt.tex", 0);
  // The local table stays alive through every call below. No mapping is recorded, as this test
  // reads the terrain table instead.
  const TerrainNeighbours hooks = {demo_texture, nullptr};
  terrain_set_neighbours(&hooks);

  const int oval = tracklist_get_track_index("oval");
  for (float wetness : {0.0f, 0.5f, 1.0f}) {
    // Undoes the previous round: preparation replaces the dirt name, and without it the default
    // texture would not be found again.
    QS2_GetTerrainNameTable()->count = 0;
    std::snprintf(QS2_GetTextureNameTable()->names[0], kQS2NameSize, "%s",
                  "data\\tracks\\oval\\textures\\dirt.tex");
    demo_texture_size = 0;
    terrain_prepare_track("oval", oval, wetness);
    EXPECT_EQ(demo_texture_size, 256u) << wetness;
    ASSERT_EQ(QS2_GetTerrainNameTable()->count, 1) << wetness;
    // Loading the map through the engine proves that the written file is one the engine itself can
    // read.
    TerrainMap* map = QS2_LoadTerrainMap(QS2_GetTerrainNameTable()->names[0]);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 256);
    int water = 0;
    for (int i = 0; i < map->byte_size; ++i) {
      // Each byte holds two cells, so both halves are tested and one byte can add 2 to the count.
      water += (map->cells[i] >> 4) == kTerrainDemoWater;
      water += (map->cells[i] & 0xF) == kTerrainDemoWater;
    }
    QS2_FreeTerrainMap(map);
    // Dry dirt has no standing water; the wetter, the more.
    if (wetness == 0.0f) {
      EXPECT_EQ(water, 0);
    } else {
      EXPECT_GT(water, 0) << wetness;
    }
  }

  for (int i = 0; i < carlist_count; ++i) {
    Store* car = carlist_stores[size_t(i)];
    store_push_section(car, "damage");
    int count = 0;
    // No destination is passed, as only the number of values matters.
    store_get_float_array(car, "damage tol", &count, nullptr);
    EXPECT_EQ(count, 2) << carlist_names[size_t(i)];
    // The section is left before the next is pushed, so that "tyres" is looked up beside "damage"
    // and not inside it.
    store_pop_section(car);
    store_push_section(car, "tyres");
    store_get_int_array(car, "tyre wear maximum", &count, nullptr);
    EXPECT_EQ(count, 5) << carlist_names[size_t(i)];
    store_pop_section(car);
  }

  terrain_test_reset();
  QS2_ResetEngineState();
  carlist_free();
  tracklist_free();
  fpi_shutdown();
  // The store made here is freed while main_store still points to it; then the saved one returns
  // for later tests.
  store_free(main_store);
  main_store = saved;
}

}  // namespace
