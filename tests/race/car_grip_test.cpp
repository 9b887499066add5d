// Grip rings and the terrain-type table.
#include <cmath>
#include <string>

#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/race_fixture.h"
#include "tools/demo/car_demo.h"

namespace {

// A ring table whose boundary k lies at k / 14 revolutions around (10, 20),
// with grips and radii that tell the rings apart.
std::string ring_keys(const std::string& angles, const std::string& start = "0.0") {
  // Both radii are the same all round, so the place between 100 and 120 depends on the distance
  // alone and the grip's second decimal tells the boundary: 1.03 is the inner grip of boundary 3,
  // and 0.53 its outer grip.
  std::string inner_grip = "{", outer_grip = "{", inner = "{", outer = "{";
  for (int k = 0; k < 14; ++k) {
    const char* comma = k ? "," : "";
    inner_grip += comma + std::to_string(1.0 + 0.01 * k);
    outer_grip += comma + std::to_string(0.5 + 0.01 * k);
    // One side of the + has to be a std::string, as two character pointers cannot be added.
    inner += comma + std::string("100.0");
    outer += comma + std::string("120.0");
  }
  return "Pos = {10.0,20.0}\r\nStart Angle = " + start + "\r\nAngle = " + angles +
         "\r\nInner Grip = " + inner_grip + "}\r\nOuter Grip = " + outer_grip +
         "}\r\nInner Radius = " + inner + "}\r\nOuter Radius = " + outer + "}\r\n";
}

// Gives the boundaries 0, 1/14 and so on up to 13/14. No entry stands for 1, so the last ring has
// to close on the first boundary.
std::string even_angles() {
  std::string s = "{";
  // std::to_string writes six decimals, so a boundary in the file can be off by up to half a
  // millionth.
  for (int k = 0; k < 14; ++k) s += std::string(k ? "," : "") + std::to_string(k / 14.0);
  return s + "}";
}

class Grip : public RaceTest {
 protected:
  // The file is written first, then the catalogues are rebuilt and the track is chosen again, so
  // that car_load_grip works on the new keys and not on those of an earlier call.
  void use_rings(const std::string& keys) {
    write_store_sections("tracks/oval/track.str", "[Grip]\r\n\r\n" + keys);
    rebuild();
    car_load_grip();
  }
  void rebuild() {
    tracklist_free();
    carlist_free();
    build_catalogues();
    choose_track("oval");
  }
  // The point at `revolutions` on the ring (0 looks along -x) at `radius`.
  static void at(float revolutions, float radius, float* x, float* z) {
    // Half a revolution is taken off so that 0 looks along -x: theta is then -pi and the point is
    // 10 - radius, 20. At 0.25 theta is -pi / 2 and the point is 10, 20 - radius.
    const double theta = (revolutions - 0.5) * 2 * 3.14159265358979;
    *x = float(10 + radius * std::cos(theta));
    *z = float(20 + radius * std::sin(theta));
  }
  float grip(float revolutions, float radius, float* fraction) {
    float x, z;
    at(revolutions, radius, &x, &z);
    return car_grip_at(x, z, fraction);
  }
};

TEST_F(Grip, InnerRadiusGivesInnerGripAndBeyondTheOuterStaysOuter) {
  use_rings(ring_keys(even_angles()));
  float fraction = 0;
  // The middle of ring 3, between boundaries 3 and 4.
  const float a = 3.5f / 14.0f;
  // Halfway between the inner grips 1.03 and 1.04 of the two boundaries.
  EXPECT_NEAR(grip(a, 100.0f, &fraction), 1.035f, 1e-4f);
  EXPECT_NEAR(fraction, 0.0f, 1e-4f);
  // Radius 110 is halfway from 100 to 120, so the result is the mean of inner and outer grip,
  // 0.785.
  EXPECT_NEAR(grip(a, 110.0f, &fraction), (1.035f + 0.535f) / 2, 1e-4f);
  EXPECT_NEAR(grip(a, 150.0f, &fraction), 0.535f, 1e-4f);
  // (150 - 100) / 20 = 2.5. The grip is held at the outer value, but the fraction goes on growing
  // outside the ring and turns negative inside it.
  EXPECT_NEAR(fraction, 2.5f, 1e-4f);  // not clamped
  EXPECT_NEAR(grip(a, 50.0f, &fraction), 1.035f, 1e-4f);
  EXPECT_LT(fraction, 0.0f);
}

TEST_F(Grip, TheLastRingClosesOnTheFirstEntry) {
  use_rings(ring_keys(even_angles()));
  float fraction = 0;
  // The ring from 13/14 to a full turn runs from grip 1.13 back to entry 0 with 1.0, so its middle
  // gives 1.065.
  EXPECT_NEAR(grip(13.5f / 14.0f, 100.0f, &fraction), (1.13f + 1.0f) / 2, 1e-4f);
}

TEST_F(Grip, CurrentCarWritesItsLateralFraction) {
  use_rings(ring_keys(even_angles()));
  // car_track_grip takes its position from car_current and writes the fraction there, so the
  // pointer is set first. Radius 115 gives (115 - 100) / 20 = 0.75.
  car_current = &cars[5];
  at(0.25f, 115.0f, &cars[5].position.x, &cars[5].position.z);
  car_track_grip();
  EXPECT_NEAR(cars[5].lateral_grip_fraction, 0.75f, 1e-4f);
}

TEST_F(Grip, EqualNeighbouringAnglesDoNotDivideByZero) {
  // Boundaries 4, 5 and 6 all at 4/14: rings 4 and 5 have no width.
  std::string angles = "{";
  for (int k = 0; k < 14; ++k) {
    const double a = (k == 5 || k == 6) ? 4 / 14.0 : k / 14.0;
    angles += std::string(k ? "," : "") + std::to_string(a);
  }
  use_rings(ring_keys(angles + "}"));
  float fraction = 0;
  // 4/14 itself starts the ring that has width: ring 6, whose start grips 1.06.
  EXPECT_NEAR(grip(4.0f / 14.0f + 1e-6f, 100.0f, &fraction), 1.06f, 1e-3f);
  EXPECT_TRUE(std::isfinite(grip(4.5f / 14.0f, 100.0f, &fraction)));
}

TEST_F(Grip, StartAngleIsClampedIntoOneRevolution) {
  // 1.75 is clamped, not wrapped. Wrapped to 0.75 it would move the direction 0.25 onto another
  // ring, while a start just below 1 leaves it at 3.5/14, the middle of ring 3.
  use_rings(ring_keys(even_angles(), "1.75"));
  float fraction = 0;
  // A start just below 1 turns every direction by almost a whole revolution.
  EXPECT_NEAR(grip(0.25f, 100.0f, &fraction), 1.035f, 1e-3f);
  // A negative start becomes 0. Wrapped to 0.5 it would also miss ring 3.
  use_rings(ring_keys(even_angles(), "-0.5"));
  EXPECT_NEAR(grip(0.25f, 100.0f, &fraction), 1.035f, 1e-3f);
}

TEST_F(Grip, BadEntriesStop) {
  write_store_sections("tracks/oval/track.str", "[Grip]\r\nPos = {1.0}\r\n");
  rebuild();
  EXPECT_FATAL(car_load_grip(), "Invalid \"Pos\" entry in track store.");
  const std::string keys = ring_keys(even_angles());
  // Each pass starts from the good keys and spoils one list, giving it two values where the table
  // has 14.
  for (const char* key : {"Angle", "Inner Grip", "Outer Grip", "Inner Radius", "Outer Radius"}) {
    std::string cut = keys;
    // The newline in front keeps "Angle" from matching inside "Start Angle"; the + 1 then steps
    // past it to the key itself.
    const size_t at = cut.find("\n" + std::string(key) + " = ") + 1;
    // The replacement stops before the carriage return, so the line keeps its ending.
    cut.replace(at, cut.find('\r', at) - at, std::string(key) + " = {1.0,2.0}");
    write_store_sections("tracks/oval/track.str", "[Grip]\r\n" + cut);
    rebuild();
    EXPECT_FATAL(car_load_grip(), "Invalid \"" + std::string(key) + "\" entry in track store.");
  }
}

TEST_F(Grip, LinkedTracksUseTheDefaultGrip) {
  build_catalogues();
  choose_track("oval");
  // With this flag set the grip comes from the default store instead of the track's own, which is
  // why removing that file below is fatal.
  linked_track_flag = 1;
  car_load_grip();
  float fraction = 0;
  EXPECT_FLOAT_EQ(car_grip_at(300.0f, -40.0f, &fraction), 1.0f);
  remove("misc/default_grip.str");
  EXPECT_FATAL(
      car_load_grip(),
      "Error loading default grip store: data\\misc\\default_grip.str: failed to open file");
}

TEST_F(Grip, UnknownTrackStops) {
  build_catalogues();
  choose_track("nowhere");
  // choose_track lets the unknown name through; it is the load that stops.
  EXPECT_FATAL(car_load_grip(), "Track 'nowhere' does not exist");
}

// --- terrain ------------------------------------------------------------------

class Terrain : public RaceTest {
 protected:
  Terrain() {
    build_catalogues();
    choose_track("oval");
  }
  void use_file(const std::string& text) { write("tracks/oval/graphst/terrain.txt", text); }
  // The demo file with its line `n` (0-based, among the content lines) replaced.
  static std::string with_line(int n, const std::string& line) {
    const std::string text = car_demo_oval_terrain();
    std::string out;
    int content = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string l = text.substr(start, end - start);
      // Only lines that are neither empty nor comments are counted, but all of them are copied.
      // The replaced text therefore keeps its place in the file, which the line numbers expected
      // in the error messages rely on.
      if (!l.empty() && l[0] != '#') {
        if (content == n) l = line;
        ++content;
      }
      out += l + "\n";
      start = end + 1;
    }
    return out;
  }
};

TEST_F(Terrain, DemoOvalTableMatchesItsSurfaces) {
  car_load_terrain_file();
  // The priority is 13 minus the place in the order line: code 2 comes first and gets 13, code 1
  // gets 12, and code 13 comes last and gets 0.
  EXPECT_EQ(terrain_types[2].priority, 13);  // wall first
  EXPECT_EQ(terrain_types[1].priority, 12);
  EXPECT_EQ(terrain_types[13].priority, 0);
  EXPECT_EQ(terrain_types[2].sound_1, 2);
  EXPECT_EQ(terrain_types[0].sound_2, 1);
  EXPECT_FLOAT_EQ(terrain_types[0].rolling_drag, 0.015f);
  EXPECT_FLOAT_EQ(terrain_types[0].peak_grip, 1.0f);
  EXPECT_FLOAT_EQ(terrain_types[0].slide_grip, 0.9f);
  EXPECT_FLOAT_EQ(terrain_types[0].slide_grip_b, 0.9f);
  // The ratio is peak grip divided by slide grip.
  EXPECT_FLOAT_EQ(terrain_types[0].peak_slide_ratio, 1.0f / 0.9f);
  EXPECT_FLOAT_EQ(terrain_types[1].peak_grip, 0.7f);
  const TerrainDust& dust = terrain_types[0].dust;
  EXPECT_FLOAT_EQ(dust.start_size, 0.6f * kDemoUnitsPerMetre);
  EXPECT_FLOAT_EQ(dust.end_size, 3.0f * kDemoUnitsPerMetre);
  EXPECT_EQ(dust.red, 120);
  EXPECT_EQ(dust.alpha, 160);
  EXPECT_EQ(dust.last_cell, 3);
  EXPECT_EQ(dust.mode, 1);
  EXPECT_FLOAT_EQ(dust.probability, 0.5f);
  // The factor for one step. In metres the size goes from 0.6 to 0.6 + 0.75 x 2.4 = 2.4, four
  // times as large, in 0.8 x 1.2 x 57 = 54.72 steps, so each step multiplies it by about 1.026.
  EXPECT_FLOAT_EQ(dust.growth,
                  std::pow((0.6f + 0.75f * 2.4f) / 0.6f, 1.0f / (0.8f * 1.2f * 57.0f)));
}

TEST_F(Terrain, SlideGripAbovePeakIsLoweredToIt) {
  // The peak is 0.8 and the slide grip 1.5. The slide grip is cut to 0.8, and the ratio becomes
  // 0.8 / 0.8 = 1.
  use_file(with_line(4, "1.0,0.8,1.5"));
  car_load_terrain_file();
  EXPECT_FLOAT_EQ(terrain_types[0].slide_grip, 0.8f);
  EXPECT_FLOAT_EQ(terrain_types[0].peak_slide_ratio, 1.0f);
}

TEST_F(Terrain, IntegersMayStandBetweenAnySeparators) {
  // Words and punctuation around the numbers are passed over, and 03 reads as 3. Code 3 stands
  // fourth, so its priority is 13 - 3 = 10.
  use_file(with_line(0, "order: 2, 1; 0|03 4 5 6 7 8 9 10 11 12 13 trailing"));
  car_load_terrain_file();
  EXPECT_EQ(terrain_types[2].priority, 13);
  EXPECT_EQ(terrain_types[3].priority, 10);
}

TEST_F(Terrain, CommentsMayStandAnywhere) {
  std::string text = car_demo_oval_terrain();
  const size_t dust = text.find("3.60, 120");
  text.insert(text.find('\n', dust) + 1, "# between the dust lines\n\r\n");
  use_file("# first\r\n" + text);
  car_load_terrain_file();
  // The highest type is checked because an inserted line taken for content would shift the entries
  // behind it.
  EXPECT_FLOAT_EQ(terrain_types[13].dust.start_size, 0.6f * kDemoUnitsPerMetre);
}

TEST_F(Terrain, SizeLimitIsKept) {
  std::string text = car_demo_oval_terrain();
  // Fills the file up to exactly 8191 bytes with a comment, which adds no content. One byte more
  // reaches 8192 and is refused.
  text += "#" + std::string(8191 - text.size() - 1, 'x');
  ASSERT_EQ(text.size(), 8191u);
  use_file(text);
  car_load_terrain_file();
  use_file(text + "x");
  EXPECT_FATAL(car_load_terrain_file(),
               "File 'data\\tracks\\oval\\graphst\\terrain.txt' was too big - must be less than "
               "8192 bytes!");
}

struct BadTerrain {
  const char* name;
  int line;          // content line replaced (comments and blank lines not counted)
  const char* text;  // its new text
  int file_line;     // the line of the file, named in the message
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const BadTerrain& b, std::ostream* os) { *os << b.name; }

class TerrainCorrupt : public Terrain, public ::testing::WithParamInterface<BadTerrain> {};

TEST_P(TerrainCorrupt, StopsNamingTheFileAndTheLine) {
  use_file(with_line(GetParam().line, GetParam().text));
  EXPECT_FATAL(car_load_terrain_file(),
               "Terrain file corrupt.\ndata\\tracks\\oval\\graphst\\terrain.txt, line " +
                   std::to_string(GetParam().file_line));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerrainCorrupt,
    ::testing::Values(BadTerrain{"CodeTwice", 0, "2 2 0 3 4 5 6 7 8 9 10 11 12 13", 3},
                      BadTerrain{"CodeBeyond13", 0, "2 1 0 3 4 5 6 7 8 9 10 11 12 14", 3},
                      BadTerrain{"NegativeCode", 0, "2 1 0 3 4 5 6 7 8 9 10 11 12 -1", 3},
                      BadTerrain{"ShortOrderLine", 0, "2 1 0 3 4 5", 3},
                      BadTerrain{"ShortSoundLine", 2, "1 0 2", 6},
                      BadTerrain{"TwoFrictionValues", 5, "1.0,0.5", 10},
                      BadTerrain{"NotANumberFriction", 5, "1.0,nan,0.5", 10},
                      // Finite, but no surface grips 1e23 times its load.
                      BadTerrain{"FrictionBeyondRange", 5, "1.0,1e23,0.5", 10},
                      BadTerrain{"ShortDustLine", 20, "0.6, 120, 90, 60", 26}),
    [](const ::testing::TestParamInfo<BadTerrain>& param_info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the cases are
      // named without spaces.
      return std::string(param_info.param.name);
    });

TEST_F(Terrain, TooFewLinesStop) {
  const std::string text = car_demo_oval_terrain();
  // Cuts the text at its last 0.60, so the file ends before its entries are complete.
  use_file(text.substr(0, text.rfind("0.60")));
  EXPECT_FATAL(car_load_terrain_file(),
               "Out of terrain entries!\ndata\\tracks\\oval\\graphst\\terrain.txt");
}

TEST_F(Terrain, MissingFileStops) {
  remove("tracks/oval/graphst/terrain.txt");
  EXPECT_FATAL(car_load_terrain_file(),
               "Couldn't find data file data\\tracks\\oval\\graphst\\terrain.txt.");
}

TEST_F(Terrain, LinkedTrackTakesItsDustFromTheDefaultFile) {
  const std::string text = car_demo_oval_terrain();
  // Removes the track's own dust entries, so the dust can only come from the default file.
  use_file(text.substr(0, text.find("# Dust")));
  // The extra entry stands before the demo defaults and becomes type 0, which moves the first demo
  // entry to type 1.
  write("misc/default_terrain.txt",
        "# defaults\n" +
            std::string("0.25, 1, 2, 3, 4, 1.00, 0, 0, 0, 0, 3, 0.2, 0, 1.0, 0.5, 0, 0.1, 0.1\n") +
            car_demo_default_terrain());
  linked_track_flag = 1;
  // Static, so that the hook can count without a capture.
  static int smoke_reads = 0;
  CarNeighbours hooks{};
  hooks.read_car_smoke = [] { ++smoke_reads; };
  car_set_neighbours(&hooks);
  car_load_terrain_data();
  EXPECT_FLOAT_EQ(terrain_types[0].dust.start_size, 0.25f);
  EXPECT_EQ(terrain_types[0].dust.green, 2);
  EXPECT_FLOAT_EQ(terrain_types[1].dust.start_size, 0.6f * kDemoUnitsPerMetre);
  EXPECT_EQ(smoke_reads, 1);
}

}  // namespace
