// The race scene against the recording device: the order of a frame's
// passes, the mirror, the cars' culling and detail, the frame stamps, and
// the set-up's checks of the track, mirror and suspension data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/engine_types.h"
#include "QS2/lod.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "catalogue/tracklist.h"
#include "presentation/newrender.h"
#include "presentation/newrender_internal.h"
#include "race/car_physics_hooks.h"
#include "race/race_settings.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tests/support/hook_fixture.h"
#include "tools/demo/qs2_demo.h"

namespace {

#define EXPECT_FATAL_CONTAINS(statement, part)                                              \
  do {                                                                                      \
    try {                                                                                   \
      statement;                                                                            \
      ADD_FAILURE() << "expected a fatal error with: " << (part);                           \
    } catch (const FatalError& fatal_) {                                                    \
      EXPECT_NE(std::string(fatal_.what()).find(part), std::string::npos) << fatal_.what(); \
    }                                                                                       \
  } while (0)

class SceneTest : public SceneHarnessTest {
 protected:
  void open(int cars = 16, int car_detail = 1) {
    SceneHarnessOptions o;
    o.cars = cars;
    o.car_detail = car_detail;
    if (!open_scene(o)) return;
    clear();
  }
  static void clear() {
    scene_harness_log().clear();
    scene_harness_stamps().clear();
  }
  static std::vector<std::string>& log() { return scene_harness_log(); }
  static int count(const std::string& call) {
    return int(std::count(log().begin(), log().end(), call));
  }
  static int first(const std::string& call) {
    const auto it = std::find(log().begin(), log().end(), call);
    return it == log().end() ? -1 : int(it - log().begin());
  }
  static int last(const std::string& call) {
    const auto it = std::find(log().rbegin(), log().rend(), call);
    return it == log().rend() ? -1 : int(log().rend() - it) - 1;
  }
  // Car `car` on the camera's line of sight, `distance` ahead (negative:
  // behind the camera).
  static void place(int car, float distance) {
    PhysicsFrame* f = scene_harness_frame();
    const CameraPose& p = f->camera;
    FrameCarRecord& r = f->cars[car];
    r.position = {p.position.x + p.forward.x * distance, p.position.y + p.forward.y * distance,
                  p.position.z + p.forward.z * distance};
    scene_harness_show();
  }
  // The race ends as the engine's scene reset ends it, so the track can be
  // set up again.
  static void end_race() {
    newrender_end_race();
    QS2_LodFreeAll();
    QS2_ResetScene();
  }
  static void set_track_key(void (*set)(Store*)) {
    Store* ts = tracklist_stores[size_t(tracklist_get_track_index("oval"))];
    store_push_section(ts, "");
    set(ts);
    store_pop_section(ts);
  }
};

TEST_F(SceneTest, FrameDrawsTrackThenCarsThenMirrorAndEndsTheScene) {
  open();
  EXPECT_EQ(newrender_render_frame(nullptr), 1);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log()[0], "ClearScreen");
  EXPECT_EQ(log()[1], "SetState(15)");
  EXPECT_EQ(log().back(), "SetState(16)");
  EXPECT_GT(count("RenderObject(track)"), 0);
  // Every car but the last row, 70 m and more behind the followed car:
  // beyond the mirror's "rear fog stop" of 400 units (67 m).
  for (int car = 0; car < 14; ++car)
    EXPECT_GT(count("RenderObject(car" + std::to_string(car) + ")"), 0) << car;
  for (int car = 14; car < 16; ++car)
    EXPECT_EQ(count("RenderObject(car" + std::to_string(car) + ")"), 0) << car;
  // The main view's track comes before its cars.
  EXPECT_LT(first("RenderObject(track)"), first("RenderObject(car0)"));
  EXPECT_EQ(std::count(log().begin() + first("RenderObject(car0)"),
                       log().begin() + first("DrawQuad"), "RenderObject(track)"),
            0);
  // The mirror: its background, its twelve frame lines, then its own
  // track and the cars behind the followed one (not that one).
  EXPECT_EQ(count("DrawQuad"), 1);
  EXPECT_EQ(count("DrawLine"), 12);
  EXPECT_GT(first("DrawQuad"), last("RenderObject(car0)"));
  EXPECT_GT(last("RenderObject(track)"), first("DrawQuad"));
  EXPECT_GT(last("RenderObject(car13)"), first("DrawQuad"));
  EXPECT_LT(last("SetState(51)"), last("SetState(16)"));
}

TEST_F(SceneTest, EveryDrawPassHasItsOwnStampSoTheNextFrameDrawsTheTrackAgain) {
  open();
  newrender_render_frame(nullptr);
  const int first_frame = count("RenderObject(track)");
  std::vector<int> stamps = scene_harness_stamps();
  clear();
  newrender_render_frame(nullptr);
  EXPECT_EQ(count("RenderObject(track)"), first_frame);
  // Stamps only grow from pass to pass and frame to frame.
  stamps.insert(stamps.end(), scene_harness_stamps().begin(), scene_harness_stamps().end());
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

TEST_F(SceneTest, MirrorNeedsAFollowedCarAndThePermission) {
  open();
  scene_harness_frame()->camera.follow_car = 255;
  scene_harness_show();
  newrender_render_frame(nullptr);
  EXPECT_EQ(count("DrawQuad"), 0);
  scene_harness_frame()->camera.follow_car = 0;
  scene_harness_show();
  newrender_set_mirror_allowed(0);
  clear();
  newrender_render_frame(nullptr);
  EXPECT_EQ(count("DrawQuad"), 0);
}

TEST_F(SceneTest, MirrorRectangleAndARearAspectOfZeroRefused) {
  open(1);
  const NewrenderMirror m = newrender_get_mirror();
  // 640 x 480: a = 4, w = 192 centred 10 pixels right of the middle.
  EXPECT_EQ(m.left, 234);
  EXPECT_EQ(m.right, 426);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.bottom, 48);
  EXPECT_FLOAT_EQ(m.cull_y, 3.0f);
  for (float aspect : {0.0f, -2.0f}) {
    store_push_section(main_store, "rear view parameters");
    store_set_float(main_store, "rear aspect", aspect);
    store_pop_section(main_store);
    end_race();
    newrender_setup_track("oval", 0.0f);
    EXPECT_EQ(newrender_get_mirror().bottom, 48) << aspect;
    EXPECT_TRUE(std::isfinite(newrender_get_mirror().aspect));
  }
  // A width and an offset no pixel count holds give the ends of the range.
  store_push_section(main_store, "rear view parameters");
  store_set_float(main_store, "rear aspect", 4.0f);
  store_set_float(main_store, "rear width", 1e30f);
  store_set_float(main_store, "rear yoffset", -1e30f);
  store_pop_section(main_store);
  end_race();
  newrender_setup_track("oval", 0.0f);
  EXPECT_EQ(newrender_get_mirror().left, INT32_MIN);
  EXPECT_EQ(newrender_get_mirror().right, INT32_MAX);
  EXPECT_EQ(newrender_get_mirror().top, INT32_MIN);
}

TEST_F(SceneTest, SkyColourNeedsThreeValuesClampedToBytes) {
  open(1);
  set_track_key([](Store* s) {
    const int sky[3] = {300, -5, 128};
    store_set_int_array(s, "sky colour", sky, 3);
  });
  end_race();
  newrender_setup_track("oval", 0.0f);
  EXPECT_EQ(newrender_get_sky_colour(), 0xFF8000FFu);
  set_track_key([](Store* s) {
    const int sky[2] = {10, 20};
    store_set_int_array(s, "sky colour", sky, 2);
  });
  end_race();
  EXPECT_FATAL(newrender_setup_track("oval", 0.0f), "registry error:\nmissing 'sky colour'");
}

// The session turned the wetness into the dryness and set the grip's
// wetness itself: the scene converts nothing again.
TEST_F(SceneTest, DrynessLeavesTheGripsWetnessAsTheSessionSetIt) {
  open(1);
  RaceSettings settings = race_settings();
  settings.track_wetness = 0.75f;
  race_settings_set(settings);
  end_race();
  newrender_setup_track("oval", 0.25f);
  EXPECT_FLOAT_EQ(race_settings().track_wetness, 0.75f);
}

// The surface and traction map are chosen by how wet the track is: the
// scene hands on the wetness its dryness was made from.
float g_surface_wetness = -1.0f;
void record_surface(const char*, int, float wetness) { g_surface_wetness = wetness; }

TEST_F(SceneTest, TheTrackSurfaceIsPreparedForTheWetness) {
  open(1);
  NewrenderNeighbours hooks = harmless_hooks<NewrenderNeighbours>();
  hooks.terrain_prepare_track = record_surface;
  newrender_set_neighbours(&hooks);
  end_race();
  newrender_setup_track("oval", 0.25f);
  newrender_set_neighbours(nullptr);
  EXPECT_FLOAT_EQ(g_surface_wetness, 0.75f);
}

struct ExtensionCase {
  const char* name;
  const char* path;
  const char* want;
};
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }
class ReplaceExtension : public ::testing::TestWithParam<ExtensionCase> {};
TEST_P(ReplaceExtension, OnlyTheLastComponentsExtension) {
  char out[256];
  newrender_replace_extension(GetParam().path, "alp", out, int(sizeof out));
  EXPECT_STREQ(out, GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(
    Paths, ReplaceExtension,
    ::testing::Values(ExtensionCase{"plain", "data\\tracks\\oval\\track.qs2",
                                    "data\\tracks\\oval\\track.alp"},
                      ExtensionCase{"four_letters", "t\\track.qs2x", "t\\track.alp"},
                      ExtensionCase{"dotted_folder", "data\\v1.2\\track", ""},
                      ExtensionCase{"two_dots", "a\\t.tar.qs2", "a\\t.tar.alp"},
                      ExtensionCase{"no_dot", "track", ""}),
    [](const auto& c) { return std::string(c.param.name); });

// The oval's floodlights pull every car's shadow-light point from straight
// above the car towards them, so that the shadow falls on the dirt beside
// the car rather than under it: on the straights and in the turns, on the
// inner and outer lanes, the point stands at least as far to the side as
// it stands above the car, and near enough for the shadow to keep it.
TEST_F(SceneTest, DemoOvalFloodlightsThrowEachCarsShadowBesideIt) {
  open(1);
  const Qs2OvalParams oval;
  const float a = oval.straight_length / 2, pi = std::numbers::pi_v<float>;
  for (int part = 0; part < 4; ++part)
    for (float along : {0.0f, 0.3f, 0.5f, 0.8f})
      for (float across : {0.1f, 0.9f}) {
        // As the oval lays its sections out: 0 north straight, 1 east turn,
        // 2 south straight, 3 west turn.
        const float r = oval.turn_radius + across * oval.track_width, phi = along * pi;
        const float bank = std::sin(phi) * across * oval.bank_height;
        const Vector3 c = part == 0   ? Vector3{-a + 2 * a * along, 0, r}
                          : part == 1 ? Vector3{a + r * std::sin(phi), bank, r * std::cos(phi)}
                          : part == 2 ? Vector3{a - 2 * a * along, 0, -r}
                                      : Vector3{-a - r * std::sin(phi), bank, -r * std::cos(phi)};
        SCOPED_TRACE(::testing::Message() << "car at " << c.x << ", " << c.z);
        ASSERT_EQ(D3D8_SelectLights(0, c.x, c.y, c.z), 1);
        const Vector3* p = D3D8_GetShadowLightPoint(0);
        ASSERT_NE(p, nullptr);
        const float aside = std::hypot(p->x - c.x, p->z - c.z), above = p->y - c.y;
        EXPECT_GT(above, 0.0f);
        EXPECT_GE(aside, 0.9f * above) << "above " << above;
        EXPECT_LT(std::hypot(aside, above), 900.0f);
      }
}

TEST_F(SceneTest, CulledCarsStayDrawnTwentyFramesAfterTheyWereLastSeen) {
  open(2);
  newrender_set_mirror_allowed(0);
  place(1, 120.0f);
  newrender_render_frame(nullptr);
  EXPECT_TRUE(newrender_car_visible(1));
  const int seen = newrender_car_last_seen(1);
  place(1, -120.0f);
  for (int i = 1; i <= 20; ++i) {
    newrender_render_frame(nullptr);
    EXPECT_TRUE(newrender_car_visible(1)) << i;
  }
  newrender_render_frame(nullptr);
  EXPECT_FALSE(newrender_car_visible(1));
  EXPECT_EQ(newrender_car_last_seen(1), seen);
}

TEST_F(SceneTest, ACarNearerThanFiftyIsAlwaysDrawnOneAtFiftyIsTested) {
  open(2);
  newrender_set_mirror_allowed(0);
  for (int i = 0; i < 25; ++i) newrender_render_frame(nullptr);  // long after any sighting
  place(1, -49.9f);
  newrender_render_frame(nullptr);
  EXPECT_TRUE(newrender_car_visible(1));
  for (int i = 0; i < 25; ++i) newrender_render_frame(nullptr);
  place(1, -50.0f);
  for (int i = 0; i < 25; ++i) newrender_render_frame(nullptr);
  EXPECT_FALSE(newrender_car_visible(1));
}

TEST_F(SceneTest, CarDetailTwoDrawsEveryCarAtItsMostDetailedLevelAndZeroAtItsLeast) {
  for (int detail : {2, 0}) {
    open(16, detail);
    newrender_set_mirror_allowed(0);
    newrender_render_frame(nullptr);
    int counts[3];
    newrender_get_car_counts(counts);
    // Every car drawn (those in view or within 50 units) at the one level.
    EXPECT_GT(counts[detail == 2 ? 0 : 2], 0) << detail;
    EXPECT_EQ(counts[1], 0) << detail;
    EXPECT_EQ(counts[detail == 2 ? 2 : 0], 0) << detail;
    const SceneNode* model = newrender_get_car_model(0);
    const auto* body = static_cast<const EngineObject*>(model->meshes.head.next->data);
    EXPECT_EQ(body->lod->level, detail == 2 ? body->lod->level_count - 1 : 0);
    close_scene();
  }
}

class SuspensionTest : public SceneTest {
 protected:
  NewrenderSlot& slot() { return newrender_state().slots[3]; }
  void read(const std::string& text) {
    newrender_read_suspension(slot(), text, "data\\cars\\demo\\test.sus", "demo");
  }
};

TEST_F(SuspensionTest, FendersFollowTheirWheelsExtension) {
  open(4);
  ASSERT_TRUE(slot().has_suspension);
  ASSERT_EQ(slot().suspension.size(), 3u);
  const NewrenderWheelPoints& fl = slot().suspension[0].wheels[0];
  ASSERT_EQ(fl.vertices.size(), 8u);
  scene_harness_frame()->cars[3].extension[0] = 0.2f;
  place(3, 100.0f);  // in view ahead
  newrender_set_mirror_allowed(0);
  // Within 260 units the car is drawn at its middle level (d = 1).
  newrender_render_frame(nullptr);
  const NewrenderWheelPoints& mid = slot().suspension[1].wheels[0];
  EXPECT_FLOAT_EQ(mid.vertices[0]->position.y, mid.rest[0].y - 0.2f);
}

TEST_F(SuspensionTest, BrokenFilesStopWithTheirMessage) {
  open(4);
  EXPECT_FATAL(
      read("lodx\n0\n0\n0\n0\n"),
      "Last character of string 'lodx' is not a digit\ndata\\cars\\demo\\test.sus, line 1");
  EXPECT_FATAL(read("lod0\n1\n9.0,9.0,9.0\n0\n0\n0\n"),
               "Couldn't find point in suspension file for demo (lod level 0, wheel 0, point 0)\n"
               "data\\cars\\demo\\test.sus, line 3");
  EXPECT_FATAL_CONTAINS(read("lod7\n0\n0\n0\n0\n"), "names lod level 7 of a body with 3 levels");
  EXPECT_FATAL_CONTAINS(read("lod0\n100000\n"), "100000 points for wheel 0 of lod level 0");
  EXPECT_FATAL_CONTAINS(read("lod0\n-1\n"), "-1 points for wheel 0");
  EXPECT_FATAL_CONTAINS(read("lod0\n1\n0.5;0.5;0.5\n"), "a point lacks its commas");
  EXPECT_FATAL_CONTAINS(read("lod0\n2\n"), "a point coordinate is not a number");
  EXPECT_FATAL_CONTAINS(read(std::string(80, 'a') + "0\n"), "a level name is too long");
}

}  // namespace
