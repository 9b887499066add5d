/*
 * Builds the surroundings of an input test and turns plain arguments into SDL events. A test
 * attaches joysticks, calls start(), pushes events, then takes them out as raw events with drain()
 * or runs them through to a control sample with frame(). SetUp() replaces the global store and the
 * joystick backend, and TearDown() undoes both.
 */
#include "tests/devices/input_fixture.h"

#include <SDL.h>

#include <ostream>

#include "devices/joy.h"
#include "devices/rawevent.h"
#include "platform/window.h"
#include "store/store.h"

#include "store/main_store.h"

namespace {

// SDL returns 0 when a filter drops the event and a negative number on error, so both fail the
// test.
void push(SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void drain_messages() {
  plat::Message m;
  while (plat::msg_peek(&m)) plat::msg_get(&m);
}

}  // namespace

void InputTest::SetUp() {
  ASSERT_TRUE(plat::video_init());
  window_ = plat::window_create("input test", plat::window_default_proc, 0, 0, 64, 64, false);
  ASSERT_NE(window_, nullptr);
  // Whatever the new window queued would otherwise mix with the test's own events.
  drain_messages();
  fakejoy::reset();
  joy_set_backend(fakejoy::backend());
  saved_store_ = main_store;
  main_store = store_create();
}

void InputTest::TearDown() {
  // A test that shuts the module down itself clears this flag, so it is not shut down twice.
  if (started_) {
    event_reset();  // the module's mouse steering outlives a test otherwise
    // Must run before the backend is taken away, because shutdown still stops and releases effects
    // through it.
    event_shutdown();
  }
  event_set_neighbours(nullptr);
  joy_set_backend(nullptr);
  fakejoy::reset();
  store_free(main_store);
  main_store = saved_store_;
  drain_messages();
  // A test may end with the focus lost. The gain is pumped through at once so that the next test
  // starts focused.
  push_focus(true);
  drain_messages();
  plat::window_destroy(window_);
}

void InputTest::start() {
  started_ = true;
  event_init();
}

void InputTest::push_key(int scancode, bool down, bool repeat) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = SDL_Scancode(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  push(e);
}

void InputTest::push_motion(int xrel, int yrel) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = xrel;
  e.motion.yrel = yrel;
  push(e);
}

void InputTest::push_button(int sdl_button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = Uint8(sdl_button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  push(e);
}

void InputTest::push_wheel(int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  push(e);
}

void InputTest::push_focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  push(e);
}

std::vector<RawEvent> InputTest::drain() {
  std::vector<RawEvent> out;
  while (const RawEvent* e = event_next_raw()) out.push_back(*e);
  return out;
}

ControlSample InputTest::frame() {
  // Cleared before the dispatch, not after, so a tap arriving in this frame stays latched until
  // the next one.
  clear_rawevent_latches();
  while (const RawEvent* e = event_next_raw()) event_dispatch_raw(*e);
  event_update_actions();
  ControlSample s;
  event_get_controls(&s);
  return s;
}

void PrintTo(const RawEvent& e, std::ostream* os) {
  *os << "{kind " << e.kind << ", value " << e.value << "}";
}
bool operator==(const RawEvent& a, const RawEvent& b) {
  return a.kind == b.kind && a.value == b.value;
}
