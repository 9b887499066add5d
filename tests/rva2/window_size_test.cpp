// The picture follows the window: the demo menus and a race frame, wired as
// the program wires them and drawn headless on the OpenGL device, into
// windows of three sizes. A window either takes the modes asked (640 x 480
// for the menus, the stored 800 x 600 for the race) or keeps a size of its
// own, as a display whose only mode is its screen, or a window manager's
// full screen, leaves it. Either way the back buffer is what the window
// shows and every layout is made for it: the menu's panel and backdrop where
// the page puts them, the HUD's boxes in the window's four corners and none
// cut at an edge. With RVA2_TEST_FRAMES naming a folder, each picture is
// written there as "window_<case>_<menu|race>.ppm".
#include <string>

#include "QS2/engine.h"
#include "core/cleanup.h"
#include "core/path.h"
#include "platform/window.h"
#include "presentation/font.h"
#include "presentation/race_info.h"
#include "race/car.h"
#include "shell/shell.h"
#include "tests/support/demo_shell_fixture.h"

namespace {

// One window: the size it keeps (0 x 0: it takes the size asked) and the
// screens the menus and the race are then drawn for.
struct WindowCase {
  const char* name;
  int held_w, held_h;
  int menu_w, menu_h;
  int race_w, race_h;
};

const WindowCase kWindows[] = {
    {"TakesTheModesAsked", 0, 0, 640, 480, 800, 600},
    {"KeepsTheScreensSize", 1024, 768, 1024, 768, 1024, 768},
    {"KeepsAWideSize", 1280, 720, 1280, 720, 1280, 720},
};

int position(int car) { return car; }
int cars3() { return 3; }
int still_racing(int) { return -1; }
float running(int) { return 37.25f; }
float last(int) { return 21.5f; }
int laps(int) { return 2; }
int in_position(int p) { return p; }
float race_time() { return 80.0f; }
int race_laps(int) { return 10; }
const RaceInfoLaps kRace = {position, cars3,       still_racing, running,  last,
                            laps,     in_position, race_time,    race_laps};

constexpr Rgb kSky = {0x80, 0xB0, 0xE0};  // the race frame's clear colour

void no_pointer(ShellPointerSample*) {}

// One demo folder serves the three windows (it takes seconds to write).
class WindowSize : public DemoShellTest {
 protected:
  WindowSize() : DemoShellTest(RVA2_MKDEMO_PATH) {}
  void SetUp() override {
    DemoShellTest::SetUp();
    if (HasFatalFailure()) return;
    // The player's stored mode, which the race asks for.
    seed.set_int("display", "stored width", 800);
    seed.set_int("display", "stored height", 600);
    seed.set_int("display", "stored colour depth", 32);
    start_shell();
    ShellNeighbours hooks{};
    hooks.data_dir = data_dir;
    hooks.poll_pointer = no_pointer;
    qsshell_set_neighbours(hooks);
  }
  void TearDown() override {
    RI_Free();
    ri_test_reset();
    qsshell_fonts_test_reset();
    car_test_reset();
    DemoShellTest::TearDown();
  }

  // The screen the layouts read, the window's drawable and the picture read
  // back are all w x h.
  void expect_screen(int w, int h) {
    int sw = 0, sh = 0, dw = 0, dh = 0;
    record_.GetScreenSize(&sw, &sh);
    ASSERT_TRUE(plat::window_drawable_size(window, &dw, &dh));
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    ASSERT_EQ(rgb_.size(), size_t(w) * size_t(h) * 3);
  }
  // A pixel at a fraction of the screen, as the menu file places its rectangles.
  Rgb at_fraction(float fx, float fy, int w, int h) const {
    return at(int(fx * float(w)), int(fy * float(h)));
  }
  // Some pixel of the box, given in fractions of the w x h screen, is not the sky.
  bool hud_in(float fx0, float fy0, float fx1, float fy1, int w, int h) const {
    for (int y = int(fy0 * float(h)); y < int(fy1 * float(h)); ++y)
      for (int x = int(fx0 * float(w)); x < int(fx1 * float(w)); ++x)
        if (!near(at(x, y), kSky, 30)) return true;
    return false;
  }

  void main_menu(const WindowCase& c);
  void race_frame(const WindowCase& c);
};

void WindowSize::main_menu(const WindowCase& c) {
  std::string why;
  ASSERT_TRUE(open_shell("MainMenu", &why)) << why;
  qsshell_set_pointer(0, 0, false);
  draw(std::string("window_") + c.name + "_menu");
  ASSERT_NO_FATAL_FAILURE(expect_screen(c.menu_w, c.menu_h));
  const int w = c.menu_w, h = c.menu_h;
  // The panel spans a quarter to three quarters of the width and 22% to
  // 86% of the height: pale near each of its corners.
  for (auto [fx, fy] : {std::pair{0.28f, 0.25f}, {0.72f, 0.25f}, {0.28f, 0.83f}, {0.72f, 0.83f}})
    EXPECT_TRUE(near(at_fraction(fx, fy, w, h), {0xE0, 0xDC, 0xD2}, 40))
        << "panel at " << fx << ", " << fy << ": "
        << testing::PrintToString(at_fraction(fx, fy, w, h));
  // Beside it the backdrop: the sky in the top corners, the dirt in the bottom ones.
  for (float fx : {0.03f, 0.97f}) {
    EXPECT_TRUE(near(at_fraction(fx, 0.02f, w, h), {0x1B, 0x2A, 0x49}, 40))
        << "sky at " << fx << ": " << testing::PrintToString(at_fraction(fx, 0.02f, w, h));
    EXPECT_TRUE(near(at_fraction(fx, 0.97f, w, h), {0x56, 0x3A, 0x24}, 50))
        << "dirt at " << fx << ": " << testing::PrintToString(at_fraction(fx, 0.97f, w, h));
  }
  EXPECT_TRUE(has_text(int(0.33f * float(w)), int(0.67f * float(w)), int(0.28f * float(h))))
      << "no title text";
  // The menus end; the race starts its own graph system.
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  cleanup_run_all();
}

void WindowSize::race_frame(const WindowCase& c) {
  D3D8_SetVideoModeForNextUse(0, 0, 0);  // the stored mode, as a race asks
  std::string why;
  ASSERT_TRUE(start_graphics(&why)) << why;
  car_player = 0;
  car_count = 3;
  cars[0].gear = 3;
  cars[0].engine_rpm = 6000;
  RI_SetLapSource(&kRace);
  qsshell_fonts_set_folders("data\\shell\\fonts\\", "data\\shell\\textures\\");
  RI_Init();
  record_.LoadTextures();
  RI_Update(1);
  D3D8_SetClearColour(0xFF80B0E0);
  record_.SetState(15);
  record_.ClearScreen();
  RI_Draw(1, 0, 1);
  rgb_ = present_and_read();
  save_frame_if_asked((std::string("window_") + c.name + "_race").c_str(), rgb_, width_,
                      width_ > 0 ? int(rgb_.size() / 3 / size_t(width_)) : 0);
  ASSERT_NO_FATAL_FAILURE(expect_screen(c.race_w, c.race_h));
  const int w = c.race_w, h = c.race_h;
  EXPECT_TRUE(near(at_fraction(0.5f, 0.5f, w, h), kSky, 8));  // the scene shows through
  // The HUD's boxes sit in the window's four corners (position, lap, the
  // tachometer, the damage gauge), and none runs off an edge: the outermost
  // half per cent of the window is sky all round.
  EXPECT_TRUE(hud_in(0.0f, 0.0f, 0.2f, 0.15f, w, h)) << "nothing in the top-left corner";
  EXPECT_TRUE(hud_in(0.8f, 0.0f, 1.0f, 0.15f, w, h)) << "nothing in the top-right corner";
  EXPECT_TRUE(hud_in(0.0f, 0.75f, 0.2f, 1.0f, w, h)) << "nothing in the bottom-left corner";
  EXPECT_TRUE(hud_in(0.8f, 0.75f, 1.0f, 1.0f, w, h)) << "nothing in the bottom-right corner";
  EXPECT_FALSE(hud_in(0.0f, 0.0f, 1.0f, 0.005f, w, h)) << "cut at the top";
  EXPECT_FALSE(hud_in(0.0f, 0.995f, 1.0f, 1.0f, w, h)) << "cut at the bottom";
  EXPECT_FALSE(hud_in(0.0f, 0.0f, 0.005f, 1.0f, w, h)) << "cut at the left";
  EXPECT_FALSE(hud_in(0.995f, 0.0f, 1.0f, 1.0f, w, h)) << "cut at the right";
  RI_Free();
  cleanup_run_all();
}

TEST_F(WindowSize, MenusAndTheRaceAreLaidOutForTheWindow) {
  std::string why;
  if (!open_shell("MainMenu", &why)) GTEST_SKIP() << why;  // no headless OpenGL device
  cleanup_unregister(qsshell_shutdown);
  qsshell_shutdown();
  cleanup_run_all();
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    hold_window_size(c.held_w, c.held_h);
    ASSERT_NO_FATAL_FAILURE(main_menu(c));
    ASSERT_NO_FATAL_FAILURE(race_frame(c));
  }
}

}  // namespace
