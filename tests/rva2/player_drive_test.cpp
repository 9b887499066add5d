// The player's car in a race session on the demo oval, driven through the
// real input actions: key presses and mouse motion pushed into the event queue under the
// headless video driver, the demo data's bindings, the program's wiring of
// the race and the car physics to the input actions, and joysticks through
// the fake backend.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "devices/event.h"
#include "devices/joy.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/car.h"
#include "race/car_hooks.h"
#include "race/car_physics_hooks.h"
#include "race/race_event.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/devices/fake_joystick.h"
#include "tests/race/session_world.h"

std::string demo_input_store_keys();

namespace {

void drain_messages() {
  plat::Message m;
  while (plat::msg_peek(&m)) plat::msg_get(&m);
}

float dot_xz(const Vector3& a, const Vector3& b) { return a.x * b.x + a.z * b.z; }
// How far the car has come from `from` along `direction`, on the ground.
float travelled(int car, const Vector3& from, const Vector3& direction) {
  const Vector3& p = cars[car].position;
  return (p.x - from.x) * direction.x + (p.z - from.z) * direction.z;
}

class PlayerDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::video_init());
    window_ =
        plat::window_create("player drive test", plat::window_default_proc, 0, 0, 64, 64, false);
    ASSERT_NE(window_, nullptr);
    drain_messages();
    fakejoy::reset();
    joy_set_backend(fakejoy::backend());
    world_ = std::make_unique<SessionWorld>();
    // The demo data's input section, merged into the game store.
    const std::string path = ::testing::TempDir() + "player_drive_input.str";
    std::ofstream(path) << demo_input_store_keys();
    ASSERT_EQ(store_load_file(main_store, path.c_str()), 0);
  }
  void TearDown() override {
    if (started_) event_shutdown();
    event_set_neighbours(nullptr);
    car_set_neighbours(nullptr);
    car_set_physics_neighbours(nullptr);
    race_event_set_input_sound_hooks(nullptr);
    world_.reset();
    joy_set_backend(nullptr);
    fakejoy::reset();
    drain_messages();
    plat::window_destroy(window_);
  }

  // The input actions started over the game store, wired as the program
  // wires them, and a quick race against one computer car, run until the
  // player has the car.
  void start_race() {
    started_ = true;
    event_init();
    wire_input_as_the_program_does();
    world_->use_quick_race_shop();
    world_->set_int("quick race opponents", 1);
    world_->set_int("quick race laps", 3);
    world_->start(kEventQuickRace);
    ASSERT_TRUE(world_->running());
    player_ = race_event_player_car();
    ASSERT_FALSE(world_->run(world_->rolling_start_seconds() + 0.5f));
    ASSERT_EQ(cars[player_].control_source, kControlPlayer);
  }
  // The program's input actions and its whole input, car and physics
  // records over the demo world; the smoke file the world does not have is
  // left unread, and the world's recordings and drivers are the program's.
  static void wire_input_as_the_program_does() {
    wiring_input_neighbours();
    race_event_set_input_sound_hooks(record_ptr(wiring_race_input_sound_record()));
    CarNeighbours car = wiring_car_record();
    car.read_car_smoke = nullptr;
    car_set_neighbours(&car);
    car_set_physics_neighbours(record_ptr(wiring_car_physics_record()));
  }
  void key(uint32_t code, bool down) { ASSERT_TRUE(plat::input_inject_key(code, down)); }

  plat::Window* window_ = nullptr;
  std::unique_ptr<SessionWorld> world_;
  bool started_ = false;
  int player_ = -1;
};

TEST_F(PlayerDrive, DemoBindingsAreTheArrowKeys) {
  started_ = true;
  event_init();
  EXPECT_STREQ(event_binding_text(ACTION_TURNLEFT), "Left Arrow");
  EXPECT_STREQ(event_binding_text(ACTION_TURNRIGHT), "Right Arrow");
  EXPECT_STREQ(event_binding_text(ACTION_ACCELERATE), "Up Arrow");
  EXPECT_STREQ(event_binding_text(ACTION_BRAKE), "Down Arrow");
  EXPECT_EQ(event_any_unassigned(), 0);
  EXPECT_EQ(event_steering_digital, 1);
  EXPECT_EQ(event_pedals_digital, 1);
}

TEST_F(PlayerDrive, KeysDriveThePlayersCarForwardAndTurnItLeft) {
  start_race();
  // The wiring hands the physics the input's digital flags.
  EXPECT_EQ(car_physics_neighbours().keyboard_steering(), 1);
  EXPECT_EQ(car_neighbours().digital_pedals(), 1);
  // The rolling start hands the car over moving; left alone it slows.
  const Vector3 start = cars[player_].position;
  const Vector3 forward = cars[player_].forward;
  const float handed_over = cars[player_].speed;

  key(DIK_UP, true);
  ASSERT_FALSE(world_->run(3.0f));
  EXPECT_GT(travelled(player_, start, forward), 30.0f) << "along the start heading";
  EXPECT_GT(cars[player_].speed, handed_over * 1.1f) << "handed over at " << handed_over;

  const Vector3 heading = cars[player_].forward;
  const Vector3 right = cars[player_].right;
  key(DIK_LEFT, true);
  ASSERT_FALSE(world_->run(1.0f));
  key(DIK_LEFT, false);
  key(DIK_UP, false);
  // The nose has swung towards the car's left.
  EXPECT_LT(dot_xz(cars[player_].forward, right), -0.05f);
  EXPECT_LT(dot_xz(cars[player_].forward, heading), 0.999f);
}

TEST_F(PlayerDrive, MouseButtonAcceleratesAndSidewaysMotionSteers) {
  start_race();
  event_set_default_bindings(1);
  EXPECT_EQ(car_physics_neighbours().keyboard_steering(), 0);
  const Vector3 start = cars[player_].position;
  const Vector3 forward = cars[player_].forward;
  const float handed_over = cars[player_].speed;
  ASSERT_TRUE(plat::input_inject_mouse_button(0, true));
  ASSERT_FALSE(world_->run(3.0f));
  EXPECT_GT(travelled(player_, start, forward), 30.0f);
  EXPECT_GT(cars[player_].speed, handed_over * 1.1f) << "handed over at " << handed_over;
  const Vector3 right = cars[player_].right;
  ASSERT_TRUE(plat::input_inject_mouse_motion(-200));  // to the left
  ASSERT_FALSE(world_->run(1.0f));
  EXPECT_GT(event_mouse_steering(), 0.4f);
  EXPECT_LT(dot_xz(cars[player_].forward, right), -0.05f);
  ASSERT_TRUE(plat::input_inject_mouse_button(0, false));
}

TEST_F(PlayerDrive, WithoutAJoystickItsStoredBindingsBecomeUnassigned) {
  // The player saved the joystick set, then starts without the stick.
  fakejoy::devices().emplace_back();
  started_ = true;
  event_init();
  event_set_default_bindings(2);
  event_save_config();
  event_shutdown();
  fakejoy::reset();
  event_init();
  for (int action : {ACTION_TURNLEFT, ACTION_TURNRIGHT, ACTION_ACCELERATE, ACTION_BRAKE,
                     ACTION_GEARUP, ACTION_GEARDOWN, ACTION_HALFLOCK, ACTION_LOOKLEFT,
                     ACTION_LOOKRIGHT, ACTION_REMOVETEAROFF}) {
    EXPECT_EQ(event_get_binding(action).type, BIND_UNASSIGNED) << "action " << action;
    EXPECT_STREQ(event_binding_text(action), "Unassigned") << "action " << action;
  }
  // The one key of the set stays.
  EXPECT_EQ(event_get_binding(ACTION_CAMERAVIEW).type, BIND_KEY);
  EXPECT_EQ(event_force_feedback_active(), 0);
}

TEST_F(PlayerDrive, JoystickDrivesAndTheSteeringForceReachesIt) {
  fakejoy::devices().emplace_back().force_feedback = true;
  started_ = true;
  event_init();
  event_set_default_bindings(2);
  ASSERT_EQ(event_force_feedback_active(), 1);
  event_shutdown();
  started_ = false;
  start_race();
  ASSERT_EQ(event_force_feedback_active(), 1);
  FakeJoystick& j = fakejoy::devices()[0];
  j.log.clear();
  const Vector3 start = cars[player_].position;
  const Vector3 forward = cars[player_].forward;
  const float handed_over = cars[player_].speed;
  j.axes[1] = fakejoy::raw(-1.0f);  // throttle
  ASSERT_FALSE(world_->run(3.0f));
  EXPECT_GT(travelled(player_, start, forward), 30.0f);
  EXPECT_GT(cars[player_].speed, handed_over * 1.1f) << "handed over at " << handed_over;
  const Vector3 right = cars[player_].right;
  j.axes[0] = fakejoy::raw(-0.6f);  // steer left
  ASSERT_FALSE(world_->run(1.0f));
  EXPECT_LT(dot_xz(cars[player_].forward, right), -0.05f);
  // The wheels' steering force reached the stick's effect.
  int sets = 0;
  for (const std::string& line : j.log) sets += line.rfind("set ", 0) == 0 ? 1 : 0;
  EXPECT_GT(sets, 10);
}

}  // namespace
