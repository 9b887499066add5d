// The buffered keyboard and mouse devices and the joysticks over SDL: the key
// code table, what the one event pump records, and hot-plug of SDL's virtual
// joysticks read through the SDL backend.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/window.h"

namespace {

// Checks key and axis mapping with two tables of cases, then drives the buffered devices and the
// joystick backend through a real window and SDL's own event queue. The fixture's tests push SDL
// events, let a device read or the message loop take them in, and compare the records, results or
// messages that come out. Focus is state shared by the devices and joysticks: losing it ends an
// acquisition, and a new one succeeds only after focus returns. TearDown therefore gives focus
// back and empties the queue before the next test.
struct KeyCase {
  const char* name;
  int scancode;
  uint32_t code;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// a failure then prints the case name instead of raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyCodeTest : public ::testing::TestWithParam<KeyCase> {};

// Code 0 means no mapping. SDL_NUM_SCANCODES is one past the last valid scancode, so that case and
// -1 check both bounds of the lookup.
TEST_P(KeyCodeTest, ScancodeGivesItsCode) {
  EXPECT_EQ(plat::input_key_code_from_scancode(GetParam().scancode), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyCodeTest,
    ::testing::Values(KeyCase{"Escape", SDL_SCANCODE_ESCAPE, 0x01},
                      KeyCase{"A", SDL_SCANCODE_A, 0x1E}, KeyCase{"F10", SDL_SCANCODE_F10, 0x44},
                      KeyCase{"F12", SDL_SCANCODE_F12, 0x58},
                      KeyCase{"KeypadEnter", SDL_SCANCODE_KP_ENTER, 0x9C},
                      KeyCase{"RightAlt", SDL_SCANCODE_RALT, 0xB8},
                      KeyCase{"LeftArrow", SDL_SCANCODE_LEFT, 0xCB},
                      KeyCase{"RightWindows", SDL_SCANCODE_RGUI, 0xDC},
                      KeyCase{"F24Unmapped", SDL_SCANCODE_F24, 0},
                      KeyCase{"OutOfRange", SDL_NUM_SCANCODES, 0}, KeyCase{"Negative", -1, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

struct AxisCase {
  const char* name;
  int32_t raw, dead_zone, want;
};
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class AxisMapTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisMapTest, RangeAndDeadZone) {
  EXPECT_EQ(plat::joystick_map_axis(GetParam().raw, -1024, 1024, GetParam().dead_zone),
            GetParam().want);
}

// Dead zones are in ten-thousandths of the half range, and what lies beyond is stretched to the
// full output. For -18022 with 1000, the zone is 32768 * 1000 / 10000 = 3276, and (18022 - 3276) /
// (32768 - 3276) is one half, giving -512.
INSTANTIATE_TEST_SUITE_P(Table, AxisMapTest,
                         ::testing::Values(AxisCase{"Minimum", -32768, 1000, -1024},
                                           AxisCase{"Maximum", 32767, 1000, 1024},
                                           AxisCase{"InsideDeadZone", 3000, 1000, 0},
                                           AxisCase{"HalfBeyondDeadZone", -18022, 1000, -512},
                                           AxisCase{"NoDeadZone", 16384, 0, 512},
                                           AxisCase{"AllDeadZone", 32767, 10000, 0}),
                         [](const ::testing::TestParamInfo<AxisCase>& c) {
                           return std::string(c.param.name);
                         });

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::video_init());
    window_ = plat::window_create("t", plat::window_default_proc, 0, 0, 32, 32, false);
    ASSERT_NE(window_, nullptr);
    // Creating the window can queue messages of its own; they must not be counted by a test that
    // expects an exact list.
    drain_messages();
  }
  void TearDown() override {
    plat::input_device_close(plat::InputDevice::Keyboard);
    plat::input_device_close(plat::InputDevice::Mouse);
    // A test may end with focus lost, which would make acquiring fail in the next one.
    push_focus(true);
    drain_messages();
    plat::window_destroy(window_);
  }
  static void drain_messages() {
    plat::Message m;
    while (plat::msg_peek(&m)) plat::msg_get(&m);
  }
  // A failed ASSERT here returns from this helper only, and the calling test runs on. SDL copies
  // the event, so the local may die afterwards.
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static void push_focus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
  }
  plat::Window* window_ = nullptr;
};

TEST_F(DeviceTest, MouseRecordsAndFocusLoss) {
  using plat::InputResult;
  ASSERT_TRUE(plat::input_device_open(plat::InputDevice::Mouse, 4));
  ASSERT_TRUE(plat::input_device_acquire(plat::InputDevice::Mouse));
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = -3;
  e.motion.yrel = 2;
  push(e);
  // SDL_Event is a union, so the motion fields must be cleared before the same storage serves as a
  // button event.
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_MIDDLE;
  push(e);
  plat::InputRecord r;
  // No message loop runs between the pushes and this read, so the read itself has to bring in the
  // pending events.
  ASSERT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::Ok);
  EXPECT_EQ(r.offset, plat::MOUSE_OFS_X);
  EXPECT_EQ(int32_t(r.data), -3);
  uint32_t first = r.sequence;
  ASSERT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::Ok);
  EXPECT_EQ(r.offset, plat::MOUSE_OFS_Y);
  // One motion event becomes two records, X then Y, with consecutive sequence numbers.
  EXPECT_EQ(r.sequence, first + 1);
  ASSERT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::Ok);
  // SDL numbers the middle button 2 and the right 3, but here middle is the third button, offset
  // 2; subtracting one from SDL's number would give the wrong offset.
  EXPECT_EQ(r.offset, plat::MOUSE_OFS_BUTTON0 + 2);
  EXPECT_EQ(r.data, plat::INPUT_DOWN);
  EXPECT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::Empty);
  push_focus(false);
  EXPECT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::Lost);
  // The loss is reported once; after it the device counts as not acquired until acquire succeeds
  // again.
  EXPECT_EQ(plat::input_device_read(plat::InputDevice::Mouse, &r), InputResult::NotAcquired);
  EXPECT_FALSE(plat::input_device_acquire(plat::InputDevice::Mouse));
  push_focus(true);
  EXPECT_TRUE(plat::input_device_acquire(plat::InputDevice::Mouse));
}

TEST_F(DeviceTest, MinimisingTheWindowDeactivatesTheProgram) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  push(e);
  std::vector<uintptr_t> activate_app;
  plat::Message m;
  while (plat::msg_peek(&m)) {
    plat::msg_get(&m);
    if (m.id == plat::MSG_ACTIVATEAPP) activate_app.push_back(m.wparam);
  }
  // Comparing the whole list also proves that exactly one deactivation was sent, not just that the
  // last had wparam 0.
  EXPECT_EQ(activate_app, std::vector<uintptr_t>{0});
}

TEST_F(DeviceTest, VirtualJoystickHotPlugAndRead) {
  const plat::JoystickBackend* b = plat::joystick_sdl_backend();
  int before = b->count();
  uint32_t notices = plat::joystick_hotplug_notices();
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  EXPECT_EQ(b->count(), before + 1);
  drain_messages();
  EXPECT_GT(plat::joystick_hotplug_notices(), notices);

  plat::JoyDevice* d = b->open(index);
  ASSERT_NE(d, nullptr);
  plat::JoyCaps caps;
  ASSERT_TRUE(b->get_caps(d, &caps));
  EXPECT_EQ(caps.axis_count, 3);
  EXPECT_EQ(caps.button_count, 4);
  EXPECT_TRUE(caps.axis_present[2]);
  EXPECT_FALSE(caps.axis_present[3]);
  EXPECT_EQ(caps.device_type, 0x404u);
  EXPECT_FALSE(caps.force_feedback);
  ASSERT_TRUE(b->set_cooperative(d, true));
  for (int a = 0; a < 3; ++a) {
    ASSERT_TRUE(b->set_axis_range(d, a, -1024, 1024));
    ASSERT_TRUE(b->set_dead_zone(d, a, 1000));
  }
  ASSERT_TRUE(b->acquire(d));
  // This finds the handle that the backend's open created, so it must come after that call; the
  // virtual setters need an opened SDL joystick.
  SDL_Joystick* sdl = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(sdl, nullptr);
  SDL_JoystickSetVirtualAxis(sdl, 0, -32768);
  SDL_JoystickSetVirtualAxis(sdl, 1, 1000);  // inside the dead zone
  SDL_JoystickSetVirtualButton(sdl, 3, SDL_PRESSED);
  plat::JoyState state;
  // Values set on a virtual joystick take effect at SDL's next joystick update, so the read has to
  // cause one.
  ASSERT_EQ(b->read(d, &state), plat::JoyResult::Ok);
  EXPECT_EQ(state.axes[0], -1024);
  EXPECT_EQ(state.axes[1], 0);
  EXPECT_EQ(state.buttons[3], 0x80);
  EXPECT_EQ(state.buttons[0], 0);

  // Switched away from: the next read reports the loss once.
  push_focus(false);
  drain_messages();
  EXPECT_EQ(b->read(d, &state), plat::JoyResult::Lost);
  EXPECT_FALSE(b->acquire(d));
  push_focus(true);
  drain_messages();
  EXPECT_TRUE(b->acquire(d));

  // Take a new baseline, so the notice from attaching cannot satisfy the check after detaching.
  notices = plat::joystick_hotplug_notices();
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  EXPECT_EQ(b->count(), before);
  drain_messages();
  EXPECT_GT(plat::joystick_hotplug_notices(), notices);
  // An unplugged device gives Failed rather than Lost, and its handle still has to be closed.
  EXPECT_EQ(b->read(d, &state), plat::JoyResult::Failed);
  b->close(d);
}

}  // namespace
