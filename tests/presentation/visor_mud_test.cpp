// Visor mud: the option, tear-offs per lap, who throws mud, splat shapes and
// layers, and what is drawn.
#include "presentation/visor_mud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/game_rand.h"
#include "presentation/exhaust.h"
#include "presentation/newrender.h"
#include "presentation/race_info.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/lap_tracking.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"
#include "tests/support/quad_recorder.h"
#include "tools/demo/qs2_demo.h"

namespace {

// Read through the hook at each call, so a test can switch the tear-off option without installing
// the neighbours again.
int option = 1;
struct Draw {
  TextureRef texture;
  int triangles;
  std::vector<TransformedVertex> vertices;
};
std::vector<Draw> draws;

// Notes the texture bound at the moment of the call, which is how a draw can later be matched to
// its layer. The vertices are copied, three to a triangle.
void record_draw(const TransformedVertex* v, int triangles, bool) {
  draws.push_back(
      {quad_recorder_bound(), triangles, std::vector<TransformedVertex>(v, v + 3 * triangles)});
}

class VisorMudTest : public ::testing::Test {
 protected:
  static void set_laps(int laps) { LT_SetCarRaceLaps(laps, 0); }
  // Sets up a scene that does throw mud: car 1 is 10 ahead of the player, facing the same way and
  // moving, with all wheels on terrain 8. Tests that expect no mud change something in it. The
  // laps have to be set before a test calls visor_mud_init, which takes the tear-off count from
  // them.
  void SetUp() override {
    visor_mud_test_reset();
    LT_test_reset();
    quad_recorder_install(640, 480);
    option = 1;
    set_laps(10);
    draws.clear();
    VisorMudNeighbours n{};
    n.tearoffs_option = [] { return option; };
    n.draw_screen_triangles = record_draw;
    visor_mud_set_neighbours(&n);
    RI_SetMessage(0);
    car_count = 2;
    car_player = 0;
    for (int c = 0; c < 2; ++c) {
      CarState& car = cars[c];
      car.control_source = c == 0 ? kControlPlayer : kControlComputer;
      car.forward = {0, 0, 1};
      car.speed = 5.0f;
      for (CarWheel& w : car.wheels) w.terrain = 8;
    }
    cars[0].position = {0, 0, 0};
    cars[1].position = {0, 0, 10};
    terrain_types[8].dust.red = 0x60;
    terrain_types[8].dust.green = 0x40;
    terrain_types[8].dust.blue = 0x20;
    game_srand(7);
  }
  void TearDown() override {
    visor_mud_free();
    visor_mud_test_reset();
    LT_test_reset();
    RI_SetMessage(0);
  }
  static int total() {
    int n = 0;
    for (int i = 0; i < kVisorMudLayers; ++i) n += visor_mud_layer_count(i);
    return n;
  }
  // Returns the splats now on the visor, not the number added by these frames, so a test that
  // wants to see new mud has to start from a clean visor.
  static int spawn(int frames) {
    for (int i = 0; i < frames; ++i) visor_mud_spawn();
    return total();
  }
};

// Each init takes the lap count again: 150 laps are capped at 99, while 12 are used as they are.
TEST_F(VisorMudTest, TearOffsAreTheRaceLapsAtMost99) {
  set_laps(150);
  visor_mud_init();
  EXPECT_EQ(visor_mud_get_tearoffs_start(), 99);
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 99);
  set_laps(12);
  visor_mud_init();
  EXPECT_EQ(visor_mud_get_tearoffs_start(), 12);
  EXPECT_EQ(visor_mud_is_enabled(), 1);
  for (int i = 0; i < kVisorMudLayers; ++i) EXPECT_GE(visor_mud_texture(i), 0);
}

// The colour is the terrain's dust with full alpha in front: red 60, green 40 and blue 20 in hex
// give FF604020. The count stays a multiple of four only while no layer drops part of a throw.
TEST_F(VisorMudTest, ACarCloseAheadThrowsMudInItsDustColourOnAMuddyTrack) {
  visor_mud_init();
  const int n = spawn(200);
  EXPECT_GT(n, 0);
  // Whole throws of four splats until a layer fills.
  EXPECT_EQ(n % 4, 0);
  const TransformedVertex& v = visor_mud_layer_vertices(0)[0];
  EXPECT_EQ(v.colour, 0xFF604020u);
  EXPECT_EQ(v.z, 1.0f);
  EXPECT_EQ(v.rhw, 1.0f);
}

struct PlaceCase {
  const char* name;
  Vector3 position;  // of car 1; the player at the origin facing +z
  Vector3 forward;   // of car 1
  float speed;       // of car 1
  int player_terrain;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class VisorMudPlaceTest : public VisorMudTest, public ::testing::WithParamInterface<PlaceCase> {};

// The case's values replace those of SetUp before the mud starts. The terrain goes on the player's
// wheels only, so the two surface cases show that it is the ground under the player that counts.
// 500 frames are well above the 200 to 300 in which other tests get mud.
TEST_P(VisorMudPlaceTest, ThrowsNothing) {
  const PlaceCase& c = GetParam();
  cars[1].position = c.position;
  cars[1].forward = c.forward;
  cars[1].speed = c.speed;
  for (CarWheel& w : cars[0].wheels) w.terrain = c.player_terrain;
  visor_mud_init();
  EXPECT_EQ(spawn(500), 0);
}

// Each row departs from the throwing scene in one respect. "beside" and "behind" keep the distance
// of 10 and change only the direction, and "at_player" covers a distance of zero, where there is
// no direction to the other car at all.
INSTANTIATE_TEST_SUITE_P(Places, VisorMudPlaceTest,
                         ::testing::Values(PlaceCase{"beside", {10, 0, 0}, {0, 0, 1}, 5, 8},
                                           PlaceCase{
                                               "towards_player", {0, 0, 10}, {0, 0, -1}, 5, 8},
                                           PlaceCase{"behind", {0, 0, -10}, {0, 0, 1}, 5, 8},
                                           PlaceCase{"stopped_ahead", {0, 0, 10}, {0, 0, 1}, 0, 8},
                                           PlaceCase{"far_ahead", {0, 0, 100}, {0, 0, 1}, 5, 8},
                                           PlaceCase{"at_player", {0, 0, 0}, {0, 0, 1}, 5, 8},
                                           PlaceCase{"clean_surface", {0, 0, 10}, {0, 0, 1}, 5, 7},
                                           PlaceCase{"no_surface", {0, 0, 10}, {0, 0, 1}, 5, -1}),
                         case_name);

// Codes 8, 10 and 12 give 1.0, 0.8 and 0.6, a drop of 0.1 for each code. Just outside that range,
// at 7 and 13, the factor is exactly 0, as it is for -1, a wheel on no surface.
TEST_F(VisorMudTest, TheSurfaceFactorsFallFromCode8To12) {
  EXPECT_EQ(visor_mud_surface_factor(7), 0.0f);
  EXPECT_EQ(visor_mud_surface_factor(8), 1.0f);
  EXPECT_FLOAT_EQ(visor_mud_surface_factor(10), 0.8f);
  EXPECT_FLOAT_EQ(visor_mud_surface_factor(12), 0.6f);
  EXPECT_EQ(visor_mud_surface_factor(13), 0.0f);
  EXPECT_EQ(visor_mud_surface_factor(-1), 0.0f);
}

// Message 1 stops the mud and message 2 doesn't, so it isn't enough for some message to be
// showing.
TEST_F(VisorMudTest, NoMudWhileTheDisplayShowsAFinishOrPaceCarMessage) {
  visor_mud_init();
  RI_SetMessage(1);
  EXPECT_EQ(spawn(300), 0);
  RI_SetMessage(2);
  EXPECT_GT(spawn(300), 0);
}

// The count is still taken from the laps with the option off, so it reads 10 and the refused
// tear-off leaves it there.
TEST_F(VisorMudTest, WithTheOptionOffNothingIsThrownDrawnOrTornOff) {
  option = 0;
  visor_mud_init();
  EXPECT_EQ(visor_mud_is_enabled(), 0);
  EXPECT_EQ(spawn(300), 0);
  visor_mud_draw();
  EXPECT_TRUE(draws.empty());
  visor_mud_tear_off();
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 10);
}

// Two laps give two tear-offs, so the third request finds none and must leave the mud alone. Mud
// is thrown again before each request, since wiping an empty visor would prove nothing.
TEST_F(VisorMudTest, ATearOffWipesEveryLayerAndIsUsedUp) {
  set_laps(2);
  visor_mud_init();
  ASSERT_GT(spawn(300), 0);
  visor_mud_tear_off();
  EXPECT_EQ(total(), 0);
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 1);
  ASSERT_GT(spawn(300), 0);
  visor_mud_tear_off();
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 0);
  // None left: the mud stays.
  ASSERT_GT(spawn(300), 0);
  const int before = total();
  visor_mud_tear_off();
  EXPECT_EQ(total(), before);
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 0);
  // A restart gives them back and cleans the visor.
  visor_mud_reset();
  EXPECT_EQ(visor_mud_get_tearoffs_left(), 2);
  EXPECT_EQ(total(), 0);
}

// With the computer driving, the request is ignored and the mud stays. A retired player still
// counts as the player, and the same request then wipes it.
TEST_F(VisorMudTest, OnlyThePlayerDrivingMayTearOff) {
  visor_mud_init();
  ASSERT_GT(spawn(300), 0);
  cars[0].control_source = kControlComputer;
  visor_mud_tear_off();
  EXPECT_GT(total(), 0);
  cars[0].control_source = kControlPlayerRetired;
  visor_mud_tear_off();
  EXPECT_EQ(total(), 0);
}

// The scale passed is 1280 * 0.0015625 = 2, which gives sides of 126. Only lengths, the right
// angle and the centre are checked, so the splat may be turned by any angle. The six vertices make
// triangles A-B-C and D-A-C that share the diagonal A-C, and the midpoint of that diagonal is the
// splat's centre.
TEST_F(VisorMudTest, SplatsAre126PixelsAcrossAt1280Wide) {
  quad_recorder_install(1280, 960);
  visor_mud_init();
  visor_mud_throw_splat(0xFF112233u, 400, 300, 1280 * 0.0015625f);
  ASSERT_EQ(visor_mud_layer_count(0), 1);
  const TransformedVertex* v = visor_mud_layer_vertices(0);
  // A, B, C, D, A, C: the sides A-B and B-C are 126 long and square.
  const float abx = v[1].x - v[0].x, aby = v[1].y - v[0].y;
  const float bcx = v[2].x - v[1].x, bcy = v[2].y - v[1].y;
  EXPECT_NEAR(std::hypot(abx, aby), 126.0f, 1e-3f);
  EXPECT_NEAR(std::hypot(bcx, bcy), 126.0f, 1e-3f);
  EXPECT_NEAR(abx * bcx + aby * bcy, 0.0f, 1e-2f);
  EXPECT_NEAR((v[0].x + v[2].x) / 2, 400.0f, 1e-3f);
  EXPECT_NEAR((v[0].y + v[2].y) / 2, 300.0f, 1e-3f);
  EXPECT_EQ(v[4].x, v[0].x);
  EXPECT_EQ(v[5].x, v[2].x);
  EXPECT_EQ(v[1].u, 1.0f);
  EXPECT_EQ(v[1].v, 0.0f);
  EXPECT_EQ(v[3].u, 0.0f);
  EXPECT_EQ(v[3].v, 1.0f);
}

// 2000 throws go in, one before the loop and 1999 inside it. No layer may go beyond its limit, and
// a total below 2000 shows that splats meeting a full layer are dropped rather than written past
// its end.
TEST_F(VisorMudTest, LayersFillUpwardAndAFullLayerTakesNoMore) {
  visor_mud_init();
  // A clean visor takes the first splat on layer 0.
  visor_mud_throw_splat(0xFF000000u, 100, 100, 1);
  EXPECT_EQ(visor_mud_layer_count(0), 1);
  for (int i = 1; i < 2000; ++i) visor_mud_throw_splat(0xFF000000u, 100, 100, 1);
  int total = 0;
  for (int i = 0; i < kVisorMudLayers; ++i) {
    EXPECT_GT(visor_mud_layer_count(i), 0) << i;
    EXPECT_LE(visor_mud_layer_count(i), kVisorMudLayerSplats) << i;
    total += visor_mud_layer_count(i);
  }
  // The top layers fill last and then drop what comes.
  EXPECT_EQ(visor_mud_layer_count(3), kVisorMudLayerSplats);
  EXPECT_EQ(visor_mud_layer_count(4), kVisorMudLayerSplats);
  EXPECT_LT(total, 2000);
}

// Empty layers are skipped and don't use up a draw, so d moves on only for layers with splats.
// Each splat takes two triangles. The last comparison with draws.size() catches any extra draw.
TEST_F(VisorMudTest, EachLayerWithSplatsIsDrawnWithItsPictureLayerZeroFirst) {
  visor_mud_init();
  for (int i = 0; i < 60; ++i) visor_mud_throw_splat(0xFF000000u, 100, 100, 1);
  visor_mud_draw();
  size_t d = 0;
  for (int i = 0; i < kVisorMudLayers; ++i) {
    if (visor_mud_layer_count(i) == 0) continue;
    ASSERT_LT(d, draws.size());
    EXPECT_EQ(draws[d].texture, visor_mud_texture(i)) << i;
    EXPECT_EQ(draws[d].triangles, 2 * visor_mud_layer_count(i)) << i;
    ++d;
  }
  EXPECT_EQ(d, draws.size());
  EXPECT_EQ(draws[0].texture, visor_mud_texture(0));
}

}  // namespace

// --- As the player sees it ------------------------------------------------------

namespace {

// The demo oval on the OpenGL device from behind car 0, its exhausts
// flaming and mud on the visor. With RVA2_TEST_FRAMES set the frame is
// written there as a picture.
class RaceEffectsPictureTest : public SceneHarnessTest {
 protected:
  // The laps are set in the hook just before the mud starts, because the tear-off count is read at
  // that point; the other way round, the mud would start from an older lap count.
  void SetUp() override {
    visor_mud_test_reset();
    exhaust_test_reset();
    SceneHarnessOptions o;
    o.gl = true;
    o.cars = 4;
    o.log = false;
    o.before_start = [] {
      LT_SetCarRaceLaps(10, 0);
      visor_mud_init();
    };
    open_scene(o);
  }
  // If no scene was opened there is nothing to close, so the teardown stops at once. Otherwise the
  // mud is freed while the scene is still open.
  void TearDown() override {
    if (!open_) return;
    visor_mud_free();
    close_scene();
    visor_mud_test_reset();
    exhaust_test_reset();
    LT_test_reset();
  }
};

TEST_F(RaceEffectsPictureTest, MudCoversTheViewAndTheExhaustsFlame) {
  // The comma makes the frame render before it is read back. This picture, taken before any mud or
  // flame, is what the later pixels are compared with.
  std::vector<char> clean = (newrender_render_frame(nullptr), read_frame(640, 480));
  // Car 0 lifts off sharply: its two pipes, out past the tail where the
  // chase view sees them, flame.
  CarState& c = cars[0];
  // The flame needs a fall in engine speed between two updates: 6500 is above the high mark of
  // 6000, and 4000 is below the low mark of 4750. Both updates must run in this order, since one
  // alone would see no fall.
  c.motion_mode = kMotionSimulated;
  c.num_exhausts = 2;
  constexpr float kM = kDemoUnitsPerMetre;  // in metres
  c.exhausts[0] = {-0.6f * kM, 0.45f * kM, -2.6f * kM};
  c.exhausts[1] = {0.6f * kM, 0.45f * kM, -2.6f * kM};
  c.exhaust_high_rpm = 6000, c.exhaust_low_rpm = 4750, c.exhaust_high_to_low_time_needed = 60;
  c.engine_rpm = 6500;
  exhaust_update();
  c.engine_rpm = 4000;
  exhaust_update();
  ASSERT_EQ(exhaust_flame(0).active, 1);
  // Brown mud, three throws' worth, in the upper left.
  game_srand(3);
  // Three rows of four splats, centred at x 90 to 165 and y 80 to 120. The sixth, i = 5, is
  // centred at (115, 100), the pixel probed below.
  for (int i = 0; i < 12; ++i)
    visor_mud_throw_splat(0xFF6A4A2Cu, 90.0f + 25.0f * float(i % 4), 80.0f + 20.0f * float(i / 4),
                          1.0f);
  newrender_render_frame(nullptr);
  std::vector<char> rgb = read_frame(640, 480);
  save_frame_if_asked("race_effects", rgb, 640, 480);
  // The mud darkens the sky where it sits.
  const Rgb sky = probe(clean, 640, 115, 100), mud = probe(rgb, 640, 115, 100);
  // The mud's blue is only 44 (2C in hex), so covering the sky should lower the blue by more than
  // 40.
  EXPECT_LT(mud.b + 40, sky.b) << ::testing::PrintToString(sky) << " "
                               << ::testing::PrintToString(mud);
  // Some flame-coloured pixels (bright, orange to yellow) that were not there.
  int flame = 0;
  // The search starts at row 200, below the splats' centres. A pixel counts only if it is
  // flame-coloured now and was not in the clean frame, so scenery that was already orange adds
  // nothing.
  for (int y = 200; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const Rgb a = probe(rgb, 640, x, y), b = probe(clean, 640, x, y);
      if (a.r > 200 && a.g > 60 && a.b < 120 && !(b.r > 200 && b.g > 60 && b.b < 120)) ++flame;
    }
  EXPECT_GT(flame, 30);
}

}  // namespace
