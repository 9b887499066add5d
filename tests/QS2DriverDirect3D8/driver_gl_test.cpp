// The driver record driven as the menu shell and a race drive it, headless
// on the OpenGL device, with the picture read back through the driver.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "core/cleanup.h"
#include "platform/window.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/probe_pixels.h"

namespace {

TEST_F(DriverTest, MenuShellAndRaceFramesThroughTheRecordOnOpenGL) {
  gfx::backend_set(gfx::backend_gl());
  seed.set_int("display", "colour depth", 32);
  read_options();
  RenderDriver r;
  D3D8_FillRenderDriver(&r);
  r.Create();

  // Menu shell: a lockable back buffer, pictures written into it.
  D3D8_InitGraphSystem(1);
  cleanup_register(r.KillGraphSystem);
  D3D8_CreateSceneResources();
  r.Reserved43();
  int w = 0, h = 0;
  r.GetScreenSize(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  D3D8_SetClearColour(0xFFFF0000);
  r.SetState(15);
  r.ClearScreen();
  ScreenVertex a{100, 100, 10, 0, 0, 0xFF00FF00}, b{200, 100, 10, 0, 0, 0xFF00FF00},
      c{200, 200, 10, 0, 0, 0xFF00FF00}, d{100, 200, 10, 0, 0, 0xFF00FF00};
  r.DrawQuad(&a, &b, &c, &d);
  std::vector<uint16_t> picture(16 * 8, 0x801F);  // A1R5G5B5 blue
  r.LFBWrite(300, 50, 16, 8, picture.data());
  r.SetState(16);
  std::vector<char> rgb = read_frame(w, h);
  EXPECT_TRUE(near(probe(rgb, w, 10, 10), {255, 0, 0}));    // clear colour
  EXPECT_TRUE(near(probe(rgb, w, 150, 150), {0, 255, 0}));  // the quad
  EXPECT_TRUE(near(probe(rgb, w, 99, 150), {255, 0, 0}));   // just left of it
  EXPECT_TRUE(near(probe(rgb, w, 200, 150), {255, 0, 0}));  // its right edge is exclusive
  EXPECT_TRUE(near(probe(rgb, w, 307, 53), {0, 0, 255}));   // the picture
  EXPECT_TRUE(near(probe(rgb, w, 316, 53), {255, 0, 0}));
  cleanup_unregister(r.KillGraphSystem);
  r.KillGraphSystem();

  // A race: not lockable, a 3-D triangle under the default projection.
  D3D8_InitGraphSystem(0);
  D3D8_CreateSceneResources();
  D3D8_SetClearColour(0xFF000000);
  r.SetState(15);
  r.ClearScreen();
  Vector3 eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
  D3D8_SetViewLookAt(&eye, &target, &up);
  D3D8_SetWorldMatrix(nullptr);
  D3D8_Scene().SetRenderType(5);
  D3D8_GetDevice()->set_render_state(gfx::RS_LIGHTING, 0);
  ColourVertex tri[3] = {
      {-3, 3, 0, 0xFF0000FF, 0, 0}, {3, -3, 0, 0xFF0000FF, 0, 0}, {-3, -3, 0, 0xFF0000FF, 0, 0}};
  D3D8_DrawTriangleList(tri, 1, false);
  r.SetState(16);
  rgb = read_frame(w, h);
  EXPECT_TRUE(near(probe(rgb, w, 300, 260), {0, 0, 255}));  // lower left of the centre: inside
  EXPECT_TRUE(near(probe(rgb, w, 340, 220), {0, 0, 0}));    // upper right: outside
  r.KillGraphSystem();
  r.Release();
}

// The window keeps a size of its own (no such mode, a window manager's full
// screen): the screen the layouts read, the viewport and the projection's
// aspect follow the window, not "render.str"; a window that changed size
// since is followed at the next game mode's start though the mode did not
// change.
TEST_F(DriverTest, ScreenViewportAndProjectionFollowTheWindow) {
  gfx::backend_set(gfx::backend_gl());
  read_options();  // 640 x 480
  RenderDriver r;
  D3D8_FillRenderDriver(&r);
  r.Create();
  ASSERT_NO_FATAL_FAILURE(hold_window_size(1280, 720));
  D3D8_InitGraphSystem(0);
  cleanup_register(r.KillGraphSystem);
  int w = 0, h = 0;
  r.GetScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  gfx::Viewport v{};
  D3D8_GetDevice()->get_viewport(&v);
  EXPECT_EQ(v.width, 1280u);
  EXPECT_EQ(v.height, 720u);
  gfx::Matrix proj;
  D3D8_GetDevice()->get_transform(gfx::TS_PROJECTION, &proj);
  const float aspect = (1280.0f / 720.0f + 1.0f) / 2.0f;  // the driver's default aspect
  EXPECT_NEAR(proj.m[1][1] / proj.m[0][0], aspect, 1e-4f);
  r.SetState(16);
  const std::vector<char> rgb = read_frame(w, h);  // the whole screen reads back
  EXPECT_TRUE(near(probe(rgb, w, 1279, 719), {0, 0, 0}));
  cleanup_unregister(r.KillGraphSystem);
  r.KillGraphSystem();

  ASSERT_NO_FATAL_FAILURE(hold_window_size(1024, 768));
  ASSERT_EQ(opt("display", "mode changed", 0), 0);
  D3D8_InitGraphSystem(0);
  cleanup_register(r.KillGraphSystem);
  r.GetScreenSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  cleanup_unregister(r.KillGraphSystem);
  r.KillGraphSystem();
  r.Release();
}

// Every resolution the video options offer is a screen the window takes:
// the back buffer, the screen the layouts read and the window's drawable
// agree at each.
TEST_F(DriverTest, EveryOfferedResolutionIsTheScreenAndTheWindow) {
  gfx::backend_set(gfx::backend_gl());
  read_options();
  RenderDriver r;
  D3D8_FillRenderDriver(&r);
  r.Create();
  int count = 0, selected = 0;
  char** sizes = D3D8_GetAdapterResolutions(0, 32, &count, &selected);
  ASSERT_NE(sizes, nullptr);
  ASSERT_GE(count, 3);
  D3D8_InitGraphSystem(0);
  cleanup_register(r.KillGraphSystem);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(sizes[i]);
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(sizes[i], "%u x %u", &w, &h), 2);
    D3D8_SetVideoModeForNextUse(int(w), int(h), 32);
    ASSERT_EQ(D3D8_SetDisplayMode(0), gfx::OK);
    int sw = 0, sh = 0, dw = 0, dh = 0;
    r.GetScreenSize(&sw, &sh);
    ASSERT_TRUE(plat::window_drawable_size(window, &dw, &dh));
    EXPECT_EQ(sw, int(w));
    EXPECT_EQ(sh, int(h));
    EXPECT_EQ(dw, int(w));
    EXPECT_EQ(dh, int(h));
    gfx::Viewport v{};
    D3D8_GetDevice()->get_viewport(&v);
    EXPECT_EQ(v.width, w);
    EXPECT_EQ(v.height, h);
  }
  std::free(sizes);
  cleanup_unregister(r.KillGraphSystem);
  r.KillGraphSystem();
  r.Release();
}

}  // namespace
