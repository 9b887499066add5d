// The race cameras on recorded car frames: every mode's pose, the look-aside
// ease on a hand-driven clock, view cycling and the chase camera's casts
// against a wall of the scene.
#include "presentation/camera.h"

#include <cmath>

#include <filesystem>
#include <fstream>

#include "FilePacker/pack.h"
#include "FilePacker/pack_int.h"
#include "race/car.h"
#include "tests/support/case_names.h"
#include "tests/support/demo_world.h"
#include "tests/support/scene_models.h"
#include "tools/mkdemo/demo.h"

namespace {

// Checks the race cameras by feeding them a hand-made frame: a test places cars in it, picks a
// mode or view, calls camera_update, and reads the pose that the update writes back into the same
// frame. The fixture loads the demo's tuning files through camera_init and swaps the game clock
// for this variable, so time stands still unless a test moves it. Cars, camera and pack files are
// global state, so the fixture resets the first two around each test and shuts the pack files down
// after every read.
double g_now = 0;
double fake_time() { return g_now; }

float len(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dist(Vector3 a, Vector3 b) { return len({a.x - b.x, a.y - b.y, a.z - b.z}); }
// Rejects a pose with a NaN or infinity in its position or any axis, which the near and
// greater-than checks would report less plainly.
bool finite(const CameraPose& p) {
  for (const Vector3& v : {p.position, p.right, p.up, p.forward})
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return true;
}

class CameraTest : public SceneTest {
 protected:
  // Tuning has to be on disk before read_tuning runs, and the resets come first so that nothing
  // set here is wiped. The two empty strings keep the demo's own files.
  void SetUp() override {
    SceneTest::SetUp();
    car_test_reset();
    camera_test_reset();
    // The demo's camera tuning (with the presentation's other files).
    demo_world_write(dir_.path(), {demo_write_scene});
    read_tuning("", "");
    // The other hooks stay null; the clock is the one replaced.
    CameraNeighbours hooks{};
    hooks.game_time = fake_time;
    camera_set_neighbours(&hooks);
    g_now = 10.0;
    car_count = 2;
    // Offsets from the car's position: with the car at height 0.5, the cockpit eye ends up at 0.5
    // + 1.1 = 1.6.
    cars[0].cockpit = {-0.35f, 1.1f, -0.3f};
    cars[0].core_base = {0, 0.8f, 0};
    car_set_view_car(0);
    // Car 0 at (0, 0.5, 0) heading +z; car 1 beside it.
    place(0, {0, 0.5f, 0}, {0, 0, 1});
    place(1, {6, 0.5f, 0}, {0, 0, 1});
  }
  // Undoes the globals before the base fixture takes its scene down.
  void TearDown() override {
    camera_test_reset();
    car_test_reset();
    SceneTest::TearDown();
  }
  // Reads the two tuning files from a scratch game folder.
  void read_tuning(const std::string& camera, const std::string& ttf) {
    // The game's paths are relative, so the scratch folder must be the current one for as long as
    // files are made and read.
    ScopedChdir in(dir_.path());
    std::filesystem::create_directories("data/graphs");
    // An empty string leaves whatever file is there, or its absence, as it is; the missing-file
    // test depends on that.
    if (!camera.empty()) std::ofstream("data/graphs/camera.txt") << camera;
    if (!ttf.empty()) std::ofstream("data/graphs/ttf.txt") << ttf;
    pack_create("data.pf");
    pack_create("store.pf");
    fpi_init();
    // A missing tuning file makes camera_init throw. The pack files are shut down on that path
    // too, so that a later call can open them again, and the error goes on to the caller.
    try {
      camera_init();
    } catch (...) {
      fpi_shutdown();
      throw;
    }
    fpi_shutdown();
  }
  // Expects a level forward of length 1. Right is up x forward, so heading +z gives right = +x; a
  // tilted or longer forward would leave the axes no longer square or unit.
  void place(int car, Vector3 at, Vector3 forward) {
    FrameCarRecord& r = frame.cars[car];
    r.position = at;
    r.forward = forward;
    r.up = {0, 1, 0};
    r.right = {forward.z, 0, -forward.x};
  }
  // n updates with the car moving forward one unit each.
  void drive(int n) {
    for (int i = 0; i < n; ++i) {
      frame.cars[0].position.z += 1.0f;
      camera_update(&frame);
    }
  }
  // Both input and output: camera_update reads the cars and fills in `camera`.
  PhysicsFrame frame{};
};

// One mode with the car numbers its pose should carry; 255 stands for no car.
struct ModeCase {
  const char* name;
  int mode;
  uint8_t follow, interior;
};
// Lets GoogleTest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CameraModes : public CameraTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CameraModes, PoseIsFiniteWithUnitAxesAndTheModesCarBytes) {
  const ModeCase& c = GetParam();
  camera_set_mode(c.mode);
  // Leaves car 0 at z = 20, so a camera that follows it can be told from one that stays put.
  drive(20);
  const CameraPose& p = frame.camera;
  ASSERT_TRUE(finite(p));
  EXPECT_NEAR(len(p.forward), 1.0f, 1e-3f);
  EXPECT_NEAR(len(p.up), 1.0f, 1e-3f);
  EXPECT_EQ(p.follow_car, c.follow);
  EXPECT_EQ(p.interior_car, c.interior);
  const Vector3 car = frame.cars[0].position;
  const Vector3 to_car{car.x - p.position.x, car.y - p.position.y, car.z - p.position.z};
  // The cosine of the angle between the view direction and the line to the car: 1 is dead centre,
  // 0.999 about 2.6 degrees off and 0.9 about 26. It relies on forward having length 1, checked
  // above.
  const float facing =
      (to_car.x * p.forward.x + to_car.y * p.forward.y + to_car.z * p.forward.z) / len(to_car);
  switch (c.mode) {
    case kCameraCar:
    case kCameraCarSee:
      EXPECT_NEAR(p.position.x, -0.35f, 1e-4f);
      EXPECT_NEAR(p.position.y, 1.6f, 1e-4f);
      EXPECT_NEAR(p.position.z, car.z - 0.3f, 1e-4f);
      EXPECT_EQ(p.forward.z, 1.0f);
      break;
    // Stays at the origin with the world's own axes although the car has driven off.
    case kCameraTheatre:
      EXPECT_EQ(p.position.x, 0.0f);
      EXPECT_EQ(p.position.z, 0.0f);
      EXPECT_EQ(p.right.x, 1.0f);
      EXPECT_EQ(p.forward.z, 1.0f);
      break;
    case kCameraChopper:
      EXPECT_EQ(p.position.y, 20.0f);  // the free pose, not moving
      break;
    // Stands at the free pose's height like the chopper, but turns to face the car.
    case kCameraTrakCam:
      EXPECT_EQ(p.position.y, 20.0f);
      EXPECT_GT(facing, 0.999f);
      break;
    case kCameraFixedRelCam:
    case kCameraRelRelCam:
      EXPECT_GT(facing, 0.99f);
      // The orbit's starting distance, which keeps up with the moving car.
      EXPECT_NEAR(dist(p.position, car), 30.0f, 1.0f);
      break;
    case kCameraCarSeeBehind:
      EXPECT_LT(p.position.z, car.z - 10);
      EXPECT_GT(p.position.y, car.y + 3);
      EXPECT_GT(facing, 0.999f);
      break;
    case kCameraExternalView2:
      // Behind and above, looking past the car to the road ahead.
      EXPECT_LT(p.position.z, car.z - 20);
      EXPECT_GT(p.position.y, car.y + 5);
      EXPECT_GT(facing, 0.9f);
      EXPECT_GT(p.forward.z, 0.9f);
      break;
    // FixedCam and ExternalView1 end here, with just the shared checks made above.
    default: break;
  }
}

INSTANTIATE_TEST_SUITE_P(All, CameraModes,
                         ::testing::Values(ModeCase{"Car", kCameraCar, 0, 0},
                                           ModeCase{"Chopper", kCameraChopper, 255, 255},
                                           ModeCase{"Theatre", kCameraTheatre, 255, 255},
                                           ModeCase{"TrakCam", kCameraTrakCam, 255, 255},
                                           ModeCase{"FixedRelCam", kCameraFixedRelCam, 0, 255},
                                           ModeCase{"FixedCam", kCameraFixedCam, 255, 255},
                                           ModeCase{"RelRelCam", kCameraRelRelCam, 0, 255},
                                           ModeCase{"CarSee", kCameraCarSee, 0, 255},
                                           ModeCase{"CarSeeBehind", kCameraCarSeeBehind, 0, 255},
                                           ModeCase{"ExternalView1", kCameraExternalView1, 0, 255},
                                           ModeCase{"ExternalView2", kCameraExternalView2, 0, 255}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores here, so case
                           // names must hold no blanks and must not repeat.
                           return std::string(i.param.name);
                         });

TEST_F(CameraTest, TuningFilesAreRequired) {
  std::filesystem::remove(dir_.path() + "/data/graphs/ttf.txt");
  EXPECT_FATAL(read_tuning("", ""), "Couldn't find data file data\\graphs\\ttf.txt");
  // Both files are now gone and the error names camera.txt, so that one is looked for first.
  std::filesystem::remove(dir_.path() + "/data/graphs/camera.txt");
  EXPECT_FATAL(read_tuning("", ""), "Couldn't find data file data\\graphs\\camera.txt");
}

TEST_F(CameraTest, NullFrameChangesNothing) {
  camera_set_mode(kCameraExternalView2);
  // A copy, so the later pose is compared with the old one and not with itself.
  const CameraPose before = camera_get_pose();
  camera_update(nullptr);
  EXPECT_EQ(camera_get_pose().position.y, before.position.y);
}

TEST_F(CameraTest, LookAsideEasesInOverAQuarterSecondAndBack) {
  camera_set_mode(kCameraCar);
  camera_update(&frame);
  camera_look_direction = -1;
  camera_update(&frame);  // starts the ease: nothing turned yet
  EXPECT_NEAR(frame.camera.forward.x, 0.0f, 1e-6f);
  // Half of the quarter second gives a quarter of the turn, as 0.5 squared is 0.25: the ease
  // starts slowly.
  g_now += 0.125;  // a quarter of the way: 45 x 0.25 = 11.25
  camera_update(&frame);
  EXPECT_NEAR(frame.camera.forward.x, -11.25f / 90, 1e-5f);
  g_now += 0.2;
  camera_update(&frame);
  // The full 45 degrees gives 45 / 90 = 0.5 on both x and z. The direction is blended in a
  // straight line, so forward is shorter than 1 while the view is turned. The clock is at 0.325 s
  // by now, past the end, and the turn goes no further.
  EXPECT_NEAR(frame.camera.forward.x, -0.5f, 1e-5f);
  EXPECT_NEAR(frame.camera.forward.z, 0.5f, 1e-5f);
  camera_look_direction = 0;
  camera_update(&frame);
  EXPECT_NEAR(frame.camera.forward.x, -0.5f, 1e-5f);  // eases back from here
  g_now += 0.125;
  camera_update(&frame);
  // A quarter of the way back leaves three quarters of the turn.
  EXPECT_NEAR(frame.camera.forward.x, -0.5f * 0.75f, 1e-5f);
  g_now += 0.2;
  camera_update(&frame);
  EXPECT_EQ(frame.camera.forward.x, 0.0f);
  EXPECT_EQ(frame.camera.forward.z, 1.0f);
}

TEST_F(CameraTest, ViewsCycleCarCockpitChaseNearChaseFar) {
  camera_set_view(kViewInCar);
  EXPECT_EQ(camera_get_mode(), kCameraCar);
  camera_change_view();
  EXPECT_EQ(camera_get_mode(), kCameraCarSee);
  EXPECT_EQ(camera_get_view(), kViewCockpit);
  camera_change_view();
  EXPECT_EQ(camera_get_mode(), kCameraExternalView2);
  EXPECT_EQ(camera_get_view(), kViewChaseNear);
  camera_change_view();
  EXPECT_EQ(camera_get_view(), kViewChaseFar);
  camera_change_view();
  EXPECT_EQ(camera_get_mode(), kCameraCar);
  camera_change_view_alt();
  EXPECT_EQ(camera_get_mode(), kCameraRelRelCam);
  // The alternative cycle changes the mode to RelRelCam, yet the view reads as the far chase: a
  // view does not name one mode alone.
  EXPECT_EQ(camera_get_view(), kViewChaseFar);
  camera_set_view(4);
  EXPECT_EQ(camera_get_view(), kViewCockpitAlt);
  camera_set_view(7);
  EXPECT_EQ(camera_get_view(), kViewChaseFar);
  camera_set_chase_preset(5);  // only the presets that exist are kept
  EXPECT_EQ(camera_get_view(), kViewChaseFar);
}

TEST_F(CameraTest, ChaseFarSitsFurtherBackThanNear) {
  camera_set_view(kViewChaseNear);
  // Gives the eye 30 updates to settle behind the moving car before the gap is measured.
  drive(30);
  const float near_gap = frame.cars[0].position.z - frame.camera.position.z;
  camera_set_view(kViewChaseFar);
  drive(30);
  const float far_gap = frame.cars[0].position.z - frame.camera.position.z;
  // The two ranges, 28 to 34 and 42 to 48, do not overlap, so passing both also proves the order.
  EXPECT_NEAR(near_gap, 31.0f, 3.0f);
  EXPECT_NEAR(far_gap, 45.0f, 3.0f);
}

TEST_F(CameraTest, ChaseEyeStaysInFrontOfAWallAndHidesTheCarWhenSqueezed) {
  // A wall across the road 20 units behind the car.
  auto wall = [](float z) {
    // Two triangles make one upright rectangle, 120 wide and from -5 to 40 high.
    return std::vector<Tri>{{{-60, -5, z}, {60, -5, z}, {60, 40, z}},
                            {{-60, -5, z}, {60, 40, z}, {-60, 40, z}}};
  };
  build(triangles_model({mesh("wall", wall(-20.0f))}));
  camera_set_view(kViewChaseNear);
  camera_update(&frame);
  ASSERT_TRUE(finite(frame.camera));
  // With nothing in the way the near chase eye sits about 31 units back, beyond this wall, so the
  // cast has to pull it in.
  EXPECT_GT(frame.camera.position.z, -20.0f);
  EXPECT_EQ(frame.camera.interior_car, 255);  // 7 units in front of the wall: not close
  // Move the car back against the wall: the eye comes within 10 units.
  place(0, {0, 0.5f, -17.0f}, {0, 0, 1});
  camera_set_chase_preset(0);
  camera_update(&frame);
  EXPECT_GT(frame.camera.position.z, -20.0f);
  // Car 0 is now named as the one the eye is inside, which keeps it out of the picture.
  EXPECT_EQ(frame.camera.interior_car, 0);
}

TEST_F(CameraTest, SegmentsCrossIncludingTheirEnds) {
  Vector2 x{};
  EXPECT_EQ(camera_segments_cross({0, 0}, {2, 2}, {0, 2}, {2, 0}, &x), 1);
  EXPECT_FLOAT_EQ(x.x, 1.0f);
  EXPECT_EQ(camera_segments_cross({0, 0}, {2, 0}, {2, 0}, {3, 1}, &x), 1);   // touching ends
  EXPECT_EQ(camera_segments_cross({0, 0}, {2, 0}, {0, 1}, {2, 1}, &x), 0);   // parallel
  // The endless lines would meet at (1, 1), but the second segment starts at x = 2.
  EXPECT_EQ(camera_segments_cross({0, 0}, {1, 1}, {2, 0}, {3, -1}, &x), 0);  // ranges apart
}

TEST_F(CameraTest, FreePoseLooksTowardsTheOriginAndChopperKeepsItsPlaceForTrakCam) {
  const float at[3] = {30, 5, 40};
  camera_set_free_pose(at);
  // Height is left out of the direction: (-30, -40) / 50 = (-0.6, -0.8).
  EXPECT_NEAR(camera_free_pose.forward.x, -0.6f, 1e-6f);
  EXPECT_NEAR(camera_free_pose.forward.z, -0.8f, 1e-6f);
  const float middle[3] = {0, 5, 0};
  camera_set_free_pose(middle);
  // Straight above the origin there is no level direction, and the result is a zero vector instead
  // of a division by zero.
  EXPECT_EQ(len(camera_free_pose.forward), 0.0f);

  camera_set_free_pose(at);
  camera_set_mode(kCameraChopper);
  // The button counts as held until its up event, so all five updates fly the camera towards the
  // origin.
  camera_handle_event(kCameraButtonDown, 0);
  drive(5);
  camera_handle_event(kCameraButtonUp, 0);
  const Vector3 flown = camera_free_pose.position;
  EXPECT_LT(flown.z, 40.0f);
  camera_set_mode(kCameraTrakCam);
  drive(1);
  EXPECT_EQ(frame.camera.position.x, flown.x);
  EXPECT_EQ(frame.camera.position.z, flown.z);
}

TEST_F(CameraTest, OrbitDistanceStaysWithinItsRangeAndTheLimitStopsTheZoom) {
  camera_set_mode(kCameraFixedRelCam);
  camera_handle_event(kCameraButtonDown, 1);  // zoom out
  // Zoom moves only through camera_apply_zoom_keys, so it is called before each update. 1500
  // rounds are enough to reach the limit of 200 from the start.
  for (int i = 0; i < 1500; ++i) {
    camera_apply_zoom_keys();
    camera_update(&frame);
  }
  EXPECT_NEAR(dist(frame.camera.position, frame.cars[0].position), 200.0f, 1.0f);
  camera_handle_event(kCameraButtonUp, 1);
  camera_handle_event(kCameraButtonDown, 0);  // zoom in past the car
  for (int i = 0; i < 1500; ++i) {
    camera_apply_zoom_keys();
    camera_update(&frame);
  }
  // With the eye almost on the car the direction to it has next to no length, which is where a NaN
  // would appear.
  ASSERT_TRUE(finite(frame.camera));
  EXPECT_LT(dist(frame.camera.position, frame.cars[0].position), 1.0f);
}

TEST_F(CameraTest, ShakeIsZeroWithTheOptionOff) {
  camera_set_mode(kCameraCarSee);
  cars[0].speed = 80;
  drive(5);
  // Start at 1 so that the zeros must have been written by the call.
  float a = 1, b = 1;
  camera_get_shake(&a, &b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
}

}  // namespace
