// The replay editor's HUD in the program, on the demo data, at 640 x 480
// and 1024 x 768: a quick race leaves its replay, the viewer shows it with
// the editor on, and the HUD is driven through its input events: the
// camera and car controls, the drop-down menus and the cut list with its
// scroll bar. The HUD's art is on the screen (the button row and the cut
// list differ from the picture with the HUD hidden). Headless, on a fake
// clock. With RVA2_TEST_FRAMES naming a folder the pictures are written
// there as "replayhud_<width>_<editor|menu|hidden>.ppm".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_export.h"
#include "replay/replay_hud.h"
#include "replay/replay_viewer.h"
#include "rva2/program_loop.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tests/support/replay_pointer.h"

namespace {

// A run that gets stuck, on a menu page or in a viewer that does not close, ends in director with
// a failure message instead of looping for ever.
constexpr int kMaxPasses = 30000;
constexpr int kCuts = 5;  // 35 list lines, 21 shown
// These codes go straight to replay_editor_event. The Escape that closes the viewer at the end
// goes through the platform's input queue instead and uses DIK_ESCAPE.
constexpr int kKeyEscape = 0x01, kKeyHome = 0xC7, kKeyUp = 0xC8, kKeyPageUp = 0xC9, kKeyEnd = 0xCF,
              kKeyDown = 0xD0, kKeyPageDown = 0xD1;

// Declared ahead because the initializer of Seen's walk names it, while its body needs the seen
// object defined after the struct.
void fail(const std::string& why);

// The state of one run. The director and its helpers are free functions, so they hand everything
// to each other and to the test body through this one object, which SetUp replaces for each screen
// size.
struct Seen {
  FakeTime* time = nullptr;
  int width = 640, height = 480;
  int passes = 0;
  MenuWalk walk{fail};
  std::string failure;
  int race_steps = 0, race_left = 0, viewer_started = 0, viewer_passes = 0;
  std::vector<std::string> wrong;  // the checks that failed, by what they expect
  // Pictures with the HUD shown and hidden, three bytes a pixel, taken in viewer passes 6 and 8
  // and compared after the run.
  std::vector<char> editor, hidden;
  int screen_width = 0;
};
Seen seen;

// The first reason is kept, so that later failures that follow from it do not hide it. The exit
// code 99 differs from the 1 of a finished run.
void fail(const std::string& why) {
  if (seen.failure.empty()) seen.failure = why;
  plat::msg_post_quit(99);
}
// A failed check is only noted and the run goes on, so the test can list them all. The steps build
// on each other, so the first entry is the one to look at when several appear.
void check(bool ok, const std::string& what) {
  if (!ok) seen.wrong.push_back(what);
}

void cursor_to(float x, float y) { replay_pointer_to(x, y, seen.width); }
void cursor_into(const ReplayHudRect& r) {
  cursor_to((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
// Aims at the middle of the rectangle, so rounding at its edges cannot make the click miss.
void click_in(const ReplayHudRect& r) {
  cursor_into(r);
  replay_pointer_click();
}
// The press and release reach the editor directly and take effect at once, which is why the
// callers can check the result on the next line, within the same pass.
void key(int code) {
  replay_editor_event(kReplayEventKeyDown, code, nullptr);
  replay_editor_event(kReplayEventKeyUp, code, nullptr);
}
ReplayHudRect control(int i) { return replay_hud_control_rect(i, seen.width, seen.height); }
ReplayHudRect opener(int m) { return replay_hud_menu_opener_rect(m, seen.width, seen.height); }
ReplayHudRect item(int m, int i) {
  return replay_hud_menu_item_rect(m, i, seen.width, seen.height);
}

// Each click toggles or steps what the one before left, so the order matters, and auto TV has to
// be off on entry. The cut looked at is cut 0 because in_viewer selected it earlier.
void control_checks() {
  click_in(control(2));
  check(replay_auto_tv() == 1, "auto TV switches on");
  click_in(control(3));
  check(replay_free_camera_on() == 1 && replay_auto_tv() == 0,
        "the free camera switches on and auto TV off");
  check(
      camera_get_mode() == kReplayKindModes[kReplayBlimp] && replay_cut(0)->camera == kReplayBlimp,
      "the free camera is the Chopper and the first cut's camera");
  // Read while the free camera is on. The same value serves twice: the car must stay the same now
  // and must change once the free camera is off.
  const int viewed = replay_viewed_car();
  click_in(control(0));
  check(replay_viewed_car() == viewed, "next car does nothing with the free camera on");
  click_in(control(3));
  check(replay_free_camera_on() == 0 && camera_get_mode() != kReplayKindModes[kReplayBlimp],
        "the free camera switches off");
  click_in(control(0));
  check(replay_viewed_car() != viewed && replay_cut(0)->car == replay_viewed_car(),
        "next car moves the view and the first cut to another car");
  const int kind = replay_camera_kind();
  // Auto TV is put on first so that the last check means something: the camera button has to be
  // what switches it off.
  click_in(control(2));
  click_in(control(1));
  check(replay_camera_kind() != kind && replay_cut(0)->camera == replay_camera_kind(),
        "the camera button cycles the kind into the first cut");
  check(replay_auto_tv() == 0, "the camera button switches auto TV off");
}

// Menu 0 holds the movie commands (item 0 plays, item 2 exports) and menu 1 the camera kinds,
// whose item numbers are the kReplay camera constants themselves.
void menu_checks() {
  click_in(opener(1));
  check(replay_hud_menu_open(1) == 1, "the CAMERA opener opens its menu");
  click_in(item(1, kReplayTvCam));
  check(replay_hud_menu_open(1) == 0, "a choice closes the menu");
  check(replay_tv_mode() == 1 && replay_cut(0)->camera == kReplayTvCam,
        "TVCAM from the menu puts the TV cameras on, in the first cut too");
  click_in(opener(1));
  click_in(item(1, kReplayChase));
  check(replay_tv_mode() == 0 && camera_get_mode() == kReplayKindModes[kReplayChase] &&
            replay_cut(0)->camera == kReplayChase,
        "CHASE from the menu leaves the TV cameras");
  click_in(opener(0));
  click_in(opener(1));
  check(replay_hud_menu_open(0) == 0 && replay_hud_menu_open(1) == 1,
        "one opener closes the other menu");
  // A point clear of both menus: 320, 216 on the 640 x 480 screen.
  cursor_to(float(seen.width) * 0.5f, float(seen.height) * 0.45f);
  replay_pointer_click();
  check(replay_hud_menu_open(1) == 0, "a click elsewhere closes the menu");
  // Items are only there while their menu is open.
  const int kind = replay_camera_kind();
  click_in(item(1, kReplaySpin));
  check(replay_camera_kind() == kind, "a closed menu's item does nothing");
  click_in(opener(0));
  click_in(item(0, 0));
  check(replay_movie_playing() == 1 && replay_hud_message() == "MOVIE PLAYBACK IN PROGRESS",
        "PLAY MOVIE begins the movie");
  click_in(replay_hud_button_rect(2, seen.width, seen.height));
  check(replay_movie_playing() == 0 && replay_get_play_mode() == ReplayPlayMode::kPause &&
            replay_hud_message() == "PLAYBACK INTERRUPTED",
        "PAUSE during the movie stops it first, aloud");
  click_in(opener(0));
  click_in(item(0, 2));
  check(replay_export_audio_pass() == 1, "EXPORT AVI begins the export's sound pass");
  // Escape comes in the same pass as the export's start, so the export is stopped before the
  // viewer runs another pass.
  key(kKeyEscape);
  check(replay_export_audio_pass() == 0 && replay_is_exporting() == 0, "Escape stops the export");
  // The clicks that follow need the HUD up, since the first click on a hidden HUD only shows it.
  replay_set_hud_visible(1);
}

void list_checks() {
  key(kKeyHome);
  check(replay_selected_cut() == 0 && replay_hud_first_line() == 0, "Home: cut 1 at the top");
  check(replay_hud_cut_line(0) == "CUT 1 OF 5" && replay_hud_cut_line(7) == "CUT 2 OF 5",
        "7 lines a cut");
  for (int i = 0; i < 3; ++i) key(kKeyDown);
  key(kKeyUp);
  check(replay_hud_first_line() == 2, "Down and Up move one line");
  key(kKeyEnd);
  check(replay_selected_cut() == kCuts - 1 && replay_hud_first_line() == 7 * (kCuts - 1),
        "End selects the last cut and shows it at the top");
  key(kKeyPageUp);
  check(replay_selected_cut() == kCuts - 2 && replay_hud_first_line() == 7 * (kCuts - 2),
        "Page Up selects the cut before and brings it into view");
  for (int i = 0; i < 50; ++i) key(kKeyDown);
  check(replay_hud_first_line() == 7 * kCuts - 1, "Down stops at the last line");
  key(kKeyHome);
  // The scroll bar: held at its bottom, then dragged to its top.
  const ReplayHudRect bar = replay_hud_scroll_rect(seen.width, seen.height);
  cursor_to((bar.left + bar.right) / 2, bar.bottom - 3);
  // Only the press is sent, so the bar stays held and the moves below scroll the list without
  // another click.
  replay_editor_event(kReplayEventButtonDown, 0, nullptr);
  check(replay_hud_first_line() == 7 * kCuts - 1, "the bar's bottom shows the last line");
  cursor_to((bar.left + bar.right) / 2, bar.top);
  check(replay_hud_first_line() == 0, "dragged to the top the list is back at line 0");
  cursor_to((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2);
  // The middle of 0 to 34 is 17; the bounds accept 8 to 26, so the exact rounding of the bar does
  // not matter.
  check(replay_hud_first_line() > 7 && replay_hud_first_line() < 7 * kCuts - 8,
        "half way down the bar the list is half way");
  replay_editor_event(kReplayEventButtonUp, 0, nullptr);
  const int line = replay_hud_first_line();
  cursor_to((bar.left + bar.right) / 2, bar.bottom - 3);
  check(replay_hud_first_line() == line, "released, the bar no longer scrolls");
  key(kKeyHome);
}

// Pixels inside `r` that differ between the two pictures.
int differing(const std::vector<char>& a, const std::vector<char>& b, const ReplayHudRect& r) {
  // Pictures that cannot be compared give -1, which is below every threshold in the test, so a
  // missing picture fails there instead of passing as unchanged.
  if (a.size() != b.size() || a.empty()) return -1;
  int n = 0;
  for (int y = int(r.top); y < int(r.bottom); ++y)
    for (int x = int(r.left); x < int(r.right); ++x) {
      // Rows are seen.width pixels with no padding: at 640 wide, pixel (10, 2) starts at byte (2 x
      // 640 + 10) x 3 = 3870. The test therefore asserts the real picture width before it calls
      // this.
      const size_t i = (size_t(y) * size_t(seen.width) + size_t(x)) * 3;
      if (i + 2 < a.size() && (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])) ++n;
    }
  return n;
}

std::string picture(const char* what) {
  return "replayhud_" + std::to_string(seen.width) + "_" + what;
}

// Acts only on certain passes. The gaps between them let the viewer draw a change before it is
// photographed: the HUD hidden in pass 6 is pictured in pass 8.
void in_viewer() {
  seen.time->advance_seconds(1.0 / 30.0);
  const int n = ++seen.viewer_passes;
  if (n == 3) {
    // The viewer already has one cut, so four more make kCuts. Cut 0 is then selected again,
    // because the control checks expect their changes in it.
    for (int i = 1; i < kCuts; ++i) replay_cut_add();
    replay_cut_select(0);
    // At 640 wide this is x 384, left of the cut list at 500 and above the button row, so the
    // cursor stays out of the areas compared.
    cursor_to(float(seen.width) * 0.6f, float(seen.height) * 0.5f);
  } else if (n == 6) {
    seen.editor = save_screen(picture("editor").c_str(), &seen.screen_width);
    replay_set_hud_visible(0);
  } else if (n == 8) {
    seen.hidden = save_screen(picture("hidden").c_str());
    replay_set_hud_visible(1);
    control_checks();
    menu_checks();
    list_checks();
    // The picture with a menu open, the cursor over one of its items.
    key(kKeyPageDown);  // the second cut selected
    click_in(opener(1));
    cursor_into(item(1, 3));
  } else if (n == 10) {
    save_screen(picture("menu").c_str());
    key(kKeyEscape);
    click_in(opener(0));
    cursor_into(item(0, 1));
  } else if (n == 12) {
    save_screen(picture("movie_menu").c_str());
    // Queued as real input, this ends the viewer; the director then finds the shell active with
    // viewer_passes above 0 and quits with 1.
    if (!plat::input_inject_key(DIK_ESCAPE, true) || !plat::input_inject_key(DIK_ESCAPE, false))
      fail("the queue refused Escape");
  }
}

// The race leaves its replay as race.tmp. It is renamed first, because the viewer is asked for it
// by name, without the extension, through the store.
void launch_viewer() {
  const std::string folder = std::string("data/replays/");
  if (std::rename((folder + "race.tmp").c_str(), (folder + "hudtest.rec").c_str()) != 0)
    return fail("the race left no race.tmp");
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", "hudtest");
  store_pop_section(main_store);
  qsshell_request_race("view replay", "MainMenu");
  // Keeps the director from asking again while the shell is still active; a second call would find
  // race.tmp gone and fail the run.
  seen.viewer_started = 1;
}

void in_race() {
  seen.time->advance_seconds(0.05);
  if (!race_event_state().started) return;
  // 120 passes of 0.05 s are 6 seconds of race on the fake clock, counted from the start. The
  // equality makes the exit a single request even if the race runs on for some passes.
  if (++seen.race_steps == 120) {
    race_event_menu_exit();
    seen.race_left = 1;
  }
}

// Called once a pass, it picks the work by what is running: race, viewer, then menus. Each branch
// moves the fake clock itself. The viewer_passes test must come before race_left, which stays set,
// or the run would never end after the viewer.
void director() {
  if (++seen.passes > kMaxPasses) return fail("the HUD's road was not finished");
  if (seen.passes == 1) {
    menu_walk_fake_waits(seen.time);
    // The player's display mode, which the race and the viewer ask for.
    D3D8_StoreVideoMode(seen.width, seen.height, 32);
  }
  if (race_event_is_running()) return in_race();
  if (replay_viewer_running()) return in_viewer();
  seen.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (seen.viewer_passes > 0) return plat::msg_post_quit(1);
  if (seen.race_left) {
    if (!seen.viewer_started) launch_viewer();
    return;
  }
  if (!seen.walk.arrived(page)) return;
  if (page == "MainMenu" && seen.passes > 2) seen.walk.type("q", "QuickRaceCar");
  if (page == "QuickRaceCar") seen.walk.type("r", "QuickRaceTrack");
  if (page == "QuickRaceTrack") seen.walk.type("r", "race");
}

struct ScreenCase {
  const char* name;
  int width, height;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ReplayHudRoad : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    // Clears what the previous screen size left, so the clock and the size must be set after it.
    // The clock belongs to the fixture, and seen.time is valid only as long as this test.
    seen = Seen();
    seen.time = &time_;
    seen.width = GetParam().width;
    seen.height = GetParam().height;
    sif_shell_groups_test_reset();
    replay_export_test_reset();
    replay_hud_test_reset();
  }
  void TearDown() override { replay_export_test_reset(); }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

const ScreenCase kScreens[] = {{"Screen640x480", 640, 480}, {"Screen1024x768", 1024, 768}};

}  // namespace

TEST_P(ReplayHudRoad, TheEditorsControlsMenusAndCutListWorkAndItsArtIsOnTheScreen) {
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");
  // Asserted before the exit code, so a broken run reports its reason and not just 99.
  ASSERT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  ASSERT_GE(seen.viewer_passes, 10);
  EXPECT_EQ(seen.wrong, std::vector<std::string>{});
  ASSERT_EQ(seen.screen_width, seen.width);
  // The button row, the controls, the timeline and the cut list are drawn.
  const ReplayHudRect first = replay_hud_button_rect(0, seen.width, seen.height);
  const ReplayHudRect last =
      replay_hud_control_rect(kReplayHudControls - 1, seen.width, seen.height);
  // The members of ReplayHudRect go left, right, top, bottom. The row spans from the first
  // playback button to the last control.
  const ReplayHudRect row = {first.left, last.right, first.top, first.bottom};
  const float row_area = (row.right - row.left) * (row.bottom - row.top);
  EXPECT_GT(differing(seen.editor, seen.hidden, row), int(row_area * 0.5f));
  const ReplayHudRect bar = replay_hud_scroll_rect(seen.width, seen.height);
  // The list's place is given for a screen 1280 wide. At 640 the scale is 0.5, which gives x 500
  // to 628 and y 46 to 226; at 1024 it is 0.8.
  const float s = float(seen.width) / 1280.0f;
  const ReplayHudRect list = {1000 * s, 1256 * s, 92 * s, 452 * s};
  // Equal to 20 full rows of changed pixels: 2560 of 23040 at 640 wide.
  EXPECT_GT(differing(seen.editor, seen.hidden, list), int((list.right - list.left) * 20));
  EXPECT_GT(differing(seen.editor, seen.hidden, bar), int((bar.right - bar.left) * 20));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, ReplayHudRoad, ::testing::ValuesIn(kScreens),
                         [](const auto& screen) { return std::string(screen.param.name); });

// The glyph font's widths come from the table for the screen's width:
// "W" is 13 texels on a screen 640 wide or more, 14 below.
TEST(ReplayHudGlyphs, TheWidthTableFollowsTheScreenWidth) {
  EXPECT_FLOAT_EQ(replay_hud_glyph_text_width("W", 640), 13.0f * 0.5f);
  // The scale is the width over 1280, so one pixel less of screen makes the letter wider, about
  // 6.99 against 6.5, because the other table applies.
  EXPECT_FLOAT_EQ(replay_hud_glyph_text_width("W", 639), 14.0f * 639.0f / 1280.0f);
  // At 1280 the scale is 1, and the space counts 6 like each I, 18 in all.
  EXPECT_FLOAT_EQ(replay_hud_glyph_text_width("I I", 1280), 6.0f + 6.0f + 6.0f);
}
