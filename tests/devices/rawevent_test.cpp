// The raw event stream: SDL events pushed into the queue come out merged in
// the order they happened, with DirectInput key codes, and keep the key and
// button state and latches.
#include <SDL.h>
#include <gtest/gtest.h>

#include "devices/rawevent.h"
#include "platform/window.h"
#include "tests/devices/input_fixture.h"

namespace {

using RawEventTest = InputTest;

TEST_F(RawEventTest, EventsComeOutInOrderWithTheirCodes) {
  start();
  push_key(SDL_SCANCODE_A, true);
  push_motion(5, 0);
  push_key(SDL_SCANCODE_A, true, /*repeat=*/true);  // dropped
  push_key(SDL_SCANCODE_F24, true);                 // no code: dropped
  push_wheel(1);                                    // no event, and nothing blocked behind it
  push_button(SDL_BUTTON_X1, true);
  push_motion(0, -3);
  push_key(SDL_SCANCODE_LEFT, true);
  push_button(SDL_BUTTON_RIGHT, false);
  push_key(SDL_SCANCODE_A, false);
  std::vector<RawEvent> want = {{RAW_KEY_DOWN, 30}, {RAW_MOUSE_X, 5},         {RAW_BUTTON_DOWN, 3},
                                {RAW_MOUSE_Y, -3},  {RAW_KEY_DOWN, DIK_LEFT}, {RAW_BUTTON_UP, 1},
                                {RAW_KEY_UP, 30}};
  EXPECT_EQ(drain(), want);
  EXPECT_EQ(rawevent_key_down(30), 0);
  EXPECT_EQ(rawevent_key_down(DIK_LEFT), 1);
  EXPECT_EQ(rawevent_button_down(3), 1);
}

TEST_F(RawEventTest, TapBetweenFramesStaysLatchedUntilCleared) {
  start();
  push_key(SDL_SCANCODE_SPACE, true);
  push_key(SDL_SCANCODE_SPACE, false);
  push_button(SDL_BUTTON_LEFT, true);
  push_button(SDL_BUTTON_LEFT, false);
  std::vector<RawEvent> want = {
      {RAW_KEY_DOWN, DIK_SPACE}, {RAW_KEY_UP, DIK_SPACE}, {RAW_BUTTON_DOWN, 0}, {RAW_BUTTON_UP, 0}};
  EXPECT_EQ(drain(), want);
  EXPECT_EQ(rawevent_key_down(DIK_SPACE), 0);
  EXPECT_EQ(rawevent_key_latched(DIK_SPACE), 1);
  EXPECT_EQ(rawevent_button_latched(0), 1);
  clear_rawevent_latches();
  EXPECT_EQ(rawevent_key_latched(DIK_SPACE), 0);
  EXPECT_EQ(rawevent_button_latched(0), 0);
}

TEST_F(RawEventTest, FocusLossClearsStateAndDropsBackgroundInput) {
  start();
  push_key(SDL_SCANCODE_UP, true);
  push_button(SDL_BUTTON_LEFT, true);
  ASSERT_EQ(drain().size(), 2u);
  push_focus(false);
  push_key(SDL_SCANCODE_Z, true);  // typed into another program
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(rawevent_key_down(DIK_UP), 0);
  EXPECT_EQ(rawevent_button_down(0), 0);
  push_focus(true);
  push_key(SDL_SCANCODE_X, true);
  std::vector<RawEvent> want = {{RAW_KEY_DOWN, DIK_X}};
  EXPECT_EQ(drain(), want);
  EXPECT_EQ(rawevent_key_down(DIK_UP), 0);
}

TEST_F(RawEventTest, OverflowClearsTheKeyState) {
  start();
  push_key(SDL_SCANCODE_UP, true);
  ASSERT_EQ(drain().size(), 1u);
  ASSERT_EQ(rawevent_key_down(DIK_UP), 1);
  // One more record than the buffer holds; the last is lost.
  for (int i = 0; i <= RAW_DEVICE_BUFFER; ++i) push_key(SDL_SCANCODE_A + i, true);
  EXPECT_EQ(drain().size(), size_t(RAW_DEVICE_BUFFER));
  EXPECT_EQ(rawevent_key_down(DIK_UP), 0);  // its release may have been among the lost
  EXPECT_EQ(rawevent_key_down(30), 1);      // A, read after the clear
}

// A fast mouse sends more motion records in a frame than the buffer holds:
// the motion adds up and a held button stays held, with a release in the
// middle of the motion still between the motion before and after it.
TEST_F(RawEventTest, FastMouseKeepsItsButtonsAndMotion) {
  start();
  event_set_default_bindings(1);  // the mouse set: left button accelerates
  push_button(SDL_BUTTON_LEFT, true);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
  for (int i = 0; i < 3 * RAW_DEVICE_BUFFER; ++i) push_motion(1, -1);
  EXPECT_FLOAT_EQ(frame().throttle, 1.0f);
  EXPECT_EQ(rawevent_button_down(0), 1);

  for (int i = 0; i < 2 * RAW_DEVICE_BUFFER; ++i) push_motion(2, 0);
  push_button(SDL_BUTTON_LEFT, false);
  for (int i = 0; i < 2 * RAW_DEVICE_BUFFER; ++i) push_motion(-1, 0);
  // The motion before and after the release, each summed over its records.
  std::vector<RawEvent> got;
  for (const RawEvent& e : drain()) {
    if (e.kind == RAW_MOUSE_X && !got.empty() && got.back().kind == RAW_MOUSE_X)
      got.back().value += e.value;
    else
      got.push_back(e);
  }
  std::vector<RawEvent> want = {{RAW_MOUSE_X, 4 * RAW_DEVICE_BUFFER},
                                {RAW_BUTTON_UP, 0},
                                {RAW_MOUSE_X, -2 * RAW_DEVICE_BUFFER}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(rawevent_button_down(0), 0);
}

TEST_F(RawEventTest, ModifiersByPriority) {
  start();
  EXPECT_EQ(event_get_modifiers(), 0);
  push_key(SDL_SCANCODE_RALT, true);
  drain();
  EXPECT_EQ(event_get_modifiers(), 4);
  push_key(SDL_SCANCODE_LCTRL, true);
  drain();
  EXPECT_EQ(event_get_modifiers(), 2);
  push_key(SDL_SCANCODE_RSHIFT, true);
  drain();
  EXPECT_EQ(event_get_modifiers(), 1);
}

TEST_F(RawEventTest, OnePumpFeedsMessagesAndRawEvents) {
  start();
  push_key(SDL_SCANCODE_RETURN, true);
  plat::Message m;
  ASSERT_TRUE(plat::msg_peek(&m));  // the pump runs for the message loop
  EXPECT_EQ(m.id, plat::MSG_KEYDOWN);
  EXPECT_EQ(m.wparam, plat::VK_RETURN);
  std::vector<RawEvent> want = {{RAW_KEY_DOWN, 28}};
  EXPECT_EQ(drain(), want);
}

TEST(RawEventNames, KeyAndButtonNames) {
  EXPECT_STREQ(rawevent_key_name(DIK_LEFT), "Left Arrow");
  EXPECT_STREQ(rawevent_key_name(43), "\\");
  EXPECT_STREQ(rawevent_key_name(221), "AppMenu");
  EXPECT_STREQ(rawevent_key_name(84), "");
  EXPECT_STREQ(rawevent_key_name(256), "");
  EXPECT_STREQ(rawevent_button_name(3), "Fourth Mouse Button");
  EXPECT_STREQ(rawevent_button_name(4), "");
}

}  // namespace
