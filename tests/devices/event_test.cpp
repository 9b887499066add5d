// Input actions: stored bindings, default sets and the control samples that
// keyboard, mouse and joystick give.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "devices/event.h"
#include "devices/joy.h"
#include "store/store.h"
#include "tests/devices/input_fixture.h"
#include "tests/support/fatal.h"

#include "store/main_store.h"

namespace {

// Writes a value as if an earlier run had saved it. It has to come before start(), which is when
// the bindings are loaded. The pop must match the push, or later keys would land in the wrong
// section.
void set_int(const char* key, int v) {
  store_push_section(main_store, "input config");
  store_set_int(main_store, key, v);
  store_pop_section(main_store);
}
void set_float(const char* key, float v) {
  store_push_section(main_store, "input config");
  store_set_float(main_store, key, v);
  store_pop_section(main_store);
}
// The odd default makes a missing key stand out: it equals none of the values the tests expect.
int get_int(const char* key) {
  store_push_section(main_store, "input config");
  int v = store_get_int(main_store, key, -12345);
  store_pop_section(main_store);
  return v;
}

// The action number goes into the message because a failure is reported at these lines, not at the
// caller's.
void expect_binding(int action, int32_t type, int32_t source, int32_t value) {
  ActionBinding b = event_get_binding(action);
  EXPECT_EQ(b.type, type) << "action " << action;
  EXPECT_EQ(b.source, source) << "action " << action;
  EXPECT_EQ(b.value, value) << "action " << action;
}

// Adds a stick and returns it, so the caller can set its type or move its axes. Called before
// start() it is found at start-up; later it takes a hot-plug notice or a new detection.
FakeJoystick& attach_stick(int axes = 2) {
  fakejoy::devices().emplace_back();
  fakejoy::devices().back().axis_count = axes;
  return fakejoy::devices().back();
}

using EventTest = InputTest;

TEST_F(EventTest, EmptyStoreGivesTheKeyboardSet) {
  start();
  expect_binding(ACTION_TURNLEFT, BIND_KEY, RAW_KEY_DOWN, DIK_LEFT);
  expect_binding(ACTION_BRAKE, BIND_KEY, RAW_KEY_DOWN, DIK_DOWN);
  expect_binding(ACTION_REMOVETEAROFF, BIND_KEY, RAW_KEY_DOWN, DIK_T);
  EXPECT_EQ(event_get_binding(ACTION_GEARUP).held, 0);
  // Held marks actions that last while the control is down, such as halflock; gearup acts once per
  // press.
  EXPECT_EQ(event_get_binding(ACTION_HALFLOCK).held, 1);
  EXPECT_EQ(event_steering_digital, 1);
  EXPECT_EQ(event_pedals_digital, 1);
  EXPECT_FLOAT_EQ(event_mouse_sensitivity(), 0.0023f);
  EXPECT_FLOAT_EQ(event_steering_linearity(), 1.2f);
}

TEST_F(EventTest, SaveAndLoadRoundTrip) {
  attach_stick(6);
  start();
  // Mouse button 3, axis 5, joystick button 31 and key 255 are the highest values accepted: one
  // more of each is refused in the bad binding cases below. The stick needs six axes for axis 5 to
  // exist.
  event_test_set_binding(ACTION_TURNLEFT, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 3);
  event_test_set_binding(ACTION_ACCELERATE, BIND_JOY_AXIS, 5, -1);
  event_test_set_binding(ACTION_GEARUP, BIND_JOY_BUTTON, 31, 0);
  event_test_set_binding(ACTION_BRAKE, BIND_KEY, RAW_KEY_DOWN, 255);
  event_test_set_calibration(5, {-0.5f, 0.75f, 0.25f});
  event_set_force_feedback(0);
  event_shutdown();
  // The test called event_shutdown itself, so the fixture's flag is cleared by hand before start()
  // is used again.
  started_ = false;
  // The shutdown has written the bindings to the store. Action 2 is accelerate, and its direction
  // has a key apart from the axis number.
  EXPECT_EQ(get_int("action 2 type"), BIND_JOY_AXIS);
  EXPECT_EQ(get_int("action 2 joystick axis direction"), -1);
  start();
  expect_binding(ACTION_TURNLEFT, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 3);
  expect_binding(ACTION_ACCELERATE, BIND_JOY_AXIS, 5, -1);
  expect_binding(ACTION_GEARUP, BIND_JOY_BUTTON, 31, 0);
  expect_binding(ACTION_BRAKE, BIND_KEY, RAW_KEY_DOWN, 255);
  AxisCalibration c = event_get_calibration(5);
  EXPECT_FLOAT_EQ(c.minimum, -0.5f);
  EXPECT_FLOAT_EQ(c.maximum, 0.75f);
  EXPECT_FLOAT_EQ(c.centre, 0.25f);
  EXPECT_EQ(event_get_force_feedback(), 0);
}

// One bad stored value at a time; the action falls back to unassigned.
struct BadBinding {
  const char* name;
  int type;
  // The end of the store key, put after "action 3 " to make for example "action 3 key val".
  const char* key;
  int value;
};
void PrintTo(const BadBinding& c, std::ostream* os) { *os << c.name; }

class BadBindingTest : public InputTest, public ::testing::WithParamInterface<BadBinding> {};

TEST_P(BadBindingTest, BecomesUnassigned) {
  // With a six-axis stick present, the joystick cases are refused for their value and not because
  // the joystick is missing.
  attach_stick(6);
  const BadBinding& c = GetParam();
  set_int("action 3 type", c.type);
  set_int((std::string("action 3 ") + c.key).c_str(), c.value);
  start();
  expect_binding(ACTION_BRAKE, BIND_UNASSIGNED, 0, 0);
  EXPECT_EQ(event_any_unassigned(), 1);
  // The damage stays with action 3, the brake; its neighbour still gets its default key.
  expect_binding(ACTION_ACCELERATE, BIND_KEY, RAW_KEY_DOWN, DIK_UP);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadBindingTest,
    ::testing::Values(BadBinding{"KeyZero", BIND_KEY, "key val", 0},
                      BadBinding{"KeyTooLarge", BIND_KEY, "key val", 256},
                      BadBinding{"KeyNegative", BIND_KEY, "key val", -1},
                      BadBinding{"MouseButtonFour", BIND_MOUSE_BUTTON, "mouse button", 4},
                      BadBinding{"JoystickButton32", BIND_JOY_BUTTON, "joystick button", 32},
                      BadBinding{"JoystickAxisSix", BIND_JOY_AXIS, "joystick axis", 6},
                      BadBinding{"JoystickAxisNegative", BIND_JOY_AXIS, "joystick axis", -1}),
    [](const ::testing::TestParamInfo<BadBinding>& c) { return std::string(c.param.name); });

TEST_F(EventTest, InvalidStoredTypeIsFatal) {
  // A bad value within a known type merely unassigns the action, but a type that does not exist
  // stops the program. Both sides of the range are tried.
  set_int("action 4 type", 6);
  EXPECT_FATAL(start(), "invalid action type 6");
  set_int("action 4 type", -1);
  EXPECT_FATAL(start(), "invalid action type -1");
}

TEST_F(EventTest, NonFiniteCalibrationAndSensitivityKeepDefaults) {
  // Each field is judged by itself: the infinite minimum and the NaN centre fall back to -1 and 0,
  // while the valid maximum of 0.5 is kept.
  set_float("joystick axis 1 minimum", std::numeric_limits<float>::infinity());
  set_float("joystick axis 1 centre", std::nanf(""));
  set_float("joystick axis 1 maximum", 0.5f);
  set_float("mouse steering sensitivity", std::nanf(""));
  start();
  AxisCalibration c = event_get_calibration(1);
  EXPECT_FLOAT_EQ(c.minimum, -1.0f);
  EXPECT_FLOAT_EQ(c.centre, 0.0f);
  EXPECT_FLOAT_EQ(c.maximum, 0.5f);
  EXPECT_FLOAT_EQ(event_mouse_sensitivity(), 0.0023f);
}

TEST_F(EventTest, JoystickBindingsWithoutJoystickLoadUnassigned) {
  // Storing the types is enough here, since without a stick neither action can keep a joystick
  // binding.
  set_int("action 0 type", BIND_JOY_AXIS);
  set_int("action 4 type", BIND_JOY_BUTTON);
  start();
  expect_binding(ACTION_TURNLEFT, BIND_UNASSIGNED, 0, 0);
  expect_binding(ACTION_GEARUP, BIND_UNASSIGNED, 0, 0);
  EXPECT_EQ(event_force_feedback_active(), 0);
  // Without a joystick the joystick set changes nothing.
  event_set_default_bindings(2);
  expect_binding(ACTION_TURNLEFT, BIND_UNASSIGNED, 0, 0);
  // The sets are 0 for the keyboard, 1 for the mouse and 2 for the joystick, so 3 is the first
  // number out of range. That is fatal even though set 2 was just passed over quietly.
  EXPECT_FATAL(event_set_default_bindings(3), "invalid defaults value 3");
}

TEST_F(EventTest, DefaultSetsAndDigitalFlags) {
  FakeJoystick& stick = attach_stick();
  // The shift binds tighter than the bitwise or, so the subtype goes into the second byte and the
  // device type stays in the first. The subtype is what makes the axes count as digital further
  // down.
  stick.device_type = plat::JOY_DEVTYPE_JOYSTICK | plat::JOY_SUBTYPE_GAMEPAD << 8;
  start();
  event_set_default_bindings(1);
  expect_binding(ACTION_TURNRIGHT, BIND_MOUSE_STEERING, 0, 0);
  expect_binding(ACTION_BRAKE, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 1);
  // The mouse set mixes both kinds: steering follows the mouse's travel and is not digital, while
  // the pedals are mouse buttons, either up or down.
  EXPECT_EQ(event_steering_digital, 0);
  EXPECT_EQ(event_pedals_digital, 1);
  event_set_default_bindings(2);
  expect_binding(ACTION_ACCELERATE, BIND_JOY_AXIS, 1, -1);
  expect_binding(ACTION_GEARUP, BIND_JOY_BUTTON, 5, 0);
  // Both on axes of a game pad: digital.
  EXPECT_EQ(event_steering_digital, 1);
  EXPECT_EQ(event_pedals_digital, 1);
  // Bindings count from 0 but the texts count from 1, so axis 0 is shown as 1 and button 5 as 6.
  EXPECT_STREQ(event_binding_text(ACTION_TURNRIGHT), "Joystick Axis 1 >");
  EXPECT_STREQ(event_binding_text(ACTION_GEARUP), "Joystick Button 6");
  event_set_default_bindings(0);
  EXPECT_STREQ(event_binding_text(ACTION_TURNLEFT), "Left Arrow");
}

TEST_F(EventTest, BindingTextsNumberPresentAxesWithoutGaps) {
  start();
  // Button 2 is the middle one and 1 the right one, which is not SDL's own order.
  event_test_set_binding(ACTION_LOOKLEFT, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 2);
  EXPECT_STREQ(event_binding_text(ACTION_LOOKLEFT), "Middle Mouse Button");
  event_test_set_binding(ACTION_LOOKLEFT, BIND_UNASSIGNED, 0, 0);
  EXPECT_STREQ(event_binding_text(ACTION_LOOKLEFT), "Unassigned");
  event_test_set_binding(ACTION_TURNLEFT, BIND_MOUSE_STEERING, 0, 0);
  EXPECT_STREQ(event_binding_text(ACTION_TURNLEFT), "Mouse");
}

TEST_F(EventTest, KeyboardSteeringTapCountsForOneFrame) {
  start();
  // Press and release both wait in the queue before the frame runs. The tap must still steer for
  // that one frame, or a quick press between two frames would be lost. Up is not released and so
  // keeps the throttle full in both frames.
  push_key(SDL_SCANCODE_LEFT, true);
  push_key(SDL_SCANCODE_LEFT, false);
  push_key(SDL_SCANCODE_UP, true);
  ControlSample s = frame();
  EXPECT_FLOAT_EQ(s.steering, 1.0f);
  EXPECT_FLOAT_EQ(s.throttle, 1.0f);
  EXPECT_EQ(s.handbrake, 0);
  s = frame();
  EXPECT_FLOAT_EQ(s.steering, 0.0f);
  EXPECT_FLOAT_EQ(s.throttle, 1.0f);
  EXPECT_EQ(event_steering_digital, 1);
}

TEST_F(EventTest, HalflockCapsSteeringAndLookKeys) {
  start();
  push_key(SDL_SCANCODE_RIGHT, true);
  push_key(SDL_SCANCODE_LSHIFT, true);
  push_key(SDL_SCANCODE_RIGHTBRACKET, true);
  ControlSample s = frame();
  // Right steers negative, and halflock on the left shift key halves the full -1 to -0.5.
  EXPECT_FLOAT_EQ(s.steering, -0.5f);
  EXPECT_EQ(s.look_direction, 1);
  push_key(SDL_SCANCODE_LEFTBRACKET, true);
  // The right bracket is still down, so the two look directions, 1 and -1, cancel out.
  EXPECT_EQ(frame().look_direction, 0);
}

TEST_F(EventTest, PressActionsCallTheirNeighbours) {
  // The callbacks are lambdas without captures, which can reach the list because it is static. A
  // static list outlives the test, so it is cleared first in case the test runs again.
  static std::vector<std::string> calls;
  calls.clear();
  EventNeighbours n{};
  n.car_gear_up = [](int car) { calls.push_back("up " + std::to_string(car)); };
  n.car_gear_down = [](int car) { calls.push_back("down " + std::to_string(car)); };
  // The gear callbacks must be given this car number, which is why "up 3" and "down 3" are
  // expected.
  n.player_car = [] { return 3; };
  n.visor_tear_off = [] { calls.push_back("tear-off"); };
  n.camera_change_view = [] { calls.push_back("view"); };
  n.camera_change_view_alt = [] { calls.push_back("view alt"); };
  event_set_neighbours(&n);
  start();
  push_key(SDL_SCANCODE_X, true);
  push_key(SDL_SCANCODE_X, false);  // releases fire nothing
  push_key(SDL_SCANCODE_Z, true);
  push_key(SDL_SCANCODE_T, true);
  push_key(SDL_SCANCODE_SPACE, true);  // camera action not armed yet
  frame();
  // The Space press of the first frame is spent by now, and arming the action does not bring it
  // back: the list ends with two view entries, not three.
  event_set_camera_action(1, 1);
  push_key(SDL_SCANCODE_SPACE, true);
  event_set_camera_action(1, 0);
  push_key(SDL_SCANCODE_SPACE, true);
  frame();
  std::vector<std::string> want = {"up 3", "down 3", "tear-off", "view alt", "view alt"};
  // Both Space presses are dispatched in the second frame, after the last arming.
  EXPECT_EQ(calls, want);
  EXPECT_FLOAT_EQ(event_action_value(ACTION_GEARUP), 0.0f);
}

TEST_F(EventTest, MouseSteeringFollowsSensitivityAndClips) {
  start();
  event_set_default_bindings(1);
  // Left is positive, so -100 counts at the default sensitivity of 0.0023 give 0.23. The vertical
  // 7 has no part in it.
  push_motion(-100, 7);  // to the left
  ControlSample s = frame();
  EXPECT_NEAR(s.steering, 0.23f, 1e-6f);
  EXPECT_EQ(event_steering_digital, 0);
  // 1000 counts to the right are worth 2.3, far past full lock, so steering is clipped to -1.
  push_motion(1000, 0);
  s = frame();
  EXPECT_FLOAT_EQ(s.steering, -1.0f);
  EXPECT_FLOAT_EQ(event_mouse_steering(), -1.0f);
  push_button(SDL_BUTTON_LEFT, true);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
  event_reset();
  EXPECT_FLOAT_EQ(frame().steering, 0.0f);
}

// An axis reading given as the share of the travel after the dead zone.
int32_t travel(float share) {
  // A share of -0.5 becomes 0.5 * 0.9 + 0.1 = 0.55 and is sent as -0.55; taking the dead zone out
  // again, (0.55 - 0.1) / 0.9, gives 0.5 back. A share of 0 lands on the edge of the dead zone.
  float magnitude = std::fabs(share) * 0.9f + 0.1f;  // dead zone: a tenth of the half travel
  return fakejoy::raw(share < 0 ? -magnitude : magnitude);
}

TEST_F(EventTest, AxisValuesWithDeadZoneScaleAndCalibration) {
  FakeJoystick& stick = attach_stick();
  start();
  event_set_default_bindings(2);
  FakeJoystick& j = fakejoy::devices()[0];
  (void)stick;
  // Start-up has set these on the device. A dead zone of 1000 is in DirectInput's ten-thousandths,
  // the same tenth that travel() allows for.
  EXPECT_EQ(j.dead_zone[0], 1000);
  EXPECT_EQ(j.range_min[1], -1024);
  // Inside the dead zone: no steering.
  j.axes[0] = fakejoy::raw(-0.09f);
  EXPECT_FLOAT_EQ(frame().steering, 0.0f);
  // Moving axis 0 towards its minimum steers left, hence the positive result.
  j.axes[0] = travel(-0.5f);
  EXPECT_NEAR(frame().steering, 0.5f, 2e-3f);
  // Throttle (Y towards its minimum, scale 1.2) is full at 83 % of the travel.
  j.axes[1] = travel(-0.84f);
  // 0.84 * 1.2 is 1.008, which is clipped to 1. Brake is on the other half of the same axis and so
  // stays at 0.
  ControlSample s = frame();
  EXPECT_FLOAT_EQ(s.throttle, 1.0f);
  EXPECT_FLOAT_EQ(s.brake, 0.0f);
  j.axes[1] = travel(0.5f);
  // Half travel gives 0.65, so the brake is scaled by 1.3 where the throttle has 1.2.
  EXPECT_NEAR(frame().brake, 0.65f, 3e-3f);
  // A minimum equal to the centre never yields a value towards it.
  event_test_set_calibration(1, {0.0f, 1.0f, 0.0f});
  // The span from centre to minimum is zero, so there is nothing to divide the reading by; even
  // full travel must give 0 and not an infinite or undefined throttle.
  j.axes[1] = travel(-1.0f);
  EXPECT_FLOAT_EQ(frame().throttle, 0.0f);
  // Buttons: held actions while down; press actions once.
  j.buttons[0] = true;
  EXPECT_EQ(frame().look_direction, -1);
  j.buttons[0] = false;
  EXPECT_EQ(frame().look_direction, 0);
}

TEST_F(EventTest, AbsentAxisReadsZeroAndJoystickGoneUnbinds) {
  attach_stick(2);
  start();
  // The binding is accepted and gets its text although the stick has just two axes; the missing
  // axis reads as 0, so the brake is simply never pressed.
  event_test_set_binding(ACTION_BRAKE, BIND_JOY_AXIS, 2, 1);  // Z: not on this stick
  EXPECT_STREQ(event_binding_text(ACTION_BRAKE), "Joystick Axis 3 >");
  EXPECT_EQ(event_joystick_axis_count(), 2);
  EXPECT_FLOAT_EQ(frame().brake, 0.0f);
  fakejoy::devices().clear();
  // A new detection that finds no stick drops the joystick bindings. Unplugging during a run does
  // not, as the hot-plug test below shows.
  event_redetect_joystick();
  EXPECT_EQ(event_joystick_present(), 0);
  expect_binding(ACTION_BRAKE, BIND_UNASSIGNED, 0, 0);
}

// SDL's notice of a joystick plugged in or out, as the event pump reads it.
void push_hotplug(bool added) {
  // The notice and the fake device list are separate, so a test has to change the list first and
  // then push this. The next frame reads the notice and looks at the list as it is by then.
  SDL_Event e{};
  e.type = added ? SDL_JOYDEVICEADDED : SDL_JOYDEVICEREMOVED;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Unplugged in the race, the stick's throttle rests at 0 and its bindings
// stay; plugged back it drives again. A stick attached after start-up is
// found by the input page's look and read once bound.
TEST_F(EventTest, JoystickPluggedBackOrAttachedLaterIsRead) {
  attach_stick();
  start();
  event_set_default_bindings(2);
  fakejoy::devices()[0].axes[1] = travel(-1.0f);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);

  // No new detection is asked for here, so the frame notes the loss but leaves the bindings for
  // the stick's return.
  fakejoy::devices().clear();
  push_hotplug(false);
  EXPECT_FLOAT_EQ(frame().throttle, 0.0f);
  EXPECT_EQ(event_joystick_present(), 0);
  expect_binding(ACTION_ACCELERATE, BIND_JOY_AXIS, 1, -1);

  // This is a new device object with its pedal already down. It must be opened and acquired again
  // before it can be read, and the throttle binding that was kept applies to it at once.
  attach_stick().axes[1] = travel(-1.0f);
  push_hotplug(true);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
  EXPECT_TRUE(fakejoy::devices()[0].acquired);

  // The same count of sticks, but a new one in place of the old.
  fakejoy::devices().clear();
  // Both notices are read in one frame, after which one stick is present just as before. Comparing
  // counts would miss the swap and leave the module reading the device that is gone.
  attach_stick().axes[1] = travel(-1.0f);
  push_hotplug(false);
  push_hotplug(true);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);

  // Starting again with no stick loads the saved joystick bindings as unassigned. That is why the
  // stick attached next needs both the new detection and the joystick set before it can drive.
  event_shutdown();
  fakejoy::reset();
  start();
  EXPECT_EQ(event_joystick_present(), 0);
  attach_stick().axes[1] = travel(-1.0f);
  push_hotplug(true);
  frame();
  event_redetect_joystick();
  ASSERT_EQ(event_joystick_present(), 1);
  event_set_default_bindings(2);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
}

// The same through SDL: a virtual stick attached after start-up, then
// unplugged and plugged back, with SDL's own notices in the event queue.
TEST_F(EventTest, SdlStickAttachedLaterAndPluggedBackIsRead) {
  // Without the fake backend, joysticks are read through SDL itself.
  joy_set_backend(nullptr);
  start();
  const auto attach = [] {
    // A wheel with two axes, eight buttons and no hats. The checks here are EXPECT and not ASSERT
    // because a fatal assertion cannot be used in a function that returns a value.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 8, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);  // our own handle, to move its axes
    SDL_JoystickSetVirtualAxis(j, 1, -32768);   // the pedal down
    return std::make_pair(index, j);
  };
  auto [index, stick] = attach();
  frame();  // the pump reads SDL's notice
  event_redetect_joystick();
  ASSERT_EQ(event_joystick_present(), 1);
  event_set_default_bindings(2);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);

  // The test's own handle is closed before the device is detached, since SDL keeps a joystick
  // object alive while a handle to it is open.
  SDL_JoystickClose(stick);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  EXPECT_FLOAT_EQ(frame().throttle, 0.0f);
  std::tie(index, stick) = attach();
  // This frame takes in the notice of the returned stick; the throttle is checked on the one after
  // it.
  frame();
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
  // One last frame lets the pump take in SDL's removal notice before the test ends.
  frame();
}

}  // namespace
