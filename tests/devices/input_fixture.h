// A window under SDL's headless video, a memory-only game store, the fake
// joystick backend, and helpers that push SDL events into the queue the one
// event pump reads.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "devices/event.h"
#include "tests/devices/fake_joystick.h"

namespace plat {
struct Window;
}
struct Store;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the input actions (event_init) with the fake joysticks attached now.
  void start();
  void push_key(int scancode, bool down, bool repeat = false);
  void push_motion(int xrel, int yrel);
  void push_button(int sdl_button, bool down);
  void push_wheel(int y);
  void push_focus(bool gained);
  // Every raw event waiting now.
  std::vector<RawEvent> drain();
  // One mode frame: latches cleared, events dispatched, actions updated.
  ControlSample frame();

  plat::Window* window_ = nullptr;
  Store* saved_store_ = nullptr;
  bool started_ = false;
};

void PrintTo(const RawEvent& e, std::ostream* os);
bool operator==(const RawEvent& a, const RawEvent& b);
