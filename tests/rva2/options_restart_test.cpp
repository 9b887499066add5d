// The options a player changes from the menus hold after a restart: the
// program runs in this process (its own start-up, loop and wiring,
// headless, on a fake clock), the player applies another resolution on the
// video page, drags the speakers' volume down on the audio page and binds
// gear up to another key on the controls page, then quits; a second run of
// the program finds all three as they were left. Another road applies a
// resolution and starts a quick race: the menus keep 640 x 480 and the
// race's window takes the applied mode, or, when the window keeps a size
// of its own, the race is laid out for that size.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "Sound/sound.h"
#include "devices/event.h"
#include "platform/mixer_line.h"
#include "platform/window.h"
#include "presentation/newrender.h"
#include "race/race_event.h"
#include "rva2/program_loop.h"
#include "shell/input_hook.h"
#include "shell/menu_file.h"
#include "shell/shell.h"
#include "shell/video_options.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"

namespace {

constexpr int kDone = 43;  // the code the director quits with

FakeTime* g_time = nullptr;
bool g_left_down = false;
void scripted_pointer(ShellPointerSample* out) { out->left = g_left_down; }

void director();

// One pass of the program's loop: every frame of the callback stack but
// the director's.
void frame() {
  g_time->advance_ms(20);
  std::vector<void (*)()> frames;
  for (int i = 0; i < shell_callback_count(); ++i)
    if (shell_callback_entry(i).frame != director) frames.push_back(shell_callback_entry(i).frame);
  for (void (*f)() : frames)
    if (f) f();
}

std::string chosen_resolution() {
  return shell_text(group_current_section(qsshell_store(), "video device"), "screen resolution");
}

// The screen a road saw: the window's drawable and the screen the
// layouts read.
struct Screen {
  int window_w = 0, window_h = 0, screen_w = 0, screen_h = 0;
};
Screen screen_now() {
  Screen s;
  plat::window_drawable_size(game_window, &s.window_w, &s.window_h);
  D3D8_GetScreenSize(&s.screen_w, &s.screen_h);
  return s;
}

struct OptionsRun {
  bool changing = true;        // the first run changes, the second reads
  bool racing = false;         // applies a resolution, then starts a quick race
  int held_w = 0, held_h = 0;  // the size the window keeps (0: none)
  bool ran = false;
  std::string resolution, failure;
  uint32_t speakers = 0;
  std::string gear_up;
  std::string shown_before, shown_after;  // the video page's mode
  Screen menus, race;
};
OptionsRun run;

// A button of the page on top pressed with the focus on it.
void press(const char* name) {
  const int page = qsshell_current_page();
  const int button = qsshell_find_button(page, name);
  qsshell_set_pointer(0, 0, false);
  for (int b = 0; b < qsshell_button_count(); ++b)
    if (qsshell_button(b).page == page && (qsshell_button(b).flags & kButtonHighlighted))
      qsshell_set_button_focus(b, 0);
  qsshell_set_button_focus(button, 1);
  g_left_down = true;
  frame();
  g_left_down = false;
  frame();
}

// The pointer takes a slider's knob and drags it to the groove's left end.
void drag_to_minimum(const char* slider) {
  const int page = qsshell_current_page();
  // The knob follows its groove, under the same name.
  const int knob = qsshell_find_control(page, slider) + 1;
  const ShellControlView k = qsshell_control(knob);
  if (k.type != kControlSliderKnob) run.failure = std::string("no knob after ") + slider;
  qsshell_set_pointer((k.pixel.left + k.pixel.right) / 2, (k.pixel.top + k.pixel.bottom) / 2, true);
  frame();

  g_left_down = true;
  frame();
  qsshell_set_pointer(0, (k.pixel.top + k.pixel.bottom) / 2, true);
  frame();
  frame();
  g_left_down = false;
  frame();
}

// A key the keyboard sends, in SDL's queue for the one event pump.
void push_key(SDL_Scancode code) {
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
  }
}

// The key the player presses once the capture asks for it: pushed from the
// pointer's poll of the capture's first frame (the wait box is up then).
bool g_key_pending = false;
void scripted_pointer_with_key(ShellPointerSample* out) {
  scripted_pointer(out);
  if (g_key_pending && qsshell_input_held()) {
    g_key_pending = false;
    push_key(SDL_SCANCODE_G);
  }
}

void change_options() {
  press("pbOptions");
  press("pbVideo");
  const std::string before = chosen_resolution();
  press("pbResolution");
  run.resolution = chosen_resolution();
  if (run.resolution == before) run.failure = "the resolution did not step";
  press("pbApply");
  frame();
  if (std::string(qsshell_current_page_name()) != "OptionsVideo")
    run.failure = std::string("the restart came back on ") + qsshell_current_page_name();
  press("pbBack");

  press("pbSound");
  drag_to_minimum("sldSpeakers");

  run.speakers = Sound_GetSpeakerVolume();
  press("pbBack");

  press("pbControls");
  g_key_pending = true;
  press("pbGearUp");
  if (g_key_pending) run.failure = "the capture did not start";
  run.gear_up = event_binding_text(ACTION_GEARUP);
  press("pbBack");  // saves the bindings
}

void read_options() {
  D3D8Settings* o = D3D8_GetOptionsStore();
  const int width = o->get_int("display", "stored width", 0);
  const int height = o->get_int("display", "stored height", 0);
  run.resolution = std::to_string(width) + " x " + std::to_string(height);
  run.speakers = Sound_GetSpeakerVolume();
  run.gear_up = event_binding_text(ACTION_GEARUP);
  press("pbOptions");
  press("pbVideo");
  if (chosen_resolution() != run.resolution)
    run.failure = "the video page shows " + chosen_resolution();
}

// The video page's Apply, then a quick race from the main menu: Quick
// race, Next, Race.
void apply_then_race() {
  press("pbOptions");
  press("pbVideo");
  run.shown_before = chosen_resolution();
  press("pbResolution");
  run.resolution = chosen_resolution();
  press("pbApply");
  frame();
  run.shown_after = chosen_resolution();
  run.menus = screen_now();
  press("pbBack");
  press("pbBack");
  if (run.held_w > 0) menu_walk_hold_window(run.held_w, run.held_h);
  press("pbQuickRace");
  press("pbQuickRace");
  press("pbContinue");
  for (int n = 0; n < 200 && !race_event_is_running(); ++n) frame();
  if (!race_event_is_running()) {
    run.failure = std::string("no race started; the page is ") + qsshell_current_page_name();
    return;
  }
  run.race = screen_now();
}

void director() {
  if (run.ran) return;
  run.ran = true;
  ShellNeighbours shell = qsshell_neighbours();
  shell.poll_pointer = scripted_pointer_with_key;
  qsshell_set_neighbours(shell);
  menu_walk_fake_waits(g_time);
  try {
    LeaksOfFatalPathIgnored fatal_path;

    if (run.racing)
      apply_then_race();
    else if (run.changing)
      change_options();
    else
      read_options();
  } catch (const FatalError& e) {
    run.failure = std::string("fatal error \"") + e.what() + "\"";
  }
  plat::msg_post_quit(kDone);
}

// What an earlier program in this process left: the video page's adapters
// of another folder, and the race the applying road quits from.
void fresh_program_state() {
  newrender_test_reset();
  race_event_test_reset();
  video_options_test_reset();
}

int start_program(FakeTime* time) {
  g_time = time;
  run.ran = false;
  return menu_walk_run(director, "-nointro -noexecheck -nocredits");
}

TEST(OptionsRestart, ResolutionVolumeAndKeyBindingHoldAfterARestart) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(demo.built()) << demo.builder_errors();
  FakeTime time;
  plat::mixer_line_host_test_reset();
  fresh_program_state();

  run = OptionsRun();
  ASSERT_EQ(start_program(&time), kDone);
  ASSERT_EQ(run.failure, "");
  const OptionsRun changed = run;
  EXPECT_LT(changed.speakers, 65535u / 10) << "the drag did not turn the speakers down";
  EXPECT_EQ(changed.gear_up, "G");

  // The mixer forgets, as a new process's would; the program reads its
  // saved levels back.
  plat::mixer_line_host_test_reset();
  run = OptionsRun();
  run.changing = false;
  ASSERT_EQ(start_program(&time), kDone);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.resolution, changed.resolution);
  EXPECT_EQ(run.speakers, changed.speakers);
  EXPECT_EQ(run.gear_up, "G");
  plat::mixer_line_host_test_reset();
}

// The mode the video page applies is the one the next race asks for: the
// page shows it after the restart while the menus keep their 640 x 480,
// and the race's window takes it. A window that keeps a size of its own
// (a display with that mode only) runs the race at that size, and the
// screen the race lays out for is what the window shows.
TEST(OptionsRestart, AppliedResolutionIsTheNextRacesWindow) {
  const struct {
    const char* name;
    int held_w, held_h;
    int race_w, race_h;
  } kCases[] = {
      {"TakesTheMode", 0, 0, 800, 600},
      {"KeepsItsOwnSize", 1024, 768, 1024, 768},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DemoHome demo(RVA2_MKDEMO_PATH);
    ASSERT_TRUE(demo.built()) << demo.builder_errors();
    FakeTime time;
    plat::mixer_line_host_test_reset();
    fresh_program_state();
    run = OptionsRun();
    run.racing = true;
    run.held_w = c.held_w;
    run.held_h = c.held_h;
    ASSERT_EQ(start_program(&time), kDone);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.shown_before, "640 x 480");
    EXPECT_EQ(run.resolution, "800 x 600");
    EXPECT_EQ(run.shown_after, run.resolution);
    EXPECT_EQ(run.menus.window_w, 640);
    EXPECT_EQ(run.menus.window_h, 480);
    EXPECT_EQ(run.race.window_w, c.race_w);
    EXPECT_EQ(run.race.window_h, c.race_h);
    EXPECT_EQ(run.race.screen_w, c.race_w);
    EXPECT_EQ(run.race.screen_h, c.race_h);
    plat::mixer_line_host_test_reset();
  }
}

}  // namespace
