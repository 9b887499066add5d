// The winner's celebration: the icons' drawing and timeline, and the scene
// on the demo data (its build from the store, the car choice, the skip,
// the end inside a walk of the callback stack, the movie road and a
// broken store), on the recording device with a fake clock; and one
// picture of it on the OpenGL device.
#include "presentation/winning_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_hierarchy.h"
#include "catalogue/carfonts.h"
#include "catalogue/sponsor_dirs.h"
#include "core/clock.h"
#include "core/path.h"
#include "store/store.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"
#include "tests/support/quad_recorder.h"

namespace {

// --- Icons ------------------------------------------------------------------

class WinAnimIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder gets the menus' own 640 x 480, so the scale is 1 and the tests can compare
    // drawn corners with an icon's rectangle directly.
    quad_recorder_install(640, 480);
    quad_recorder_clear();
  }
  // Builds an icon that travels 200 pixels to the right, from x 0..100 to x 200..300, between
  // seconds 2 and 4. Rectangles are left, top, right, bottom. Each test gets its own copy and
  // changes single fields of it, such as loop or end_time.
  static CWinAnimAnimatedIcon moving() {
    CWinAnimAnimatedIcon icon;
    icon.texture = 5;
    icon.start_time = 2;
    icon.end_time = 4;
    const float from[4] = {0, 100, 100, 140}, to[4] = {200, 100, 300, 140};
    std::copy(from, from + 4, icon.start_rect);
    std::copy(to, to + 4, icon.end_rect);
    // Component 0 of the colour is the alpha.
    icon.start_colour[0] = 0;  // fades in
    icon.blend = true;
    icon.u0 = 0, icon.v0 = 0, icon.u1 = 256, icon.v1 = 128;
    // The icon is drawn as two halves. The left one ends at mid_u0, mid_v0 (its bottom right
    // corner) and the right one begins at mid_u1, mid_v1 (its top left corner). Both use u 128, so
    // the picture continues across the join.
    icon.mid_u0 = 128, icon.mid_v0 = 128;
    icon.mid_u1 = 128, icon.mid_v1 = 0;
    return icon;
  }
  static const std::vector<RecordedQuad>& quads() { return quad_recorder_quads(); }
};

// The corners run top left, top right, bottom right, bottom left, so v[0] and v[2] together fix
// the whole rectangle.
TEST_F(WinAnimIconTest, AStillIconIsOneQuadWithItsRectangleTintAndPictureCorners) {
  CWinAnimIcon icon;
  icon.texture = 3;
  icon.left = 10, icon.top = 20, icon.right = 110, icon.bottom = 60;
  icon.colour = 0xFF336699u;
  icon.u0 = 0, icon.v0 = 0, icon.u1 = 256, icon.v1 = 128;
  icon.Draw(0.0f);
  ASSERT_EQ(quads().size(), 1u);
  const RecordedQuad& q = quads()[0];
  EXPECT_EQ(q.texture, 3);
  EXPECT_EQ(q.v[0].x, 10.0f);
  EXPECT_EQ(q.v[0].y, 20.0f);
  EXPECT_EQ(q.v[1].x, 110.0f);
  EXPECT_EQ(q.v[2].y, 60.0f);
  EXPECT_EQ(q.v[3].x, 10.0f);
  EXPECT_EQ(q.v[2].u, 256.0f);
  EXPECT_EQ(q.v[2].v, 128.0f);
  EXPECT_EQ(q.v[1].colour, 0xFF336699u);
  // No blend for an opaque tint: point then normal filtering only.
  EXPECT_EQ(quad_recorder_states(), (std::vector<RenderStateCommand>{34, 35}));
  // Without this the state list compared below would still hold the commands of the first draw.
  quad_recorder_clear();
  icon.blend = true;
  icon.Draw(0.0f);
  // Blending wraps the filtering pair: 42 comes before it and 43 after it.
  EXPECT_EQ(quad_recorder_states(), (std::vector<RenderStateCommand>{42, 34, 35, 43}));
}

// The rectangles are pixels of the menus' 640 x 480 screen: a larger
// screen (the window's) gets them scaled to it.
TEST_F(WinAnimIconTest, IconRectanglesAreScaledToTheScreen) {
  // The axes scale separately, x by 1280 / 640 = 2 and y by 720 / 480 = 1.5, so the corner 10, 20
  // lands on 20, 30 and the corner 110, 60 on 220, 90.
  quad_recorder_install(1280, 720);
  CWinAnimIcon icon;
  icon.left = 10, icon.top = 20, icon.right = 110, icon.bottom = 60;
  icon.Draw(0.0f);
  CWinAnimAnimatedIcon still_moving = moving();
  // The end time itself still belongs to the visible span; only a later time hides an icon that
  // does not loop.
  still_moving.Draw(4.0f);  // at its end rectangle: 200, 100 to 300, 140
  // One quad for the still icon and two halves for the moving one.
  ASSERT_EQ(quads().size(), 3u);
  EXPECT_EQ(quads()[0].v[0].x, 20.0f);
  EXPECT_EQ(quads()[0].v[0].y, 30.0f);
  EXPECT_EQ(quads()[0].v[2].x, 220.0f);
  EXPECT_EQ(quads()[0].v[2].y, 90.0f);
  EXPECT_EQ(quads()[1].v[0].x, 400.0f);
  EXPECT_EQ(quads()[2].v[2].x, 600.0f);
  EXPECT_EQ(quads()[2].v[2].y, 210.0f);
}

TEST_F(WinAnimIconTest, AMovingIconIsHiddenBeforeItsStartHalfwayInTheMiddleAndGoneAfter) {
  CWinAnimAnimatedIcon icon = moving();
  icon.Draw(1.9f);
  EXPECT_TRUE(quads().empty());
  icon.Draw(3.0f);
  ASSERT_EQ(quads().size(), 2u);
  const RecordedQuad& left = quads()[0];
  const RecordedQuad& right = quads()[1];
  // Halfway: left 100, right 200, the middle column 150; alpha half.
  EXPECT_EQ(left.v[0].x, 100.0f);
  EXPECT_EQ(left.v[1].x, 150.0f);
  EXPECT_EQ(right.v[0].x, 150.0f);
  EXPECT_EQ(right.v[1].x, 200.0f);
  // Half of 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(left.v[0].colour >> 24, 127u);
  // The halves show the picture up to and from the middle coordinates.
  EXPECT_EQ(left.v[1].u, 128.0f);
  EXPECT_EQ(left.v[2].v, 128.0f);
  EXPECT_EQ(right.v[0].u, 128.0f);
  EXPECT_EQ(right.v[0].v, 0.0f);
  EXPECT_EQ(right.v[2].u, 256.0f);
  EXPECT_EQ(right.v[2].v, 128.0f);
  EXPECT_EQ(quad_recorder_states(), (std::vector<RenderStateCommand>{42, 43}));
  quad_recorder_clear();
  icon.Draw(4.5f);
  EXPECT_TRUE(quads().empty());
}

TEST_F(WinAnimIconTest, ALoopingIconStartsAgainAtItsEnd) {
  CWinAnimAnimatedIcon icon = moving();
  icon.loop = true;
  // The round lasts 4 - 2 = 2 seconds. At 4.5 the icon is 2.5 seconds past its start, which is 0.5
  // into the second round, so it has moved 0.25 x 200 = 50 pixels.
  icon.Draw(4.5f);  // a quarter into the second round
  ASSERT_EQ(quads().size(), 2u);
  EXPECT_EQ(quads()[0].v[0].x, 50.0f);
  EXPECT_EQ(quads()[1].v[1].x, 150.0f);
  EXPECT_EQ(quads()[0].v[1].x, 100.0f);
}

TEST_F(WinAnimIconTest, EqualStartAndEndTimesShowTheEndStateFromTheStartOn) {
  CWinAnimAnimatedIcon icon = moving();
  // A span of zero length gives no fraction to interpolate with, so the icon has to take its end
  // state. It also stays visible at any later time: the draws at 2 and 9 seconds give two halves
  // each, four quads in all.
  icon.end_time = icon.start_time;
  icon.Draw(1.0f);
  EXPECT_TRUE(quads().empty());
  icon.Draw(2.0f);
  icon.Draw(9.0f);
  ASSERT_EQ(quads().size(), 4u);
  for (const RecordedQuad& q : quads()) {
    for (const ScreenVertex& v : q.v) {
      // A comparison with NaN is false, so a position that came from 0 / 0 would fail here too.
      EXPECT_TRUE(v.x >= 200.0f && v.x <= 300.0f) << v.x;
      EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
  }
}

// --- The scene on the demo data ----------------------------------------------------

struct Calls {
  // Stands in for the main loop's callback stack; push and remove below edit it and walk runs it.
  std::vector<void (*)()> stack;
  // pushes counts every push ever made, as the size of the stack falls again when a frame is
  // removed.
  int pushes = 0, done = 0, music_stops = 0, video_frames = 0;
  std::vector<int> music;
  // One "skin;number;sponsor" entry for each call, with "-" for a null sponsor.
  std::vector<std::string> gallery;
  const char* garage = nullptr;
  int number = 0;
};
// The fakes are free functions and lambdas without captures, so they can share results only
// through a global. SetUp replaces it with a fresh one for each test.
Calls calls;

void push(void (*frame)(), void (*)(), void (*)()) {
  calls.stack.push_back(frame);
  ++calls.pushes;
}
// Erasing moves the later entries down by one, also while walk is in the middle of the stack.
void remove(void (*frame)()) { std::erase(calls.stack, frame); }
void on_done() { ++calls.done; }
// Plays a movie of three frames by calling the frame callback itself and then reports 1, a movie
// that ran to its end.
int fake_movie(const char*, int, void (*frame)()) {
  for (int i = 0; i < 3; ++i) {
    frame();
    ++calls.video_frames;
  }
  return 1;
}
// The main loop's walk: every frame of the stack once, tolerating removal.
void walk() {
  for (size_t i = 0; i < calls.stack.size();) {
    void (*frame)() = calls.stack[i];
    frame();
    // The index moves on only if the entry is still in its place. If a frame at 0 removes itself,
    // the next entry slides into 0 and i stays 0, so that entry is neither skipped nor run twice.
    if (i < calls.stack.size() && calls.stack[i] == frame) ++i;
  }
}

class WinningAnimationTest : public SceneHarnessTest {
 protected:
  void SetUp() override {
    SceneHarnessOptions o;
    o.gl = gl();
    o.cars = 1;
    o.log = false;
    // Leaves before the fonts, the sponsors and the clock are set up; TearDown has the matching
    // test of open_.
    if (!open_scene(o)) return;
    // The paint's numbers and logos.
    sponsor_dirs_scan();
    carfonts_init();
    calls = Calls();
    clock_init();
    clock_reset();
    winning_animation_test_reset();
    // The table is a member of the fixture, so it lives as long as the test and a test can change
    // one entry and install it again.
    WinningAnimationNeighbours& n = n_;
    n = WinningAnimationNeighbours{};
    n.callback_push = push;
    n.callback_remove = remove;
    n.play_win_music = [](int m) { calls.music.push_back(m); };
    n.stop_win_music = [] { ++calls.music_stops; };
    n.add_gallery_movie = [](const char* skin, int number, const char* sponsor) {
      calls.gallery.push_back(std::string(skin) + ";" + std::to_string(number) + ";" +
                              (sponsor ? sponsor : "-"));
    };
    // Reads the global at the time of the call, so a test can choose the garage car after SetUp
    // has run.
    n.garage_skin = [] { return calls.garage; };
    n.player_car_number = [] { return calls.number; };
    winning_animation_set_neighbours(&n);
  }
  void TearDown() override {
    if (!open_) return;
    winning_animation_test_reset();
    carfonts_free();
    sponsor_dirs_free();
    close_scene();
    clock_shutdown();
  }
  // SetUp calls this, not the constructor, so the override in a derived fixture takes effect.
  virtual bool gl() const { return false; }
  void reinstall() { winning_animation_set_neighbours(&n_); }

  WinningAnimationNeighbours n_{};
  FakeTime time_;
};

TEST_F(WinningAnimationTest, TheStoreBuildsCarTrophyLightsAndIconsAndTheFrameGoesOnTheStack) {
  CWinningAnimation* a = winning_animation_start(on_done, "demo_red", 7, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(winning_animation_current(), a);
  EXPECT_TRUE(a->running);
  ASSERT_TRUE(a->car && a->car->hierarchy);
  // The demo car's top level has six parts: spoiler, windows, four wheels.
  EXPECT_EQ(D3D8_GetHierarchyPartCount(a->car->hierarchy), 6);
  EXPECT_GE(a->car->body, 0);
  EXPECT_FLOAT_EQ(a->car->rotation_speed, 0.12f);
  // "Pro Stock" has no trophy of its own.
  EXPECT_EQ(a->trophy_class, "generic");
  ASSERT_TRUE(a->trophy && a->trophy->hierarchy);
  ASSERT_EQ(a->lights.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->lights[size_t(i)].index, i);
  // A quarter of a full circle in radians, about 1.571.
  EXPECT_FLOAT_EQ(a->lights[1].rotation_speed, 0.25f * 6.2831855f);
  ASSERT_EQ(a->icons.size(), 3u);
  // dynamic_cast gives null for an icon that is not of the animated type: the first icon stands
  // still and the second one moves.
  EXPECT_EQ(dynamic_cast<CWinAnimAnimatedIcon*>(a->icons[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<CWinAnimAnimatedIcon*>(a->icons[1].get()), nullptr);
  for (const auto& icon : a->icons) {
    EXPECT_GE(icon->texture, 0);
    EXPECT_TRUE(icon->owns_texture);
  }
  EXPECT_EQ(a->icons[0]->right, 470.0f);
  EXPECT_EQ(a->movie, 0);
  EXPECT_EQ(calls.pushes, 1);
  ASSERT_EQ(calls.music.size(), 1u);
  // Either tune is accepted, because the test does not fix the choice.
  EXPECT_TRUE(calls.music[0] == 0 || calls.music[0] == 1);
  EXPECT_EQ(calls.gallery, (std::vector<std::string>{"demo_red;7;-"}));

  // A second start changes nothing.
  EXPECT_EQ(winning_animation_start(on_done, "late_blue", 3, nullptr), a);
  EXPECT_EQ(calls.pushes, 1);
  EXPECT_EQ(calls.gallery.size(), 1u);
}

TEST_F(WinningAnimationTest, ASkipCountsOnlyAfterOneSecondAndTheEndInsideTheWalkIsSafe) {
  ASSERT_NE(winning_animation_start(on_done, "demo_red", 7, nullptr), nullptr);
  time_.advance_ms(900);
  winning_animation_skip();
  walk();
  EXPECT_NE(winning_animation_current(), nullptr);
  EXPECT_EQ(calls.done, 0);
  // Now 1.1 seconds have passed since the start, so this skip is accepted where the one at 0.9 was
  // not.
  time_.advance_ms(200);
  winning_animation_skip();
  // An entry after the scene's still runs in the same walk.
  static int after = 0;
  after = 0;
  calls.stack.push_back([] { ++after; });
  walk();
  EXPECT_EQ(winning_animation_current(), nullptr);
  EXPECT_EQ(calls.done, 1);
  EXPECT_EQ(calls.music_stops, 1);
  EXPECT_EQ(after, 1);
  // The entry left over is the counter's; the scene's own is gone.
  ASSERT_EQ(calls.stack.size(), 1u);
  // Nothing is left to run or to end twice.
  winning_animation_frame();
  winning_animation_skip();
  EXPECT_EQ(calls.done, 1);
}

TEST_F(WinningAnimationTest, TheLightsCircleExceptThoseThatDoNotTurn) {
  CWinningAnimation* a = winning_animation_start(on_done, "demo_red", 7, nullptr);
  ASSERT_NE(a, nullptr);
  time_.advance_seconds(1.0);
  winning_animation_frame();
  EXPECT_NEAR(a->elapsed, 1.0f, 1e-3f);
  EXPECT_EQ(a->lights[0].rotation_speed, 0.0f);
  EXPECT_NE(a->lights[2].rotation_speed, 0.0f);
}

TEST_F(WinningAnimationTest, AnUnknownSkinShowsTheFirstModifiedWithTheGenericTrophy) {
  // The number and the sponsor asked for are kept; only the skin is replaced, and the gallery gets
  // the replacement's name.
  CWinningAnimation* a = winning_animation_start(on_done, "no_such_skin", 4, "Acme Oil");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->trophy_class, "generic");
  // The first of the modified's skins in the skin list.
  EXPECT_EQ(calls.gallery, (std::vector<std::string>{"mod_cyan;4;Acme Oil"}));
}

TEST_F(WinningAnimationTest, WithoutASkinTheCareersCurrentCarAndNumberAreShown) {
  calls.garage = "late_blue";
  calls.number = 42;
  ASSERT_NE(winning_animation_start(on_done, nullptr, -1, nullptr), nullptr);
  EXPECT_EQ(calls.gallery, (std::vector<std::string>{"late_blue;42;-"}));
  // The first scene has to go, or the next start would only return it.
  winning_animation_test_reset();
  reinstall();
  calls.gallery.clear();
  // With no garage car either, the scene still starts and still reports one car to the gallery.
  calls.garage = nullptr;
  ASSERT_NE(winning_animation_start(on_done, nullptr, -1, nullptr), nullptr);
  EXPECT_EQ(calls.gallery.size(), 1u);
}

TEST_F(WinningAnimationTest, AMovieThatPlaysThroughEndsTheSceneAndTheStartReturnsNone) {
  // The store names a movie that exists as a loose file.
  struct MovieName {
    explicit MovieName(const char* name) { set(name); }
    // Takes the name out again however the test ends, also when an ASSERT returns early, so other
    // tests find no movie in the store.
    ~MovieName() { set(""); }
    static void set(const char* name) {
      const std::string path =
          std::string(data_dir) + "misc\\winning_animation\\winning_animation.str";
      // The whole store is loaded before the one key is changed, so saving it keeps the other
      // sections.
      Store* s = store_create();
      store_set_filename(s, path.c_str());
      EXPECT_EQ(store_load(s), 0);
      store_push_section(s, "movie");
      store_set_string(s, "file name", name);
      store_pop_section(s);
      EXPECT_EQ(store_save(s), 0);
      store_free(s);
    }
  } movie("celebrate.avi");
  std::filesystem::create_directories("data/movies");
  FILE* f = std::fopen("data/movies/celebrate.avi", "wb");
  ASSERT_NE(f, nullptr);
  // The file only has to exist, since fake_movie never opens it.
  std::fputs("RIFF", f);
  std::fclose(f);

  n_.video_play = fake_movie;
  reinstall();
  // The movie plays inside the start call, which calls on_done and stops the music before it
  // returns. There is no scene left to return, and nothing was pushed because the player ran the
  // frames itself.
  EXPECT_EQ(winning_animation_start(on_done, "demo_red", 7, nullptr), nullptr);
  EXPECT_EQ(calls.video_frames, 3);
  EXPECT_EQ(calls.done, 1);
  EXPECT_EQ(calls.music_stops, 1);
  EXPECT_EQ(calls.pushes, 0);
  EXPECT_EQ(winning_animation_current(), nullptr);
}

TEST_F(WinningAnimationTest, AMissingStoreStopsWithItsPath) {
  const char* saved = data_dir;
  // Points the global data folder at a place without files; it is put back at the end for the
  // tests that follow.
  data_dir = "nowhere\\";
  const std::string path = "nowhere\\misc\\winning_animation\\winning_animation.str";
  EXPECT_FATAL(winning_animation_start(on_done, "demo_red", 7, nullptr),
               "Error reading winning animation store (" + path + "): " + store_error_text(3));
  data_dir = saved;
}

class WinningAnimationPictureTest : public WinningAnimationTest {
 protected:
  bool gl() const override { return true; }
};

TEST_F(WinningAnimationPictureTest, TheCarTrophyAndBannerShow) {
  CWinningAnimation* a = winning_animation_start(on_done, "demo_red", 7, nullptr);
  ASSERT_NE(a, nullptr);
  time_.advance_seconds(2.5);
  const RenderDriver* d = QS2_GetDriver();
  d->ClearScreen();
  d->SetState(15);
  winning_animation_frame();
  d->SetState(16);
  std::vector<char> rgb = read_frame(640, 480);
  save_frame_if_asked("winning_animation", rgb, 640, 480);
  int red = 0, gold = 0;
  // The rows from 120 to 379 leave out the banner near the top, whose gold cloth would otherwise
  // count as trophy. Red needs green below 70 and gold needs it above 100, so no pixel counts
  // twice.
  for (int y = 120; y < 380; ++y)
    for (int x = 0; x < 640; ++x) {
      const Rgb c = probe(rgb, 640, x, y);
      if (c.r > 120 && c.g < 70 && c.b < 70) ++red;
      // The last condition asks for a clear distance between red and blue: 155, 110, 80 passes the
      // other three limits but not this one.
      if (c.r > 150 && c.g > 100 && c.b < 90 && c.r > c.b + 80) ++gold;
    }
  EXPECT_GT(red, 1500) << "the red car";
  EXPECT_GT(gold, 800) << "the gold trophy";
  // The banner's gold cloth between its letters.
  const Rgb banner = probe(rgb, 640, 200, 30);
  EXPECT_TRUE(banner.r > 150 && banner.g > 110 && banner.b < 90)
      << ::testing::PrintToString(banner);
}

}  // namespace
