// The in-race display on a scripted race: layout at several screen sizes,
// lap history, splits, lap record, final placing, messages and drawing.
#include "presentation/race_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "core/path.h"
#include "presentation/font.h"
#include "presentation/font_writer.h"
#include "race/car.h"
#include "race/race_results.h"
#include "tests/support/case_names.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/hook_fixture.h"
#include "tests/support/quad_recorder.h"
#include "tools/demo/race_info_demo.h"

namespace {

// A race whose laps and places the test sets by hand.
struct ScriptedRace {
  int cars = 3;
  int position[16] = {};
  int laps[16] = {};
  // Places count from 0, so a zeroed entry would mean a win; the constructor fills in -1 for a car
  // still racing.
  int finish[16];
  float last[16] = {};
  float current[16] = {};
  float time = 0;
  int race_laps = 10;
  ScriptedRace() { std::fill(std::begin(finish), std::end(finish), -1); }
};
// Global because the callbacks below are lambdas without captures and can reach nothing else.
ScriptedRace race;

// The inverse of race.position over the cars in the field; -1 when no car holds the place.
int in_position(int p) {
  for (int i = 0; i < race.cars; ++i)
    if (race.position[i] == p) return i;
  return -1;
}

// Each callback reads the race when it is called, so a value a test changes is seen by the next
// RI_Update without installing the table again.
constexpr RaceInfoLaps kScripted = {
    [](int car) { return race.position[car]; },
    [] { return race.cars; },
    [](int car) { return race.finish[car]; },
    [](int car) { return race.current[car]; },
    [](int car) { return race.last[car]; },
    [](int car) { return race.laps[car]; },
    in_position,
    [] { return race.time; },
    [](int) { return race.race_laps; },
};

// The keys passed to the announcer, in order; start empties it.
std::vector<std::string> announced;

// Runs the display on the scripted race in a scratch data folder. A test changes race, calls frame
// to let RI_Update see the change, then reads the element texts and icons back by name.
class RaceInfoTest : public CatalogueTest {
 protected:
  void SetUp() override { start(640, 480); }
  void TearDown() override {
    RI_Free();
    ri_test_reset();
    qsshell_fonts_test_reset();
  }
  // Builds everything from nothing, so that a test can choose its own screen size. RI_Init comes
  // last, since the font, layout, flag files, lap source and hooks must be in place before it
  // runs.
  void start(int width, int height) {
    ri_test_reset();
    qsshell_fonts_test_reset();
    race = ScriptedRace();
    race.position[0] = 1;  // the player runs second behind car 1
    race.position[1] = 0;
    race.position[2] = 2;
    announced.clear();
    // The display follows this car, so the "player" in the tests is index 0 of each array in race.
    car_player = 0;
    quad_recorder_install(width, height);
    qsshell_fonts_set_folders("data\\shell\\fonts\\", "data\\shell\\textures\\");
    std::vector<uint8_t> font;
    std::string error;
    ASSERT_TRUE(font_writer_build(font_writer_grid_font("hudfont.tex", 0), &font, &error)) << error;
    // The same font goes under both names, so either one can be loaded.
    write("shell/fonts/hudfont_lores.gff", std::string(font.begin(), font.end()));
    write("shell/fonts/hudfont.gff", std::string(font.begin(), font.end()));
    write("qsii/hud_english.str", ri_demo_layout());
    // The explicit length of 9 keeps the zero byte after the eight characters of "[Object]"; a
    // string built from the literal alone would stop before it.
    write("misc/flag1.moo", std::string("[Object]\0", 9));
    write("misc/victory_flag.moo", std::string("[Object]\0", 9));
    RI_SetLapSource(&kScripted);
    RaceInfoNeighbours hooks = harmless_hooks<RaceInfoNeighbours>();
    hooks.announce_race = [](const char* key) { announced.push_back(key); };
    RI_SetNeighbours(hooks);
    RI_Init();
  }
  // One race frame at race time t, the counter moved on by `seconds`.
  void frame(float t, float seconds = 0.02f) {
    // Two clocks run here: race.time feeds laps and splits, the fake counter drives fades and
    // slides. Both are set before the update, and a test can hold one still while the other moves.
    race.time = t;
    time_.advance_seconds(seconds);
    RI_Update(1);
  }
  // Joins the sign and the five pieces of the split as drawn: half a second behind reads
  // "-00:00:50", in minutes, seconds and hundredths.
  std::string split() {
    std::string s = ri_text_string("SplitTime.Symbol");
    for (int part = 1; part <= 5; ++part)
      s += ri_text_string(("SplitTime.Time" + std::to_string(part)).c_str());
    return s;
  }
  // Rows 1 to 3 hold finished laps with the newest in row 3; row 4 is the running lap.
  std::string row(int r) {
    std::string s;
    for (int part = 1; part <= 5; ++part)
      s += ri_text_string(
          ("LapTimes.Time" + std::to_string(r) + "_" + std::to_string(part)).c_str());
    return s;
  }
  FakeTime time_;
};

struct ScreenCase {
  const char* name;
  int width, height;
  int tacho_left, laps_text_left, laps_text_top, laps_text_bottom, damage_top;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class RaceInfoLayoutTest : public RaceInfoTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  // Left empty because the test calls start itself with the size of its case.
  void SetUp() override {}
};

TEST_P(RaceInfoLayoutTest, PlacesElementsInDesignUnitsFromTheirEdges) {
  const ScreenCase& c = GetParam();
  start(c.width, c.height);
  // The layout is 1280 units wide, so a 640 pixel screen halves every design length.
  const float k = float(c.width) / 1280.0f;
  EXPECT_FLOAT_EQ(RI_GetScale(), k);
  // "x" = -200: the origin counts from the right edge.
  const RI_Icon* tacho = ri_icon("Tacho.Underlay");
  EXPECT_FLOAT_EQ(tacho->left, float(c.tacho_left));
  EXPECT_FLOAT_EQ(tacho->right, float(c.tacho_left) + 160 * k);
  // Texture coordinates stay at 160 whatever the screen size; only the rectangle is scaled.
  EXPECT_FLOAT_EQ(tacho->u[1], 160.0f);
  EXPECT_FLOAT_EQ(tacho->v[2], 160.0f);
  const RI_Text* lap = ri_text("Laps.CurrentLap");
  EXPECT_EQ(lap->left, c.laps_text_left);
  EXPECT_EQ(lap->top, c.laps_text_top);
  // The width is 100 pixels at every size, unlike the positions, which follow the scale.
  EXPECT_EQ(lap->right, c.laps_text_left + 100);
  EXPECT_EQ(lap->bottom, c.laps_text_bottom);
  EXPECT_FLOAT_EQ(ri_icon("Damage.Underlay")->top, float(c.damage_top));
  // Counts in the shifted digits, the race length and the field.
  EXPECT_STREQ(ri_text_string("Laps.CurrentLap"), "ab");
  // The digits are shifted so that "a" is 0: "ab" is lap 01, "ba" the ten laps of the race and
  // "ad" the three cars.
  EXPECT_STREQ(ri_text_string("Laps.NumberLaps"), "ba");
  EXPECT_STREQ(ri_text_string("Position.NumberPositions"), "ad");
  EXPECT_EQ(qsshell_font_count(), 1);
}

// At 1024 x 768 the scale is 0.8: the tacho starts at 1024 - 200 * 0.8 = 864 and the damage panel
// at 800 * 0.8 = 640. The lap text's top is 32 * 0.8 = 25.6, cut to 25, and its bottom is 50, not
// the 51 that 64 * 0.8 would give.
INSTANTIATE_TEST_SUITE_P(
    Screens, RaceInfoLayoutTest,
    ::testing::Values(ScreenCase{"s640x480", 640, 480, 540, 550, 16, 32, 400},
                      ScreenCase{"s1024x768", 1024, 768, 864, 880, 25, 50, 640},
                      ScreenCase{"s1280x960", 1280, 960, 1080, 1100, 32, 64, 800}),
    case_name);

// Start-up files that cannot be used stop the display with a message that
// names the file (and, for a store, the line), one broken file at a time.
struct BrokenHudFile {
  const char* name;
  const char* file;  // under data/; removed when `text` is null
  const char* text;
  const char* message;
};
void PrintTo(const BrokenHudFile& c, std::ostream* os) { *os << c.name; }

// The inherited SetUp first starts a working display, so the file a case breaks is the only bad
// one when RI_Init runs again.
class RaceInfoBrokenFileTest : public RaceInfoTest,
                               public ::testing::WithParamInterface<BrokenHudFile> {};

TEST_P(RaceInfoBrokenFileTest, IsFatalNamingTheFile) {
  const BrokenHudFile& c = GetParam();
  RI_Free();
  ri_test_reset();
  if (c.text)
    write(c.file, c.text);
  else
    remove((std::string("data/") + c.file).c_str());
  EXPECT_FATAL(RI_Init(), c.message);
}

// A flag file that exists but lacks its [Object] section gives the same kind of message as a
// missing one. The doubled backslash after "data" is part of the expected text.
INSTANTIATE_TEST_SUITE_P(
    Files, RaceInfoBrokenFileTest,
    ::testing::Values(
        // The load's result is not the error code: no "out of memory".
        BrokenHudFile{"layout_that_does_not_parse", "qsii/hud_english.str",
                      "[Damage]\r\nUnderlay = {1, 2\r\n",
                      "registry restore error restoring file 'data\\qsii\\hud_english.str':\n"
                      "parsing failure (line 2)"},
        BrokenHudFile{"missing_layout", "qsii/hud_english.str", nullptr,
                      "registry restore error restoring file 'data\\qsii\\hud_english.str':\n"
                      "failed to open file"},
        BrokenHudFile{"missing_flag", "misc/flag1.moo", nullptr,
                      "Unable to load Flag animation\ndata\\\\misc\\flag1.moo"},
        BrokenHudFile{"flag_without_object", "misc/victory_flag.moo", "[Nothing]",
                      "Unable to load victory flag animation\ndata\\\\misc\\victory_flag.moo"}),
    case_name);

TEST_F(RaceInfoTest, ScriptedRaceKeepsHistorySplitsRecordAndPlacing) {
  // Records are in hundredths of a second: 2050 is 20.50 s.
  RI_SetLapRecord(2050);
  frame(0);
  EXPECT_STREQ(ri_text_string("Position.CurrentPosition"), "c");
  EXPECT_STREQ(ri_text_string("Position.Letters"), "ND");
  // The leader crosses the start line at 5.0 s, the player half a second later.
  race.laps[1] = 1;
  // The leader's crossing needs a frame of its own, at its own time: the split is the player's
  // crossing minus the stored leader time, 5.5 - 5.0.
  frame(5.0f);
  race.laps[0] = 1;
  frame(5.5f);
  EXPECT_EQ(split(), "-00:00:50");
  // The leader's first lap ends at 25.0 s, the player's (20.5 s, equal to the
  // record: no record) at 26.0 s.
  race.laps[1] = 2;
  race.last[1] = 20.0f;
  frame(25.0f);
  race.laps[0] = 2;
  race.last[0] = 20.5f;
  // 20.5 s makes 2050 hundredths, and only a lap below the record counts as a new one. The split
  // is 26.0 - 25.0, with a minus sign because the player is behind.
  frame(26.0f);
  EXPECT_STREQ(ri_text_string("Laps.CurrentLap"), "ac");
  EXPECT_EQ(split(), "-00:01:00");
  EXPECT_EQ(row(3), "00:20:50");
  EXPECT_EQ(row(1), "00:00:00");
  EXPECT_EQ(ri_icon("LapRecord.Underlay")->shown, 0);
  EXPECT_TRUE(announced.empty());
  // The player takes the lead and ends the next lap in 18.75 s: a record.
  race.position[0] = 0;
  race.position[1] = 1;
  race.laps[0] = 3;
  race.last[0] = 18.75f;
  // 18.75 s after the crossing at 26.0. The new lap enters row 3 and pushes 20.50 up to row 2.
  frame(44.75f);
  EXPECT_STREQ(ri_text_string("Position.Letters"), "ST");
  EXPECT_EQ(row(2), "00:20:50");
  EXPECT_EQ(row(3), "00:18:75");
  EXPECT_EQ(RI_GetLapRecord(), 1875);
  EXPECT_EQ(ri_icon("LapRecord.Underlay")->shown, 1);
  EXPECT_EQ(announced, std::vector<std::string>{"lap record"});
  // Indexed by the car's lap count, which is 3 after its third crossing of the line, the first
  // being the start.
  EXPECT_FLOAT_EQ(ri_leader_time(3), 44.75f);
  // As leader the split to the second car runs until it completes the lap;
  // a split of exactly 0 shows "-".
  EXPECT_EQ(split(), "-00:00:00");
  // 46.0 - 44.75 = 1.25 s, now with a plus sign because the player leads.
  frame(46.0f);
  EXPECT_EQ(split(), "+00:01:25");
  race.laps[1] = 3;
  // Car 1 has caught up on laps, so the split keeps the 1.25 s of the last frame before and does
  // not move on to 1.75.
  frame(46.5f);
  EXPECT_EQ(split(), "+00:01:25");
  // The running lap is row 4.
  race.current[0] = 12.5f;
  frame(57.0f);
  EXPECT_EQ(row(4), "00:12:50");
  // The finish: the history stays, the panel slides in with the place.
  race.laps[0] = 4;
  race.last[0] = 19.0f;
  race.finish[0] = 0;
  frame(60.0f);
  // The count was 4 crossings, but after the finish the display stays on lap 3 and does not open a
  // fourth.
  EXPECT_STREQ(ri_text_string("Laps.CurrentLap"), "ad");
  EXPECT_EQ(row(3), "00:18:75");
  EXPECT_FLOAT_EQ(ri_lap_history(4), 19.0f);
  EXPECT_STREQ(ri_text_string("FinalPlacing.Text1"), "b");
  EXPECT_STREQ(ri_text_string("FinalPlacing.Text2"), "ST");
  const RI_Icon* panel = ri_icon("FinalPlacing.Underlay1");
  EXPECT_EQ(panel->shown, 1);
  // The panel starts 256 pixels to the right of its resting place at 220.
  EXPECT_FLOAT_EQ(panel->left, 220.0f + 256.0f);
  // Race time stands still while the counter moves on 1.2 s, enough for the slide to end.
  for (int i = 0; i < 60; ++i) frame(60.0f, 0.02f);
  EXPECT_FLOAT_EQ(panel->left, 220.0f);
}

// No record was ever set, so the value left by the reset switches the check off and even a 1 s lap
// is no record. kNoLapTime, in the next test, does the opposite: any timed lap beats it.
TEST_F(RaceInfoTest, WithoutARecordNoLapIsOne) {
  race.laps[0] = 2;
  race.last[0] = 1.0f;
  frame(10.0f);
  EXPECT_EQ(ri_icon("LapRecord.Underlay")->shown, 0);
  EXPECT_EQ(RI_GetLapRecord(), kRaceInfoNoRecord);
}

TEST_F(RaceInfoTest, OnATrackWithoutARecordTheFirstTimedLapIsOne) {
  // The session hands over the no-time value when the track has no record.
  RI_SetLapRecord(kNoLapTime);
  race.laps[0] = 2;
  race.last[0] = 21.5f;
  frame(25.0f);
  EXPECT_EQ(ri_icon("LapRecord.Underlay")->shown, 1);
  EXPECT_EQ(RI_GetLapRecord(), 2150);
  EXPECT_EQ(announced, std::vector<std::string>{"lap record"});
}

struct PlaceCase {
  const char* name;
  int place;
  const char* suffix;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
class PlaceSuffixTest : public ::testing::TestWithParam<PlaceCase> {};
// Places count from 1 here, unlike race.position and race.finish. 11 to 13 take "TH" despite their
// last digit, while 21 and 22 follow it again.
TEST_P(PlaceSuffixTest, FollowsThePlace) {
  EXPECT_STREQ(RI_PlaceSuffix(GetParam().place), GetParam().suffix);
}
INSTANTIATE_TEST_SUITE_P(Places, PlaceSuffixTest,
                         ::testing::Values(PlaceCase{"p1", 1, "ST"}, PlaceCase{"p2", 2, "ND"},
                                           PlaceCase{"p3", 3, "RD"}, PlaceCase{"p4", 4, "TH"},
                                           PlaceCase{"p10", 10, "TH"}, PlaceCase{"p11", 11, "TH"},
                                           PlaceCase{"p12", 12, "TH"}, PlaceCase{"p13", 13, "TH"},
                                           PlaceCase{"p21", 21, "ST"}, PlaceCase{"p22", 22, "ND"}),
                         case_name);

TEST_F(RaceInfoTest, SecondPlaceAtTheFinishShowsND) {
  race.laps[0] = 2;
  // Place index 1 is second, shown as the shifted digit "c".
  race.finish[0] = 1;
  frame(30.0f);
  EXPECT_STREQ(ri_text_string("FinalPlacing.Text1"), "c");
  EXPECT_STREQ(ri_text_string("FinalPlacing.Text2"), "ND");
}

TEST_F(RaceInfoTest, LapRecordFadesInStaysFadesOutAndHides) {
  RI_SetLapRecord(5000);
  race.laps[0] = 2;
  race.last[0] = 40.0f;
  // 4000 hundredths beat the record of 5000, which starts the fade. Race time then stays at 1.0,
  // so the counter alone drives it.
  frame(1.0f);
  const RI_Icon* icon = ri_icon("LapRecord.Underlay");
  // The top byte of the colour is its alpha.
  auto alpha = [&] { return int(icon->colour[0] >> 24); };
  EXPECT_EQ(alpha(), 0);
  for (int i = 0; i < 5; ++i) frame(1.0f, 0.1f);  // 0.5 s in
  EXPECT_NEAR(alpha(), 107, 3);
  // 1.5 s in, the fade-in is over and the icon is opaque.
  for (int i = 0; i < 10; ++i) frame(1.0f, 0.1f);
  EXPECT_EQ(alpha(), 255);
  for (int i = 0; i < 30; ++i) frame(1.0f, 0.1f);  // 4.5 s
  EXPECT_LT(alpha(), 200);
  EXPECT_EQ(icon->shown, 1);
  // At 5.7 s the fade-out has ended, and the icon is hidden rather than drawn with no alpha.
  for (int i = 0; i < 12; ++i) frame(1.0f, 0.1f);
  EXPECT_EQ(icon->shown, 0);
}

TEST_F(RaceInfoTest, LapTimesStayBoundedInLongRaces) {
  race.race_laps = 150;
  race.position[0] = 0;
  race.position[1] = 1;
  for (int lap = 2; lap <= 150; ++lap) {
    race.laps[0] = lap;
    race.last[0] = 20.0f;
    frame(float(lap) * 20.0f);
  }
  // In a long race the index is no longer the lap count: lap 150, at 3000 s, is read at 50 and lap
  // 149, at 2980 s, at 49.
  EXPECT_FLOAT_EQ(ri_leader_time(50), 150 * 20.0f);
  EXPECT_FLOAT_EQ(ri_leader_time(49), 149 * 20.0f);
}

TEST_F(RaceInfoTest, MessagesShowTheirFlagAndText) {
  RI_SetMessage(kMessagePaceCar);
  EXPECT_EQ(ri_flag_shown(), 1);
  EXPECT_EQ(ri_text("General.PaceCar")->shown, 1);
  // A new message replaces the one before, so the pace car text must go without a kMessageNone in
  // between.
  RI_SetMessage(kMessageWhiteFlag);
  EXPECT_EQ(ri_text("General.PaceCar")->shown, 0);
  EXPECT_EQ(ri_text("General.LastLap")->shown, 1);
  RI_SetMessage(kMessageNone);
  EXPECT_EQ(ri_flag_shown(), 0);
  EXPECT_EQ(ri_text("General.LastLap")->shown, 0);
  RI_ShowSessionEnd(3, 1);
  EXPECT_EQ(ri_text("General.QualifyingOver")->shown, 1);
  // Right-aligned at the layout's x: 1240 design units, 620 pixels.
  const RI_Text* t = ri_text("General.QualifyingOver");
  EXPECT_LT(t->left, 620);
  EXPECT_EQ(t->anchor_x, 620);
}

TEST_F(RaceInfoTest, HiddenDisplayDrawsNothingButKeepsCounting) {
  frame(1.0f);
  // Empties the recorder so that whatever it holds afterwards came from RI_Draw.
  quad_recorder_clear();
  RI_Draw(1, 0, 0);
  EXPECT_TRUE(quad_recorder_calls().empty());
  race.laps[0] = 2;
  race.last[0] = 20.5f;
  frame(21.0f);
  // The lap finished after a hidden draw, yet it is in the history: RI_Update does the counting,
  // and RI_Draw's last argument only decides whether anything is drawn.
  EXPECT_EQ(row(3), "00:20:50");
  RI_Draw(1, 0, 1);
  EXPECT_FALSE(quad_recorder_quads().empty());
  // Underlays, needle and texts: the tacho needle as two triangles.
  EXPECT_EQ(quad_recorder_triangles().size(), 2u);
  const auto& states = quad_recorder_states();
  // State 10 must be the first set and state 11 the last, so the pair encloses the whole drawing.
  EXPECT_EQ(states.front(), 10);
  EXPECT_EQ(states.back(), 11);
}

}  // namespace
