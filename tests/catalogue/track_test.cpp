// The track catalogue: order, the chosen track, the preview filter, the
// checksum normalisation and the length text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/tracklist.h"
#include "core/crc32.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/catalogue_fixture.h"

namespace {

using TrackTest = CatalogueTest;

// The store works on a current section, so the top one is selected before each access; code that
// ran earlier may have left another one selected. The result is copied into a string and so does
// not depend on later changes to the store.
std::string chosen_track() {
  store_set_section(main_store, "");
  return store_get_string(main_store, "track data source", "(none)");
}

void set_chosen_track(const char* name) {
  store_set_section(main_store, "");
  store_set_string(main_store, "track data source", name);
}

// The display names run against the folder order, so sorting by folder would fail. "Xray" and
// "yank" have terrain and come first; "Zed" has none and goes last.
TEST_F(TrackTest, TracksWithTerrainComeFirstThenByDisplayName) {
  add_track("a", "Zed", false, true);
  add_track("b", "yank", true, true);
  add_track("c", "Xray", true, true);
  mkdir("tracks/nofile");  // no track.str: not a track
  mkdir("tracks/Cvs");
  write("tracks/loose.txt", "x");  // plain files are ignored
  tracklist_init();
  ASSERT_EQ(tracklist_count, 3);
  EXPECT_EQ(tracklist_names[0], "c");
  EXPECT_EQ(tracklist_names[1], "b");
  EXPECT_EQ(tracklist_names[2], "a");
  EXPECT_EQ(chosen_track(), "c");  // no stored choice: the first
}

// The list is m1, m2, z1, z2, and only the first two have terrain. From z1 the search passes z2,
// wraps round and stops at m1. An unknown name also ends at m1, while m2 is kept because it
// already has terrain.
TEST_F(TrackTest, ChosenTrackMovesOnCyclicallyToOneWithTerrain) {
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {{"m2", "m2"}, {"z1", "m1"}, {"Z2", "m1"}, {"unknown", "m1"}};
  for (const Case& c : cases) {
    add_track("m1", "m1", true, true);
    add_track("m2", "m2", true, true);
    add_track("z1", "z1", false, true);
    add_track("z2", "z2", false, true);
    set_chosen_track(c.stored);
    tracklist_init();
    EXPECT_EQ(chosen_track(), c.expected) << c.stored;
    // Each case needs a fresh list; the stored choice is set before tracklist_init, which reads it
    // and may replace it.
    tracklist_free();
  }
}

// With all three tracks the order would be a, c, b, and moving on from b would wrap to a. Since a
// is dropped for its missing preview, the choice has to end at c, or the store would name a track
// that is not in the list.
TEST_F(TrackTest, TheChoiceNeverNamesATrackWithoutAPreview) {
  add_track("a", "a", true, false);  // sorts first but has no preview
  add_track("b", "b", false, true);
  add_track("c", "c", true, true);
  set_chosen_track("b");
  tracklist_init();
  ASSERT_EQ(tracklist_count, 2);
  EXPECT_EQ(tracklist_names[0], "c");
  EXPECT_EQ(chosen_track(), "c");
}

// When the search goes all the way round without finding terrain, the choice becomes the first
// track, even though the stored b exists.
TEST_F(TrackTest, WithoutAnyTerrainFileTheFirstTrackIsKept) {
  add_track("b", "b", false, true);
  add_track("a", "a", false, true);
  set_chosen_track("b");
  tracklist_init();
  EXPECT_EQ(chosen_track(), "a");
}

// Unlike terrain, a preview is required: tracks without one are dropped, and losing all of them is
// fatal. One usable track is enough for the second build.
TEST_F(TrackTest, OnePreviewIsEnoughAndNoneIsFatal) {
  add_track("a", "a", true, false);
  add_track("b", "b", true, false);
  EXPECT_FATAL(tracklist_init(), "No valid tracks!");
  tracklist_free();
  add_track("c", "c", false, true);
  tracklist_init();
  ASSERT_EQ(tracklist_count, 1);
  EXPECT_EQ(tracklist_names[0], "c");
}

// A folder without a track.str does not count, so the list is empty before the preview filter
// matters, and the message differs from the one above.
TEST_F(TrackTest, NoTracksIsFatal) {
  mkdir("tracks/empty");
  EXPECT_FATAL(tracklist_init(), "couldn't find any tracks!!");
}

// Runs one text through tracklist_copy_section with eight spare "#" bytes behind the output. The
// result may be shorter than the input but never longer, so a buffer of the input's size is
// enough; the returned pointer marks its end.
std::string normalised(const std::string& text) {
  std::string out(text.size() + 8, '#');
  char* end = tracklist_copy_section(out.data(), text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(out.substr(text.size()), "########");  // nothing written past the span's size
  return out.substr(0, static_cast<size_t>(end - out.data()));
}

// A line changes only if it has "=", then one unsigned decimal number, optional blanks and a CR.
// The zeros at the end, the blanks and one CR go: "1.2500\r\n" becomes "1.25\n", and "2.000" keeps
// its point as "2.". Whole numbers stay, as 100 without its zeros would be another value. A sign,
// a second number or a missing CR leaves the line as it was.
TEST(TrackChecksumText, DecimalValuesLoseTrailingZerosAndTheirCr) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"grip = 1.2500\r\n", "grip = 1.25\n"},
      {"grip = 2.000\r\n", "grip = 2.\n"},
      {"grip = 1.25  \r\n", "grip = 1.25\n"},
      {"grip=3.5\r", "grip=3.5"},
      {"count = 100\r\n", "count = 100\r\n"},
      {"x = 1.5 2.50\r\n", "x = 1.5 2.50\r\n"},
      {"x = -1.50\r\n", "x = -1.50\r\n"},
      {"grip = 1.2500\n", "grip = 1.2500\n"},
      {"\r\n", "\r\n"},
      {"0\r\n", "0\r\n"},
      {".0\r\n", ".0\r\n"},
      {"   \r\n", "   \r\n"},
      {"a = 1.50\r\r\n", "a = 1.5\r\n"},
      {"a = 1.50\r\nb = 2.0\r\ntail 1.0", "a = 1.5\nb = 2.\ntail 1.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised(c.in), c.out) << c.in;
  // A span that starts inside a line sees only its own characters: the "="
  // before it does not count.
  const std::string line = "x = 1.50\r\n";
  // Skipping four characters leaves "1.50\r\n", so the number stands without its key and must come
  // through unchanged.
  std::string out(line.size(), '#');
  char* end =
      tracklist_copy_section(out.data(), line.data() + 4, static_cast<int>(line.size() - 4));
  EXPECT_EQ(std::string(out.data(), end), "1.50\r\n");
}

TEST_F(TrackTest, ChecksumsIgnoreDisplayNamesAndZerosButNotGripValues) {
  add_checksum_files();
  const std::string race =
      "[rolling start]\r\nlaps = 2\r\n[yellow flag]\r\nspeed = 30.0\r\n[Grip]\r\ngrip = 1.25\r\n";
  add_track("t", "Oval", true, true, race);
  tracklist_init();
  tracklist_compute_checksums();
  const uint32_t first = tracklist_checksums[0];
  // Only the display name differs from the first file, so the checksum must hold.
  add_track("t", "Renamed Oval", true, true, race);
  EXPECT_EQ(tracklist_verify_checksums(), 1);
  // "30." against "30.0" and "1.2500 " against "1.25" are the same after normalisation, so both
  // the result and the stored sum stay as they were.
  add_track("t", "Oval", true, true,
            "[rolling start]\r\nlaps = 2\r\n[yellow flag]\r\nspeed = 30.\r\n[Grip]\r\ngrip = "
            "1.2500 \r\n");
  EXPECT_EQ(tracklist_verify_checksums(), 1);
  EXPECT_EQ(tracklist_checksums[0], first);
  add_track(
      "t", "Oval", true, true,
      "[rolling start]\r\nlaps = 2\r\n[yellow flag]\r\nspeed = 30.0\r\n[Grip]\r\ngrip = 1.26\r\n");
  EXPECT_EQ(tracklist_verify_checksums(), 0);
  write("tracks/t/graphst/terrain.txt", "changed");
  EXPECT_EQ(tracklist_verify_checksums(), 0);
  // An empty file is treated as a missing one here, which is fatal instead of a mere mismatch.
  write("misc/default_grip.str", "");
  EXPECT_FATAL(tracklist_verify_checksums(),
               "Invalid length on misc\\default_grip.str.  (file missing?)");
}

TEST_F(TrackTest, BrokenTrackFileReportsTheParseFaultAndAnEmptyOneHasAChecksum) {
  add_checksum_files();
  add_track("t", "Oval", true, true, "[broken\r\n");
  EXPECT_FATAL(tracklist_init(),
               "registry restore error reading file 'data\\tracks\\t\\track.str':\nparsing failure "
               "(line 2)");
  tracklist_free();
  // An empty track.str still makes a track, and a missing terrain file is no error. With nothing
  // to read the sum is that of zero bytes; the variable below only provides a valid pointer for
  // that call.
  write("tracks/t/track.str", "");
  std::remove((dir.path() + "/data/tracks/t/graphst/terrain.txt").c_str());
  tracklist_init();
  tracklist_compute_checksums();
  const uint8_t none = 0;
  EXPECT_EQ(tracklist_checksums[0], crc32(&none, 0));
}

TEST_F(TrackTest, LengthTextAndNames) {
  add_track("t", "Oval", true, true);
  write("tracks/u/track.str", "\r\n[short display names]\r\nenglish = U\r\n");
  write("tracks/u/preview/preview.qs2", "m");
  tracklist_init();
  const int t = tracklist_get_track_index("T");
  const int u = tracklist_get_track_index("u");
  // The returned text belongs to the caller, who releases it with free. A track without a length
  // shows "?", and until a string loader is set nothing follows the blank.
  char* text = tracklist_get_length_text(u);
  EXPECT_STREQ(text, "? ");
  std::free(text);
  // The loaded string, asked for by id 358, is put after the stored length and one blank.
  tracklist_set_load_string([](int id) { return id == 358 ? "miles and miles of dirt" : "?"; });
  text = tracklist_get_length_text(t);
  EXPECT_STREQ(text, "0.5 mile miles and miles of dirt");
  std::free(text);
  // Each name falls back to the folder name and not to the other one: u has only a short name and
  // shows "u" in full, while t has the full name "Oval" but "t" as its short one.
  EXPECT_STREQ(tracklist_get_display_name(u), "u");
  EXPECT_STREQ(tracklist_get_short_display_name(u), "U");
  EXPECT_STREQ(tracklist_get_short_display_name(t), "t");
  EXPECT_EQ(tracklist_find_track_or_first("none"), 0);
  EXPECT_FATAL(tracklist_get_track_index("none"), "Track 'none' does not exist");
}

}  // namespace
