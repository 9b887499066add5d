// Capturing a new binding from the control the player touches, and the
// joystick calibration page's steps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devices/event.h"
#include "platform/window.h"
#include "tests/devices/input_fixture.h"

namespace {

// What the page's frame function does on each pass of the capture loop.
std::vector<std::function<void()>> g_script;
size_t g_step = 0;
// Each pass runs one step of the script; passes beyond its end do nothing but count. A step can
// therefore rely on the capture loop having gone round once since the step before it.
void scripted_frame() {
  if (g_step < g_script.size()) g_script[g_step]();
  ++g_step;
}

class CaptureTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    g_script.clear();
    g_step = 0;
  }
  // Starts the script from its first step again, so one test can capture several times in a row.
  // The result is whatever event_capture_binding returns.
  int capture(int action, std::vector<std::function<void()>> script) {
    g_script = std::move(script);
    g_step = 0;
    return event_capture_binding(action, scripted_frame);
  }
  // Looks the device up on each call instead of keeping a reference, since the tests add it after
  // SetUp. A test must have put a joystick in the list before calling this.
  FakeJoystick& stick() { return fakejoy::devices()[0]; }
};

void expect_binding(int action, int32_t type, int32_t source, int32_t value) {
  ActionBinding b = event_get_binding(action);
  EXPECT_EQ(b.type, type) << "action " << action;
  EXPECT_EQ(b.source, source) << "action " << action;
  EXPECT_EQ(b.value, value) << "action " << action;
}

TEST_F(CaptureTest, KeyTakenFromAnotherActionUnassignsIt) {
  start();
  push_key(SDL_SCANCODE_Q, true);  // waiting before the capture: thrown away
  // The empty first step gives the loop one pass with no new input, so if the waiting Q were taken
  // it would be bound here. The second step sends two inputs that must leave the capture running,
  // and Up, in the third, ends it. Up belonged to accelerate in the keyboard set, which is why
  // that action ends up unassigned.
  capture(ACTION_GEARUP, {[] {},
                          [this] {
                            push_key(SDL_SCANCODE_LGUI, true);  // ignored
                            push_motion(4, 0);                  // ignored
                          },
                          [this] { push_key(SDL_SCANCODE_UP, true); }});
  expect_binding(ACTION_GEARUP, BIND_KEY, RAW_KEY_DOWN, DIK_UP);
  expect_binding(ACTION_ACCELERATE, BIND_UNASSIGNED, 0, 0);
  EXPECT_EQ(event_any_unassigned(), 1);
  EXPECT_STREQ(event_binding_text(ACTION_GEARUP), "Up Arrow");
}

TEST_F(CaptureTest, EscapeKeepsTheBinding) {
  start();
  capture(ACTION_BRAKE, {[this] { push_key(SDL_SCANCODE_ESCAPE, true); }});
  expect_binding(ACTION_BRAKE, BIND_KEY, RAW_KEY_DOWN, DIK_DOWN);
}

TEST_F(CaptureTest, MouseButtonBinds) {
  start();
  // Lookleft gets button 1 first so that the capture has an owner to take it from. SDL numbers the
  // right button 3, while a binding stores it as 1.
  event_test_set_binding(ACTION_LOOKLEFT, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 1);
  capture(ACTION_BRAKE, {[this] { push_button(SDL_BUTTON_RIGHT, true); }});
  expect_binding(ACTION_BRAKE, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 1);
  expect_binding(ACTION_LOOKLEFT, BIND_UNASSIGNED, 0, 0);
}

TEST_F(CaptureTest, MouseSteeringOnOneTurnActionLeavesBothUnassigned) {
  start();
  // In the mouse set both turn actions share the one mouse steering. Giving turnright a key breaks
  // up the pair, so turnleft cannot keep its half. The 37 expected below is the DirectInput code
  // of K.
  event_set_default_bindings(1);
  capture(ACTION_TURNRIGHT, {[this] { push_key(SDL_SCANCODE_K, true); }});
  expect_binding(ACTION_TURNLEFT, BIND_UNASSIGNED, 0, 0);
  expect_binding(ACTION_TURNRIGHT, BIND_KEY, RAW_KEY_DOWN, 37);
}

TEST_F(CaptureTest, QuitEndsTheCaptureAndReachesTheMainLoop) {
  start();
  // The quit comes one pass before the K key. Had the capture gone on after it, brake would now be
  // bound to K instead of Down.
  capture(ACTION_BRAKE,
          {[] { plat::msg_post_quit(0); }, [this] { push_key(SDL_SCANCODE_K, true); }});
  expect_binding(ACTION_BRAKE, BIND_KEY, RAW_KEY_DOWN, DIK_DOWN);
  plat::Message m;
  ASSERT_TRUE(plat::msg_peek(&m));
  EXPECT_EQ(plat::msg_get(&m), 0);  // the quit message, left for the main loop
}

TEST_F(CaptureTest, JoystickButtonAndTurnAxisPair) {
  fakejoy::devices().emplace_back();
  start();
  capture(ACTION_GEARDOWN, {[this] { stick().buttons[7] = true; }});
  expect_binding(ACTION_GEARDOWN, BIND_JOY_BUTTON, 7, 0);
  EXPECT_STREQ(event_binding_text(ACTION_GEARDOWN), "Joystick Button 8");
  // Button 7 is let go first, which leaves the axis as the one control touched in the second
  // capture. Halflock is put on the same axis and direction that turnleft is about to take, so it
  // must lose its binding.
  stick().buttons[7] = false;
  event_test_set_binding(ACTION_HALFLOCK, BIND_JOY_AXIS, 0, 1);
  // The stick pushed right while turnleft waits: turnleft +1, turnright -1.
  capture(ACTION_TURNLEFT, {[this] { stick().axes[0] = fakejoy::raw(0.8f); }});
  expect_binding(ACTION_TURNLEFT, BIND_JOY_AXIS, 0, 1);
  expect_binding(ACTION_TURNRIGHT, BIND_JOY_AXIS, 0, -1);
  expect_binding(ACTION_HALFLOCK, BIND_UNASSIGNED, 0, 0);
  EXPECT_EQ(event_steering_digital, 0);  // axes of a stick that is not a game pad
}

TEST_F(CaptureTest, OneAxisCarriesBothPedals) {
  fakejoy::devices().emplace_back();
  start();
  // Two actions may share an axis when their directions differ: brake holds +1 and the throttle
  // takes -1. The second capture below asks for -1 again, and there the earlier owner is
  // unassigned.
  event_test_set_binding(ACTION_BRAKE, BIND_JOY_AXIS, 1, 1);
  capture(ACTION_ACCELERATE, {[this] { stick().axes[1] = fakejoy::raw(-0.9f); }});
  expect_binding(ACTION_ACCELERATE, BIND_JOY_AXIS, 1, -1);
  expect_binding(ACTION_BRAKE, BIND_JOY_AXIS, 1, 1);
  stick().axes[1] = 0;
  // Brake captured the same way as the throttle takes its place.
  capture(ACTION_BRAKE, {[this] { stick().axes[1] = fakejoy::raw(-0.9f); }});
  expect_binding(ACTION_BRAKE, BIND_JOY_AXIS, 1, -1);
  expect_binding(ACTION_ACCELERATE, BIND_UNASSIGNED, 0, 0);
}

TEST_F(CaptureTest, CalibrationMeasuresPedalFromItsRestingEnd) {
  fakejoy::devices().emplace_back();
  start();
  event_calibration_begin();
  float mn[6], mx[6], cur[6];
  // Axis 1 visits both ends and then rests at -0.95, while axis 0 moves half as far. The current
  // value reads -0.944 because the dead zone of a tenth is taken out: (0.95 - 0.1) / 0.9. The ends
  // still read as full -1 and 1.
  for (float y : {-1.0f, 1.0f, -0.95f}) {
    stick().axes[0] = fakejoy::raw(y * 0.5f);
    stick().axes[1] = fakejoy::raw(y);
    EXPECT_EQ(event_calibration_sample(mn, mx, cur), 0);
  }
  EXPECT_FLOAT_EQ(mn[1], -1.0f);
  EXPECT_FLOAT_EQ(mx[1], 1.0f);
  EXPECT_NEAR(cur[1], -0.944f, 1e-3f);
  // Return makes the next sample report 1, the sign that the player is done. The centre then
  // becomes the minimum itself, -1, and not the measured rest of -0.944.
  push_key(SDL_SCANCODE_RETURN, true);
  EXPECT_EQ(event_calibration_sample(mn, mx, cur), 1);
  event_calibration_end();
  AxisCalibration y = event_get_calibration(1);
  EXPECT_FLOAT_EQ(y.centre, -1.0f);  // resting near the minimum: a pedal
  EXPECT_EQ(event_joystick_calibrated(), 1);
}

TEST_F(CaptureTest, CalibrationLeftWithoutSamplesKeepsTheOld) {
  fakejoy::devices().emplace_back();
  start();
  event_test_set_calibration(0, {-0.8f, 0.9f, 0.1f});
  // With no sample between begin and end there is nothing measured to store, so the three old
  // values stay and the joystick does not count as calibrated.
  event_calibration_begin();
  event_calibration_end();
  AxisCalibration c = event_get_calibration(0);
  EXPECT_FLOAT_EQ(c.minimum, -0.8f);
  EXPECT_FLOAT_EQ(c.maximum, 0.9f);
  EXPECT_FLOAT_EQ(c.centre, 0.1f);
  EXPECT_EQ(event_joystick_calibrated(), 0);
}

TEST_F(CaptureTest, CalibrationButtonWaitsForItsRelease) {
  fakejoy::devices().emplace_back();
  start();
  event_calibration_begin();
  float mn[6], mx[6], cur[6];
  stick().buttons[2] = true;
  // The fake stick lets the button go after five more reads. The sample has to keep reading until
  // then before it returns 1; otherwise the same press would end the next sample too, which must
  // return 0.
  stick().release_after_reads = stick().reads + 5;
  EXPECT_EQ(event_calibration_sample(mn, mx, cur), 1);
  EXPECT_GE(stick().reads, stick().release_after_reads);
  EXPECT_EQ(event_calibration_sample(mn, mx, cur), 0);
}

}  // namespace
