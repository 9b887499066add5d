// The composed paint of a car slot, in memory: base picture, logos, number,
// grime, the 16-bit conversion and the alpha picture, read from small
// generated skins, cars, sponsors and fonts; the picture turns; the list of
// composed files.
#include "presentation/skin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/carfonts.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "core/tga_writer.h"
#include "presentation/newrender.h"
#include "race/car.h"
#include "tests/support/case_names.h"
#include "tests/support/catalogue_fixture.h"

namespace {

// One record for each add_memory_texture call. The pixel bytes and the name are copied, so a test
// can still look at them after the composer's buffer has been freed.
struct Added {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t size;
  bool alpha, halve;
};
// Filled in call order: each successful compose adds two entries, the body picture and then the
// alpha picture. After three composes the bodies are therefore at 0, 2 and 4 and the alphas at 1,
// 3 and 5.
std::vector<Added> added;

// Stands in for the texture store. It takes ownership of pixels and releases them with std::free,
// so the composer has to pass a malloc'd buffer. The byte count is worked out from a square
// picture with 4 bytes a pixel with alpha and 2 without: a body of size 256 gives 131072 bytes.
void capture(const char* name, void* pixels, uint32_t size, bool alpha, bool halve) {
  const size_t bytes = size_t(size) * size * (alpha ? 4 : 2);
  const auto* p = static_cast<const uint8_t*>(pixels);
  added.push_back({name, std::vector<uint8_t>(p, p + bytes), size, alpha, halve});
  std::free(pixels);
}
int replaying = 0;
int replay_flag() { return replaying; }

// Builds a square TGA of one colour. The pixel bytes go in file order, blue, green, red and then
// alpha, and their number must match bits / 8. The string is built from iterators, so zero bytes
// inside the picture don't cut it short.
std::string solid(int side, int bits, std::initializer_list<uint8_t> pixel) {
  std::vector<uint8_t> px;
  for (int i = 0; i < side * side; ++i) px.insert(px.end(), pixel);
  const std::vector<uint8_t> file = tga_write(side, side, bits, px);
  return std::string(file.begin(), file.end());
}

// Base (blue, green, red) = (40, 80, 200); logo 0 white at alpha 128, logo 1
// black opaque; grime clear except an opaque brown top-left 8 x 8; the
// font's digits are full squares.
class SkinTest : public CatalogueTest {
 protected:
  // The globals have to be put back here because a test may change them halfway through:
  // car_player and replaying together decide whether a big base is halved, and paint() reads the
  // first entry of added.
  void SetUp() override {
    added.clear();
    replaying = 0;
    car_player = 0;
    SkinNeighbours n{};
    n.add_memory_texture = capture;
    n.replay_playing = replay_flag;
    skin_set_neighbours(&n);
  }
  void TearDown() override {
    skin_test_reset();
    newrender_test_reset();
    car_player = 0;
  }
  // The car store's "logos" and "numbers" sections (after the root lines).
  void make(const std::string& car_sections, int base_side = 256,
            const std::string& skin_extra = "") {
    // Writes a complete small game folder and only then loads the four lists, since they are read
    // from these files. A test that rewrites a car or skin afterwards must free and load the lists
    // again. skin_extra lands before the first section header, so it adds root lines to the skin.
    add_car("stock", "Pro Stock", "Stock", car_sections);
    write("skins/red/skin.str", "car = stock\r\nnumber font = block\r\n" + skin_extra +
                                    "\r\n[display names]\r\n\r\nenglish = Red\r\n");
    // The side picks the file name as well as the size: 512 goes to 512texture, and any other side
    // is stored as 256texture.
    write("skins/red/textures/" + std::string(base_side == 512 ? "512texture" : "256texture") +
              ".tga",
          solid(base_side, 24, {40, 80, 200}));
    write("sponsors/acme/logo0.tga", solid(32, 32, {255, 255, 255, 128}));
    write("sponsors/acme/logo1.tga", solid(32, 32, {0, 0, 0, 255}));
    std::vector<uint8_t> grime(256 * 256 * 4, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Row-major with 4 bytes a pixel: pixel (3, 3) starts at (3 * 256 + 3) * 4 = 3084. The
        // bytes are blue 20, green 60, red 100, alpha 255; outside the corner all four stay 0, so
        // the alpha there is clear.
        uint8_t* p = &grime[size_t(y * 256 + x) * 4];
        p[0] = 20, p[1] = 60, p[2] = 100, p[3] = 255;
      }
    const std::vector<uint8_t> g = tga_write(256, 256, 32, grime);
    write("cars/stock/misc/grime.tga", std::string(g.begin(), g.end()));
    // The default's side of 64 and alpha of 99 differ from those of the other pictures, so a test
    // can tell from them which alpha picture was used.
    write("qsii/alpha_default.tga", solid(64, 32, {9, 9, 9, 99}));
    write("car fonts/block/font.tga", solid(256, 32, {255, 255, 255, 255}));
    carlist_init();
    skinlist_init();
    sponsor_dirs_scan();
    carfonts_init();
  }
  // The composed paint's pixel as (red 5, green 6, blue 5) bits.
  struct P {
    int r, g, b;
  };
  // Reads from the first captured picture, so a test that composes again must clear added first.
  // Each 16-bit word is put together low byte first, then split: red in the top 5 bits, green in
  // the middle 6, blue in the low 5. A plain base red of 200 becomes 199 under the grime and reads
  // back as 199 >> 3 = 24.
  static P paint(int x, int y) {
    const Added& a = added.at(0);
    const uint16_t w = uint16_t(a.bytes[size_t(y * int(a.size) + x) * 2] |
                                a.bytes[size_t(y * int(a.size) + x) * 2 + 1] << 8);
    return {w >> 11, (w >> 5) & 63, w & 31};
  }
};

// Blending into a plain base pixel (40, 80, 200): (b x (255 - a) + o x a) / 256,
// then the base x 255 / 256 of the clear grime.
int blended(int base, int over, int a) { return (base * (255 - a) + over * a) / 256; }
// The integer division makes even clear grime take 1 off any value from 1 to 255: 200 * 255 / 256
// = 199. The expected values must go through this step or they may land in the wrong 5- or 6-bit
// bucket.
int grimed(int v) { return v * 255 / 256; }

// The logo is 16 x 4 at (250, 100), so it would reach x 265 but is cut at the picture's last
// column, 255. Its rows are 100 to 103. The probes sit on its borders: (255, 101) is inside, (249,
// 101) is one column to the left and (255, 104) is one row below.
TEST_F(SkinTest, ComposesLogoClippedAtTheEdgeGrimeAndAlphaIntoMemoryTextures) {
  make("\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 0\r\nsize 0 = {16,4}\r\npos 0 = {250,100}\r\n");
  skin_compose_textures("red", 0, -1, "acme");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].name, "car0.tex");
  EXPECT_EQ(added[0].size, 256u);
  EXPECT_FALSE(added[0].alpha);
  EXPECT_FALSE(added[0].halve);
  // The pinned arithmetic: red 200 under white at 128 is 226, then 225
  // under the clear grime.
  const int red = grimed(blended(200, 255, 128)), green = grimed(blended(80, 255, 128)),
            blue = grimed(blended(40, 255, 128));
  EXPECT_EQ(blended(200, 255, 128), 226);
  EXPECT_EQ(red, 225);
  const P logo = paint(255, 101);
  EXPECT_EQ(logo.r, red >> 3);
  EXPECT_EQ(logo.g, green >> 2);
  EXPECT_EQ(logo.b, blue >> 3);
  // Beside the logo and below it: the base under the clear grime.
  const P plain = paint(249, 101);
  EXPECT_EQ(plain.r, grimed(200) >> 3);
  EXPECT_EQ(plain.g, grimed(80) >> 2);
  EXPECT_EQ(paint(255, 104).r, grimed(200) >> 3);
  // The opaque grime corner: (grime x 255 + base x 0) / 256.
  EXPECT_EQ(paint(3, 3).r, (100 * 255 / 256) >> 3);
  // Opaque grime replaces the base but loses 1 to the division by 256: red 100 gives 99 and reads
  // 12, green 60 gives 59 and reads 14.
  EXPECT_EQ(paint(3, 3).g, (60 * 255 / 256) >> 2);
  // The alpha picture falls back to the default, kept whole with alpha.
  EXPECT_EQ(added[1].name, "caralpha0.tex");
  EXPECT_TRUE(added[1].alpha);
  EXPECT_EQ(added[1].size, 64u);
  // Byte 3 is the alpha of the first pixel; 99 shows that the default picture came through with
  // its alpha channel unchanged.
  EXPECT_EQ(added[1].bytes[3], 99);
  const char *body = nullptr, *alpha = nullptr;
  ASSERT_TRUE(skin_textures(0, &body, &alpha));
  EXPECT_STREQ(body, "car0.tex");
  EXPECT_STREQ(alpha, "caralpha0.tex");
  // Slot 1 was never composed, so it has no names to give even though slot 0 does.
  EXPECT_FALSE(skin_textures(1, &body, &alpha));
}

const char kNumbers[] = "\r\n[numbers]\r\n\r\nnum = 1\r\nheight 0 = 8\r\npos 0 = {10,20}\r\n";

// The digit starts at (10, 20) and is 8 high, so it covers rows 20 to 27: (18, 24) is on it and
// (18, 30) is below it. A car number of -1 means no number, and the same pixel then shows the
// plain base.
TEST_F(SkinTest, NumberIsDrawnOnlyWhenTheCarHasOne) {
  make(kNumbers);
  skin_compose_textures("red", 0, 7, nullptr);
  // The white digits over the base, inside the 16 x 8 placement only.
  EXPECT_EQ(paint(18, 24).r, grimed(blended(200, 255, 255)) >> 3);
  EXPECT_EQ(paint(18, 30).r, grimed(200) >> 3);
  added.clear();
  skin_compose_textures("red", 0, -1, nullptr);
  EXPECT_EQ(paint(18, 24).r, grimed(200) >> 3);
}

// Slot 3 is the player's, so of the three composes only the second, outside a replay, asks for
// full detail. Halving is just a flag handed on with the texture: the captured picture itself is
// still 512 wide.
TEST_F(SkinTest, BigBaseIsHalvedExceptForThePlayersOwnCarOutsideReplays) {
  make("", 512);
  car_player = 3;
  skin_compose_textures("red", 0, -1, nullptr);
  skin_compose_textures("red", 3, -1, nullptr);
  replaying = 1;
  skin_compose_textures("red", 3, -1, nullptr);
  ASSERT_EQ(added.size(), 6u);
  EXPECT_EQ(added[0].size, 512u);
  EXPECT_TRUE(added[0].halve);
  EXPECT_EQ(added[2].name, "car3.tex");
  EXPECT_FALSE(added[2].halve);
  EXPECT_TRUE(added[4].halve);
}

// Placements are written for a 256 base. On 512, position (10, 20) with height 8 becomes (20, 40)
// with height 16, so the rows are 40 to 55: (36, 48) is on the digit and (36, 60) is below it.
TEST_F(SkinTest, PlacementsOnABigBaseAreDoubled) {
  make(kNumbers, 512);
  skin_compose_textures("red", 1, 7, nullptr);
  EXPECT_EQ(paint(36, 48).r, grimed(blended(200, 255, 255)) >> 3);
  EXPECT_EQ(paint(36, 60).r, grimed(200) >> 3);
}

// The car names the alpha picture and the skin's own textures folder supplies it. make() has
// already loaded the lists, so the rewritten car is seen only after they are freed and loaded
// again. Side 32 and alpha 4 rule out the default, which has 64 and 99.
TEST_F(SkinTest, SkinsOwnAlphaPictureIsUsedWhenItExists) {
  make("");
  add_car("stock", "Pro Stock", "Stock", "alpha texture name = glass\r\n");
  write("skins/red/textures/glass.tga", solid(32, 32, {1, 2, 3, 4}));
  carlist_free();
  skinlist_free();
  carlist_init();
  skinlist_init();
  skin_compose_textures("red", 0, -1, nullptr);
  EXPECT_EQ(added.at(1).size, 32u);
  EXPECT_EQ(added[1].bytes[3], 4);
}

struct BadCase {
  const char* name;
  const char* car;     // the car store's sections
  const char* remove;  // a file taken away (game path below data/), or ""
  const char* message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SkinFaultTest : public SkinTest, public ::testing::WithParamInterface<BadCase> {};

// The file is removed after make() has written everything and loaded the lists, so the failure
// comes from composing and not from setup. Passing both a number and a sponsor lets one call reach
// the logo and the number sections.
TEST_P(SkinFaultTest, IsFatalWithItsMessage) {
  make(GetParam().car);
  if (*GetParam().remove)
    std::filesystem::remove(dir.file(std::string("data/") + GetParam().remove));
  EXPECT_FATAL(skin_compose_textures("red", 0, 5, "acme"), GetParam().message);
}

const char kLogo[] = "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\n";
// Each row gives just enough lines to get past the checks before the one it is about: the position
// rows, for instance, carry a valid size because the size is checked first. The width of 257 is
// one more than the 256 base.
const BadCase kBad[] = {
    {"logo_index", "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 2\r\n", "",
     "Expected logo 0 or 1: car stock logo 0"},
    {"logo_size_missing", kLogo, "", "car stock logo size 0 is missing or invalid"},
    {"logo_size_one_value", "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\nsize 0 = {8}\r\n", "",
     "car stock logo size 0 is missing or invalid"},
    {"logo_size_beyond_base", "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\nsize 0 = {257,4}\r\n",
     "", "car stock logo size 0 is missing or invalid"},
    {"logo_size_negative", "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\nsize 0 = {-4,4}\r\n", "",
     "car stock logo size 0 is missing or invalid"},
    {"logo_position_missing", "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\nsize 0 = {8,8}\r\n", "",
     "car stock logo position 0 is missing"},
    {"logo_position_invalid",
     "\r\n[logos]\r\n\r\nnum = 1\r\nlogo 0 = 1\r\nsize 0 = {8,8}\r\npos 0 = {1,2,3}\r\n", "",
     "car stock logo position 0 is invalid"},
    {"number_position_missing", "\r\n[numbers]\r\n\r\nnum = 1\r\n", "",
     "car stock number position 0 is missing"},
    {"number_height", "\r\n[numbers]\r\n\r\nnum = 1\r\nheight 0 = 100000\r\npos 0 = {0,0}\r\n", "",
     "car stock number height 0 is invalid"},
    {"no_base", "", "skins/red/textures/256texture.tga",
     "Couldn't open texture file for skin red!  (tried 512texture and 256texture)"},
};
INSTANTIATE_TEST_SUITE_P(Pictures, SkinFaultTest, ::testing::ValuesIn(kBad), case_name);

// The base is put back to 24 bits before the second check, otherwise its own error would come
// first and hide the alpha picture's.
TEST_F(SkinTest, PicturesOfTheWrongKindAreFatal) {
  make("");
  write("skins/red/textures/256texture.tga", solid(64, 32, {1, 2, 3, 4}));
  EXPECT_FATAL(skin_compose_textures("red", 0, -1, nullptr),
               "Expected 24-bit TGA: data\\skins\\red\\textures\\256texture.tga");
  write("skins/red/textures/256texture.tga", solid(64, 24, {1, 2, 3}));
  write("qsii/alpha_default.tga", solid(64, 24, {1, 2, 3}));
  EXPECT_FATAL(skin_compose_textures("red", 0, -1, nullptr),
               "Expected 32 bit TGA: data\\qsii\\alpha_default.tga");
  // A grime picture of another size: its header is refused before use.
  write("cars/stock/misc/grime.tga", solid(128, 32, {1, 2, 3, 4}));
  // Only part of the message is checked, hence the try block. The default alpha picture is still
  // the wrong kind here, so an error naming grime.tga also shows that the grime is read before the
  // alpha picture.
  try {
    LeaksOfFatalPathIgnored ignored;
    skin_compose_textures("red", 0, -1, nullptr);
    ADD_FAILURE() << "a grime picture of 128 x 128 was taken";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("grime.tga"), std::string::npos) << e.what();
  }
}

// A 4 x 2 picture whose pixel n holds n in its first byte.
std::vector<uint8_t> numbered(int w, int h) {
  std::vector<uint8_t> p(size_t(w * h) * 4, 0);
  for (int n = 0; n < w * h; ++n) p[size_t(n) * 4] = uint8_t(n);
  return p;
}
std::vector<int> firsts(const std::vector<uint8_t>& p) {
  std::vector<int> out;
  for (size_t i = 0; i < p.size(); i += 4) out.push_back(p[i]);
  return out;
}

// A quarter or three-quarter turn swaps the sides, so a 4 x 2 source comes back 2 wide and 4 high.
// With 3, the first row is the last source column read from the top down: 3, 7. Values outside 0
// to 3 are fatal.
TEST(SkinRotateTest, QuarterHalfAndThreeQuarterTurns) {
  // Source rows: 0 1 2 3 / 4 5 6 7.
  EXPECT_EQ(firsts(skin_rotate_image(numbered(4, 2), 4, 2, 0)),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // 2 wide: the first row is the first column read from the bottom up.
  EXPECT_EQ(firsts(skin_rotate_image(numbered(4, 2), 4, 2, 1)),
            (std::vector<int>{4, 0, 5, 1, 6, 2, 7, 3}));
  EXPECT_EQ(firsts(skin_rotate_image(numbered(4, 2), 4, 2, 2)),
            (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(firsts(skin_rotate_image(numbered(4, 2), 4, 2, 3)),
            (std::vector<int>{3, 7, 2, 6, 1, 5, 0, 4}));
  EXPECT_FATAL(skin_rotate_image(numbered(4, 2), 4, 2, 4), "invalid rotation value 4");
}

// A matching start of the path isn't enough: a path that climbs out with ".." and the bare folder
// name are refused too. This matters because freeing the list deletes the files on it from disk.
TEST_F(SkinTest, OnlyFilesInTheComposedFolderAreListedAndDeleted) {
  write("composed textures/old.tex", "x");
  write("kept.tex", "y");
  EXPECT_EQ(skin_add_composed("data\\kept.tex"), 0);
  EXPECT_EQ(skin_add_composed("data\\composed textures\\..\\kept.tex"), 0);
  EXPECT_EQ(skin_add_composed("data\\composed textures\\"), 0);
  EXPECT_EQ(skin_add_composed("data\\composed textures\\old.tex"), 1);
  skin_free_composed();
  EXPECT_EQ(skin_composed_count(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("data/composed textures/old.tex")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("data/kept.tex")));
}

}  // namespace
