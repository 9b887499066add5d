// The demo oval on the OpenGL device, headless, with the cars dressed in
// their composed paint and skid marks laid by a scripted slide. Probe
// pixels check the sponsor's logo on a car's side and the marks on the
// dirt; with RVA2_TEST_FRAMES set each frame is written there as a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/qs2_maths.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "presentation/newrender.h"
#include "presentation/skidmark.h"
#include "presentation/skin.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_hooks.h"
#include "race/damage.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/presentation/scene_harness.h"
#include "tests/presentation/scene_harness_test.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"
#include "tools/demo/qs2_demo.h"

namespace {

class SkinPictureTest : public SceneHarnessTest {
 protected:
  void SetUp() override {
    SceneHarnessOptions o;
    o.gl = true;
    o.skins = true;
    o.cars = 4;
    open_scene(o);
  }
  void TearDown() override {
    skidmark_test_reset();
    close_scene();
  }
  std::vector<char> render(const char* name) {
    newrender_render_frame(nullptr);
    std::vector<char> rgb = read_frame(640, 480);
    save_frame_if_asked(name, rgb, 640, 480);
    return rgb;
  }
  // The camera 7 m out from the car's right side (`side` 1) or left side
  // (-1), level with its door.
  static void look_at_side(int car, float side = 1.0f) {
    PhysicsFrame* f = scene_harness_frame();
    const FrameCarRecord& r = f->cars[car];
    CameraPose& c = f->camera;
    constexpr float kM = kDemoUnitsPerMetre;
    c.position = {r.position.x + side * r.right.x * 7.0f * kM, r.position.y + 0.7f * kM,
                  r.position.z + side * r.right.z * 7.0f * kM};
    c.forward = {-side * r.right.x, 0.0f, -side * r.right.z};
    QS2_Normalise3(&c.forward);
    c.up = {0, 1, 0};
    QS2_Cross3(&c.right, &c.up, &c.forward);
    c.follow_car = car;
    c.interior_car = -1;
    scene_harness_show();
  }
  static int count(const std::vector<char>& rgb, bool (*test)(Rgb)) {
    int n = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) n += test(probe(rgb, 640, x, y));
    return n;
  }
};

// The yellow of the first sponsor's panel, and the number board's black.
bool logo_yellow(Rgb c) { return c.r > 150 && c.g > 120 && c.b < 70 && c.r - c.b > 110; }
bool board_black(Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; }

TEST_F(SkinPictureTest, CarSideShowsTheSponsorsLogoAndTheNumberBoard) {
  newrender_set_mirror_allowed(0);
  // Each side has its own placements of the logos and the number.
  for (const float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side > 0 ? "right side" : "left side");
    look_at_side(0, side);
    const std::vector<char> f = render(side > 0 ? "skin_side" : "skin_left_side");
    EXPECT_GT(count(f, logo_yellow), 40);
    EXPECT_GT(count(f, board_black), 200);
  }
}

TEST_F(SkinPictureTest, SlideLeavesDarkMarksOnTheDirt) {
  newrender_set_mirror_allowed(0);
  NewrenderNeighbours scene = newrender_get_neighbours();
  scene.skidmark_draw = skidmark_draw;
  newrender_set_neighbours(&scene);
  skidmark_init();
  const std::vector<char> before = render("skid_before");
  // Car 0 slides across the dirt ahead of the camera, swinging its tail,
  // and goes back to its place.
  PhysicsFrame* f = scene_harness_frame();
  const FrameCarRecord home = f->cars[0];
  const CameraPose eye = f->camera;
  Vector3 ahead{eye.forward.x, 0.0f, eye.forward.z}, side{eye.right.x, 0.0f, eye.right.z};
  QS2_Normalise3(&ahead);
  QS2_Normalise3(&side);
  for (int k = 0; k <= 16; ++k) {
    FrameCarRecord& r = f->cars[0];
    const float along = 16.0f + 0.8f * float(k), across = 3.5f + 0.8f * std::sin(float(k) * 0.4f);
    r.position = {eye.position.x + ahead.x * along + side.x * across, home.position.y,
                  eye.position.z + ahead.z * along + side.z * across};
    r.forward = ahead;
    r.right = side;
    r.up = {0, 1, 0};
    scene_harness_show();
    for (int w = 0; w < 4; ++w) {
      car_wheel_render[0].skid[w] = 0.1f;
      car_wheel_render[0].terrain[w] = 0;
    }
    skidmark_update();
  }
  f->cars[0] = home;
  scene_harness_show();
  const std::vector<char> after = render("skid_after");
  // Between the camera and the car the dirt darkens where the marks lie.
  int darker = 0;
  for (int y = 240; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const Rgb a = probe(before, 640, x, y), b = probe(after, 640, x, y);
      if (a.r - b.r > 25 && a.g - b.g > 15) ++darker;
    }
  EXPECT_GT(darker, 400);
}

// A whole slot set-up on the demo data, on the recording device: names the
// catalogues do not know fall back, the model's body reaches the dents.
class SkinSetupTest : public SkinPictureTest {
 protected:
  void SetUp() override {
    SceneHarnessOptions o;
    o.skins = true;
    o.cars = 2;
    if (!open_scene(o)) return;
    graph_init();
    // The slots are set up again, as a race start sets them up, before
    // their textures load.
    QS2_AllocNameTables();
    CarNeighbours car = car_neighbours();
    car.slot_vehicle_type = skin_get_car_class;
    car_set_neighbours(&car);
  }
  void TearDown() override {
    car_set_neighbours(nullptr);
    graph_free();
    for (CarState& c : cars) damage_free_car(&c);  // the slots' set-ups
    SkinPictureTest::TearDown();
  }
  static std::string skin_source() {
    store_push_section(main_store, "");
    std::string s = store_get_string(main_store, "skin data source", "");
    store_pop_section(main_store);
    return s;
  }
};

TEST_F(SkinSetupTest, UnknownNamesFallBackAndTheBodyDents) {
  skin_setup_car_slot("mod_green\\3", 1, 0, 12, "Bolt Tyres");
  EXPECT_EQ(skin_source(), "mod_green");
  EXPECT_EQ(skin_get_car_class(1), 2);
  EXPECT_GT(cars[1].visual_damage.damage_point_count, 0);
  EXPECT_NE(newrender_get_car_model(1), nullptr);
  // A replay's or a peer's names: the first skin, no logos, no number.
  skin_setup_car_slot("..\\..\\elsewhere", 1, 0, 1234, "Nobody");
  EXPECT_EQ(skin_source(), skinlist_names[0]);
  EXPECT_EQ(
      skin_get_car_class(1),
      carlist_get_vehicle_type(carlist_find_car(skinlist_get_car(skinlist_names[0].c_str()))));
  EXPECT_GT(cars[1].visual_damage.damage_point_count, 0);
  EXPECT_STREQ(skin_get_ai_path(1), "data\\\\ai\\%s0");
}

}  // namespace
