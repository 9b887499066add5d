// The window's sizes as a graphics device asks for them, on whatever SDL
// display the test runs on (SDL's offscreen one headless; an X display
// with or without a window manager when SDL_VIDEODRIVER says so): each
// size asked that the display is at least as big as is what the window
// shows next, full screen or not, in any order (the menus' 640 x 480 after
// a race's bigger mode and back); and the graphics object offers no mode
// below 640 x 480 or beyond the display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx.h"
#include "platform/window.h"

namespace gfx = plat::gfx;

namespace {

intptr_t no_proc(plat::Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

class WindowSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plat::video_init()) GTEST_SKIP() << "no SDL video";
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
    desktop_w_ = desktop.w;
    desktop_h_ = desktop.h;
    window_ = plat::window_create("sizes", no_proc, 0, 0, 640, 480, true);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) plat::window_destroy(window_);
    plat::video_shutdown();
  }
  bool fits(int w, int h) const { return w <= desktop_w_ && h <= desktop_h_; }

  int desktop_w_ = 0, desktop_h_ = 0;
  plat::Window* window_ = nullptr;
};

TEST_F(WindowSizes, EachSizeAskedThatTheDisplayHoldsIsWhatTheWindowShows) {
  struct Ask {
    int w, h;
    bool fullscreen;
  };
  const std::vector<Ask> asks = {
      {640, 480, true}, {1024, 768, true}, {640, 480, true},   {desktop_w_, desktop_h_, true},
      {800, 600, true}, {640, 480, false}, {1024, 768, false}, {640, 480, true}};
  for (const Ask& a : asks) {
    SCOPED_TRACE(std::to_string(a.w) + " x " + std::to_string(a.h) +
                 (a.fullscreen ? " full screen" : " in a window"));
    if (!fits(a.w, a.h)) continue;
    plat::window_request_size(window_, a.w, a.h, 0, a.fullscreen);
    int w = 0, h = 0;
    ASSERT_TRUE(plat::window_drawable_size(window_, &w, &h));
    EXPECT_EQ(w, a.w);
    EXPECT_EQ(h, a.h);
  }
}

TEST_F(WindowSizes, TheGraphicsObjectOffersOnlyModesTheDisplayHolds) {
  gfx::Object* object = gfx::backend_gl()->create(120);
  ASSERT_NE(object, nullptr);
  const uint32_t n = object->get_adapter_mode_count(0);
  EXPECT_GT(n, 0u);
  bool has_menus = false;
  for (uint32_t i = 0; i < n; ++i) {
    gfx::DisplayMode m{};
    ASSERT_EQ(object->enum_adapter_modes(0, i, &m), gfx::OK);
    SCOPED_TRACE(std::to_string(m.width) + " x " + std::to_string(m.height));
    EXPECT_GE(m.width, 640u);
    EXPECT_GE(m.height, 480u);
    EXPECT_TRUE(fits(int(m.width), int(m.height)));
    has_menus |= m.width == 640 && m.height == 480;
  }
  // The menus' size is offered wherever the display holds it.
  if (fits(640, 480)) {
    EXPECT_TRUE(has_menus);
  }
  object->release();
}

}  // namespace
