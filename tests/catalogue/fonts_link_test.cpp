// Car-number pictures, sponsor folders and the game-link table.
#include <string>
#include <vector>

#include "catalogue/carfonts.h"
#include "catalogue/gamelink.h"
#include "catalogue/sponsor_dirs.h"
#include "catalogue/tracklist.h"
#include "core/game_rand.h"
#include "core/tga_writer.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/catalogue_fixture.h"

namespace {

// Side of the square font picture in pixels. It holds four 64-pixel cells across, which is why
// digits are placed by / 4 and % 4 below.
constexpr int kFont = 256;

// Both bounds are inclusive, so {1, 30, 30} has one visible column and {0, 10, 49} has forty.
struct Glyph {
  int digit, left, right;  // visible columns of the cell; left > right: none
};

// A font whose digit d has the blue byte 10 d + 1 in every pixel of its cell
// and alpha 255 in the visible columns only.
std::vector<uint8_t> make_font(const std::vector<Glyph>& glyphs) {
  // Everything starts at zero, so the cells of digits that are not listed stay fully transparent.
  std::vector<uint8_t> pixels(static_cast<size_t>(kFont) * kFont * 4, 0);
  for (const Glyph& g : glyphs)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Digit 5 lies in cell row 1, cell column 1, so its first pixel is at (64, 64), byte (64 *
        // 256 + 64) * 4 = 65792.
        uint8_t* p =
            &pixels[(static_cast<size_t>((g.digit / 4) * 64 + y) * kFont + (g.digit % 4) * 64 + x) *
                    4];
        // The blue byte is set in the hidden columns too, so a column that should have been
        // trimmed shows up in the tests. The + 1 keeps digit 0 apart from the empty background.
        p[0] = static_cast<uint8_t>(10 * g.digit + 1);
        p[3] = x >= g.left && x <= g.right ? 255 : 0;
      }
  return pixels;
}

class FontTest : public CatalogueTest {
 protected:
  void SetUp() override {
    const auto bytes = tga_write(kFont, kFont, 32,
                                 make_font({{0, 10, 49}, {5, 20, 59}, {7, 64, -1}, {1, 30, 30}}));
    write("car fonts/plain/font.tga", std::string(bytes.begin(), bytes.end()));
  }
  // Reads the first byte of the four-byte pixel, which holds blue. The default row is halfway down
  // the 64-row picture.
  static int blue_at(const std::vector<uint8_t>& image, int column, int row = 32) {
    return image[(static_cast<size_t>(row) * kNumberImageWidth + column) * 4];
  }
};

TEST_F(FontTest, FontFoldersSkipCvsAndRefusePlainFiles) {
  mkdir("car fonts/CVS");
  carfonts_init();
  ASSERT_EQ(carfonts_count, 1);
  EXPECT_EQ(carfonts_names[0], "plain");
  carfonts_free();
  write("car fonts/readme", "x");
  EXPECT_FATAL(carfonts_init(), "file readme in car fonts directory is not a directory");
}

// For 5 the digits are 0 and 5, each 39 from first to last visible column. The pair starts at 64 -
// 78 / 2 = 25, the second glyph one column after the first ends, at 25 + 40 = 65, and it ends at
// 104. For 51 the halving rounds down: 64 - 39 / 2 = 45.
TEST_F(FontTest, NumbersAreTwoTrimmedGlyphsCentredOnColumn64) {
  struct Case {
    int number;
    int first_digit, second_digit;
    int first_column, split_column,
        last_column;  // first glyph from first_column, second from split
  } cases[] = {
      {5, 0, 5, 25, 65, 104},  // W = 39 + 39 = 78
      {0, 0, 0, 25, 65, 104},
      {51, 5, 1, 45, 85, 85},  // W = 39 + 0
      {77, 7, 7, 1, 65, 127},  // empty cells are 64 columns; the last is cut at 127
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = carfonts_make_number_image("plain", c.number);
    ASSERT_EQ(image.size(), 128u * 64u * 4u);
    // A glyph starting at column 0 has no column to its left; column -1 would read the end of the
    // row above.
    if (c.first_column > 0) {
      EXPECT_EQ(blue_at(image, c.first_column - 1), 0) << c.number;
    }
    EXPECT_EQ(blue_at(image, c.first_column), 10 * c.first_digit + 1) << c.number;
    EXPECT_EQ(blue_at(image, c.split_column - 1), 10 * c.first_digit + 1) << c.number;
    EXPECT_EQ(blue_at(image, c.split_column), 10 * c.second_digit + 1) << c.number;
    // Looks at the bottom row, so a glyph copied short of its full height fails here.
    EXPECT_EQ(blue_at(image, c.last_column, 63), 10 * c.second_digit + 1) << c.number;
    if (c.last_column < 127) {
      EXPECT_EQ(blue_at(image, c.last_column + 1), 0) << c.number;
    }
  }
  EXPECT_FATAL(carfonts_make_number_image("plain", 100),
               "number must not be larger than 99 (found 100)");
  EXPECT_FATAL(carfonts_make_number_image("plain", -1), "number must not be negative (found -1)");
}

TEST_F(CatalogueTest, SponsorFoldersSkipCvsAndFiles) {
  mkdir("sponsors/Acme Oil");
  mkdir("sponsors/cVs");
  mkdir("sponsors/Bolt");
  write("sponsors/readme.txt", "x");
  // Before the scan the list is empty, and picking from it gives null instead of dividing by a
  // size of zero.
  EXPECT_EQ(sponsor_dirs_pick_random(), nullptr);
  sponsor_dirs_scan();
  ASSERT_EQ(sponsor_dirs.size(), 2u);
  EXPECT_EQ(sponsor_dirs_contains("acme oil"), 1);
  EXPECT_EQ(sponsor_dirs_contains("cvs"), 0);
  // Seeding twice with the same value makes the test and sponsor_dirs_pick_random draw the same
  // number. This pins the pick to one draw, taken modulo the number of folders.
  game_srand(1);
  const int expected = game_rand() % 2;
  game_srand(1);
  EXPECT_EQ(sponsor_dirs_pick_random(), sponsor_dirs[expected]);
}

// The id is the "game" value less one, and a track without that line gets 2. The flag is set for
// ids 0 and 1 only. A value of 3 is refused with the number as written in the file, and only when
// the id is asked for, not by tracklist_init.
TEST_F(CatalogueTest, GameIdsAndTheLinkedTrackFlag) {
  struct Case {
    const char* folder;
    const char* game_line;
    int id;
  } cases[] = {{"own", "", 2}, {"first", "game = 1\r\n", 0}, {"second", "game = 2\r\n", 1}};
  for (const Case& c : cases) add_track(c.folder, c.folder, true, true, c.game_line);
  add_track("bad", "bad", true, true, "game = 3\r\n");
  tracklist_init();
  for (const Case& c : cases) {
    store_set_section(main_store, "");
    store_set_string(main_store, "track data source", c.folder);
    EXPECT_EQ(update_linked_track_flag(), c.id) << c.folder;
    EXPECT_EQ(linked_track_flag, c.id != 2 ? 1 : 0) << c.folder;
  }
  EXPECT_FATAL(gamelink_get_track_game_id(tracklist_find_track("bad")),
               "Track bad has an invalid game ID. (3)");
  // Four tracks were added, so the count is the first index past the end.
  EXPECT_FATAL(gamelink_get_track_game_id(tracklist_count),
               "Tried to get game ID for an invalid track. (4)");
  EXPECT_FATAL(gamelink_get_track_game_id(-1), "Tried to get game ID for an invalid track. (-1)");
  store_set_string(main_store, "track data source", "gone");
  EXPECT_FATAL(update_linked_track_flag(), "Track 'gone' does not exist");
  // This query takes a folder name and answers 0 for an unknown track, where the id lookup is
  // fatal.
  EXPECT_EQ(gamelink_track_has_terrain_file("own"), 1);
  EXPECT_EQ(gamelink_track_has_terrain_file("gone"), 0);
  gamelink_disable();
}

}  // namespace
