// Joysticks and force feedback through the fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/event.h"
#include "devices/joy.h"
#include "store/store.h"
#include "tests/devices/input_fixture.h"
#include "tests/support/fatal.h"

#include "store/main_store.h"

namespace {

using Log = std::vector<std::string>;

class JoyTest : public InputTest {
 protected:
  // Devices are opened by start(), so attach them first. Use the returned reference before the
  // next attach(), which may move the devices.
  FakeJoystick& attach(bool force_feedback, const char* product = "Fake Stick",
                       std::vector<std::string> effects = {}) {
    fakejoy::devices().emplace_back();
    FakeJoystick& j = fakejoy::devices().back();
    j.force_feedback = force_feedback;
    j.product = product;
    j.extra_effects = std::move(effects);
    return j;
  }
  FakeJoystick& first() { return fakejoy::devices()[0]; }
};

TEST_F(JoyTest, WithoutJoystickNothingIsReadOrSent) {
  start();
  float values[JOY_READING_COUNT];
  // No axis or button reads 7, so finding it afterwards shows the array was left untouched.
  for (float& v : values) v = 7.0f;
  read_joystick(values);
  EXPECT_FLOAT_EQ(values[0], 7.0f);
  EXPECT_FLOAT_EQ(values[JOY_READING_COUNT - 1], 7.0f);
  ffjoy_set_vector(-1, 0, 5000);  // nothing to send it to
  EXPECT_EQ(event_joystick_present(), 0);
  EXPECT_EQ(event_force_feedback_available(), 0);
}

TEST_F(JoyTest, FailingDevicesAreDroppedAndBrokenInfoIsFatal) {
  attach(false).fail_open = true;
  attach(false).fail_acquire = true;
  attach(false, "Good");
  start();
  EXPECT_EQ(joy_count(), 1);
  // This device did open; it is closed again because it could not be acquired.
  EXPECT_FALSE(fakejoy::devices()[1].opened);
  EXPECT_TRUE(fakejoy::devices()[2].acquired);
  event_shutdown();
  // Keeps TearDown() from shutting down a second time, as the rest of the test calls
  // init_joystick() directly.
  started_ = false;
  fakejoy::reset();
  attach(false).fail_caps = true;
  EXPECT_FATAL(init_joystick(), "Call to GetDeviceInfo() failed");
}

TEST_F(JoyTest, ConstantForceStartsAndClipsItsMagnitude) {
  attach(true);
  start();
  Log want = {"create 1 (1,0) 0", "start 0", "actuators on", "autocenter off", "gain 10000"};
  EXPECT_EQ(first().log, want);
  first().log.clear();
  // The magnitude is held to 0..10000: 20000 becomes 10000 and -5 becomes 0. A zero direction
  // sends no force, whatever its magnitude, here 300.
  ffjoy_set_vector(-1, 0, 20000);
  ffjoy_set_vector(0, 0, 300);
  ffjoy_set_vector(1, 0, -5);
  want = {"set 0 (-1,0) 10000 restart", "set 0 (0,0) 0 restart", "set 0 (1,0) 0 restart"};
  EXPECT_EQ(first().log, want);
}

TEST_F(JoyTest, RawForceWheelTakesTheSignInItsMagnitude) {
  attach(true, "Saitek R4 Force Wheel", {"Sine", "Raw Force"});
  start();
  // The fake numbers extra effects from 100, so "Raw Force", second in the list, is 101.
  EXPECT_EQ(first().log.front(), "create 101 (1,0) 0");  // created, not started
  first().log.clear();
  ffjoy_set_vector(-1, 0, 5000);
  ffjoy_set_vector(1, 0, 12000);
  // The direction stays (0,-1) and the sign of x moves into the magnitude: -1 with 5000 gives
  // -5000, and 1 with 12000 is clipped to 10000. The effect is not restarted.
  Log want = {"set 0 (0,-1) -5000", "set 0 (0,-1) 10000"};
  EXPECT_EQ(first().log, want);
}

TEST_F(JoyTest, RawForceNeedsTheTableAndNoConstantSetting) {
  // The effect is on offer, but the product name is not a known one, so the constant force is
  // used.
  attach(true, "Unknown Wheel", {"Raw Force"});
  start();
  EXPECT_EQ(first().log.front(), "create 1 (1,0) 0");
  event_shutdown();
  started_ = false;
  fakejoy::reset();
  attach(true, "Saitek R4 Force Wheel", {"Raw Force"});
  // Written before start(), since the kind of effect is chosen when the device is set up.
  store_push_section(main_store, "input config");
  store_set_int(main_store, "force constant force", 1);
  store_pop_section(main_store);
  start();
  EXPECT_EQ(first().log.front(), "create 1 (1,0) 0");
}

TEST_F(JoyTest, LostDeviceReadsZeroOnceAndRecreatesTheEffect) {
  attach(true);
  start();
  first().axes[0] = fakejoy::raw(1.0f);
  first().buttons[3] = true;
  float values[JOY_READING_COUNT];
  read_joystick(values);
  // Readings hold the axes first and then the buttons, so button 3 is at JOY_AXIS_COUNT + 3.
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  EXPECT_FLOAT_EQ(values[JOY_AXIS_COUNT + 3], 1.0f);
  first().log.clear();
  first().lose_next_read = true;
  read_joystick(values);
  EXPECT_FLOAT_EQ(values[0], 0.0f);
  EXPECT_FLOAT_EQ(values[JOY_AXIS_COUNT + 3], 0.0f);
  // All this happens within the read that reported zeros. The new effect is number 1, as the fake
  // does not reuse 0.
  Log want = {"release 0", "create 1 (1,0) 0", "start 1", "actuators on"};
  EXPECT_EQ(first().log, want);
  read_joystick(values);
  // The fake kept its raw axis, so a full reading shows that the device was acquired again.
  EXPECT_FLOAT_EQ(values[0], 1.0f);
}

TEST_F(JoyTest, ForceFeedbackActiveNeedsBindingDeviceAndSetting) {
  attach(true);
  start();
  EXPECT_EQ(event_force_feedback_available(), 1);
  EXPECT_EQ(event_force_feedback_active(), 0);  // keyboard bindings
  event_set_default_bindings(2);
  EXPECT_EQ(event_force_feedback_active(), 1);
  event_set_force_feedback(0);
  EXPECT_EQ(event_force_feedback_active(), 0);
  EXPECT_EQ(event_get_force_feedback(), 0);
  // Drops the calls made by start(), leaving only those of the shutdown.
  first().log.clear();
  event_shutdown();
  started_ = false;
  // The force is set to zero before the effect is stopped and released.
  Log want = {"set 0 (0,0) 0 restart", "stop 0", "release 0"};
  EXPECT_EQ(first().log, want);
}

}  // namespace
