// The replay cameras through the program, on the demo data: a quick race's
// replay kept from the results page's replay button, the record length
// dragged on the replay options page, and in the viewer the free camera
// flown with Ctrl and the mouse, then a camera path recorded after the F7
// countdown and followed when the cut plays. Headless, on a fake clock.
// With RVA2_TEST_FRAMES naming a folder the viewer's pictures are written
// there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_hud.h"
#include "replay/replay_viewer.h"
#include "rva2/program_loop.h"
#include "shell/menu_file.h"
#include "shell/message_box.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr int kMaxPasses = 40000;
// Passes one step of the road may take before the road is given up.
constexpr int kStepPasses = 3000;

void fail(const std::string& why);

struct Seen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0;
  int last_step = -1, step_since = 0;
  MenuWalk walk{fail};
  std::string failure;
  std::vector<std::string> reached;
  int race_steps = 0, race_left = 0;
  // The results page: the replay button before and after keeping.
  int replay_button_before = -1, replay_button_after = -1;
  int kept_file = 0;
  // The replay options: the slider dragged to its right end.
  int record_length = -1;
  std::vector<int> slider_enabled;
  int whole_race_enabled = -1;
  std::string length_text;
  // The viewer.
  int viewer_passes = 0, viewer_step = 0, step_pass = 0;
  Vector3 blimp_start{}, blimp_flown{};
  int flying_mode = -1;
  int countdown_seen = 0, recorded = 0, record_pass = 0;
  size_t path_points = 0;
  std::string record_message, end_message;
  std::vector<Vector3> followed;  // camera positions while the cut plays
  std::vector<Vector3> path;
  std::vector<char> picture_start, picture_flown, picture_path_early, picture_path_late;
  std::string back_on;
};
Seen seen;

void fail(const std::string& why) {
  if (seen.failure.empty()) seen.failure = why;
  plat::msg_post_quit(99);
}
void key(uint32_t code, bool down) {
  if (!plat::input_inject_key(code, down)) fail("the queue refused a key");
}
void press(uint32_t code) {
  key(code, true);
  key(code, false);
}
int button_enabled(const char* name) {
  const int page = qsshell_current_page();
  const int b = qsshell_find_button(page, name);
  return (qsshell_button(b).flags & kButtonDisabled) ? 0 : 1;
}

void in_race() {
  seen.time->advance_seconds(0.05);
  if (!race_event_state().started) return;
  if (++seen.race_steps == 120) {
    race_event_menu_exit();
    seen.race_left = 1;
  }
}

// The free camera takes the mouse while Ctrl is held: the left button
// speeds it up while it is down, motion turns it. The button goes up
// before Ctrl does, or the camera would never hear of it.
void hold_ctrl(bool on) { key(DIK_LCONTROL, on); }
void throttle(bool on) {
  if (!plat::input_inject_mouse_button(0, on)) fail("the queue refused a button");
}

float distance(Vector3 a, Vector3 b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

void next_viewer_step() {
  ++seen.viewer_step;
  seen.step_pass = 0;
}

// Steps: 0 play; 1 the free camera on; 2 flown for 20 passes; 3 the cut
// and the F7 countdown; 4 flown while the path is recorded; 5 the cut
// played, its camera followed; then Escape.
void in_viewer() {
  seen.time->advance_seconds(1.0 / 30.0);
  ++seen.viewer_passes;
  const int n = ++seen.step_pass;
  switch (seen.viewer_step) {
    case 0:
      if (n == 1) replay_set_play_mode(ReplayPlayMode::kNormal);
      if (n == 20) next_viewer_step();
      return;
    case 1:
      if (n == 1) {
        replay_set_free_camera(1);
        seen.flying_mode = camera_get_mode();
        return;
      }
      if (n == 3) {
        seen.blimp_start = camera_get_pose().position;
        seen.picture_start = save_screen("camera_road_blimp_start");
        hold_ctrl(true);
        throttle(true);
        next_viewer_step();
      }
      return;
    case 2:
      // The button held for a few passes sets a cruising speed.
      // First half round (0.01 radians a unit of motion) to face the track.
      if (!plat::input_inject_mouse_motion(n == 1 ? 314 : 3)) fail("the queue refused a motion");
      if (n == 4) throttle(false);
      if (n == 22) {
        hold_ctrl(false);
        seen.blimp_flown = camera_get_pose().position;
        seen.picture_flown = save_screen("camera_road_blimp_flown");
        next_viewer_step();
      }
      return;
    case 3: {
      // A BLIMP cut of 3 seconds from where the replay stands.
      const int tick = replay_current_tick();
      replay_cut_set(0, tick, tick + 180, ReplayPlayMode::kNormal, kReplayBlimp, 0);
      press(DIK_F7);
      next_viewer_step();
      return;
    }
    case 4:
      if (replay_path_countdown() > 0) {
        seen.countdown_seen = 1;
        return;
      }
      if (replay_path_recording()) {
        // Off again at the start of the cut, then turning slowly.
        if (seen.record_message.empty()) {
          seen.record_message = replay_hud_message();
          seen.record_pass = n;
          hold_ctrl(true);
          throttle(true);
        }
        if (n == seen.record_pass + 4) throttle(false);
        if (!plat::input_inject_mouse_motion(-2)) fail("the queue refused a motion");
        return;
      }
      if (n > 2000) return fail("the path was never recorded");
      hold_ctrl(false);
      seen.recorded = 1;
      seen.end_message = replay_hud_message();
      seen.path_points = replay_cut(0)->path.size();
      for (const ReplayCameraPathPoint& p : replay_cut(0)->path) seen.path.push_back(p.position);
      replay_cut_play();
      next_viewer_step();
      return;
    case 5:
      if (replay_cut_path_playing()) {
        seen.followed.push_back(camera_get_pose().position);
        if (n == 15) seen.picture_path_early = save_screen("camera_road_path_early");
        if (n == 75) seen.picture_path_late = save_screen("camera_road_path_late");
        return;
      }
      press(DIK_ESCAPE);
      next_viewer_step();
      return;
    default: return;
  }
}

// The menu road: the results page keeps the replay, the options drag the
// record length, the replays page watches the kept replay.
void on_page(const std::string& page) {
  switch (seen.step++) {
    case 0:
      if (page != "MainMenu" || seen.passes < 3) {
        --seen.step;
        return;
      }
      return seen.walk.type("q", "QuickRaceCar");
    case 1: return seen.walk.type("r", "QuickRaceTrack");
    case 2: return seen.walk.type("r", "QuickRaceResults");  // the race, then its results
    case 3:
      if (page != "QuickRaceResults") return fail("the race came back on " + page);
      seen.replay_button_before = button_enabled("pbReplay");
      save_screen("camera_road_results");
      return seen.walk.type("k", "QuickRaceResults");  // the replay box
    case 4:
      if (!qsshell_message_box_up()) {
        --seen.step;
        return;
      }
      // The name box's edit takes the typing: Return presses its lit Save,
      // kept under the name offered.
      press(0x1C);
      seen.walk.waiting_for = "QuickRaceResults";
      return;
    case 5:
      if (!qsshell_message_box_up()) {
        --seen.step;
        return;
      }
      return seen.walk.type("o", "QuickRaceResults");  // "kept": OK
    case 6:
      if (qsshell_message_box_up()) {
        --seen.step;
        return;
      }
      seen.replay_button_after = button_enabled("pbReplay");
      seen.kept_file = std::filesystem::exists("data/replays/My replay.rec") ? 1 : 0;
      return seen.walk.type("c", "MainMenu");
    case 7: return seen.walk.type("r", "ReplaysMenu");
    case 8: return seen.walk.type("o", "ReplayOptions");
    case 9:
      // "Whole race" on: the record length does not apply, its slider is off.
      seen.slider_enabled.push_back(button_enabled("slRecordLength"));
      seen.walk.type("w");
      return;
    case 10:
      seen.slider_enabled.push_back(button_enabled("slRecordLength"));
      seen.whole_race_enabled = button_enabled("pbRecordEntireRace");
      seen.walk.type("w");
      return;
    case 11: {
      seen.slider_enabled.push_back(button_enabled("slRecordLength"));
      // The knob follows its groove under the same name: the pointer on it,
      // pressed, moved far right and let go.
      const int knob = qsshell_find_control(qsshell_current_page(), "sldRecordLength") + 1;
      const ShellControlView k = qsshell_control(knob);
      if (k.type != kControlSliderKnob) return fail("no knob after sldRecordLength");
      qsshell_set_pointer((k.pixel.left + k.pixel.right) / 2, (k.pixel.top + k.pixel.bottom) / 2,
                          true);
      return;
    }
    case 12:
      if (!plat::input_inject_mouse_button(0, true)) return fail("the queue refused a button");
      return;
    case 13:
      if (!plat::input_inject_mouse_motion(2000)) return fail("the queue refused a motion");
      return;
    case 14:
      if (!plat::input_inject_mouse_button(0, false)) return fail("the queue refused a button");
      return;
    case 15: {
      save_screen("camera_road_options");
      store_push_section(main_store, "replay options");
      seen.record_length = store_get_int(main_store, "record length", -1);
      store_pop_section(main_store);
      Store* shell = qsshell_store();
      store_push_section(shell, "replays");
      const char* text = store_get_string(shell, "recording length string", "");
      seen.length_text = text ? text : "";
      store_pop_section(shell);
      return seen.walk.type("b", "ReplaysMenu");
    }
    case 16: return seen.walk.type("w", "ReplaySelect");
    case 17: return seen.walk.type("1", "ReplaysMenu");  // watch the kept replay
    default: return;
  }
}

void director() {
  if (++seen.passes > kMaxPasses)
    return fail("the road was not finished at step " + std::to_string(seen.step));
  if (seen.passes == 1) menu_walk_fake_waits(seen.time);
  if (race_event_is_running()) return in_race();
  if (replay_viewer_running()) return in_viewer();
  seen.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (seen.step != seen.last_step) {
    seen.last_step = seen.step;
    seen.step_since = seen.passes;
  } else if (seen.passes - seen.step_since > kStepPasses && seen.viewer_passes == 0) {
    return fail("step " + std::to_string(seen.step) + " stuck on " + page +
                (qsshell_message_box_up() ? " under a box" : ""));
  }
  if (seen.viewer_passes > 0) {
    seen.back_on = page;
    return plat::msg_post_quit(1);
  }
  const bool came = !seen.walk.waiting_for.empty();
  if (!seen.walk.arrived(page)) return;
  if (came) seen.reached.push_back(page);
  // A page takes its keys once it has been drawn a few times.
  if (!seen.walk.drawn(3)) return;
  on_page(page);
}

class ReplayCameraRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    seen = Seen();
    seen.time = &time_;
    sif_shell_groups_test_reset();
  }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

int differing_pixels(const std::vector<char>& a, const std::vector<char>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 3)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
  return n;
}

}  // namespace

TEST_F(ReplayCameraRoad, TheResultsKeepTheReplayAndTheViewerFliesAndRecordsACameraPath) {
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

  ASSERT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  // Kept from the results: the button goes grey once race.tmp is gone.
  EXPECT_EQ(seen.replay_button_before, 1);
  EXPECT_EQ(seen.replay_button_after, 0);
  EXPECT_EQ(seen.kept_file, 1);
  // The slider's right end: 600 seconds, "10 minutes" and the suffix.
  EXPECT_EQ(seen.slider_enabled, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(seen.whole_race_enabled, 1);
  EXPECT_EQ(seen.record_length, 600);
  EXPECT_EQ(seen.length_text.rfind("10 minutes ", 0), 0u) << seen.length_text;

  // The free camera flew off from where it started.
  EXPECT_EQ(seen.flying_mode, kCameraChopper);
  EXPECT_GT(distance(seen.blimp_start, seen.blimp_flown), 20.0f);
  EXPECT_GT(differing_pixels(seen.picture_start, seen.picture_flown), 1000);

  // The path: the countdown, 36 points over the 180 ticks, and the camera
  // on those points when the cut plays.
  EXPECT_EQ(seen.countdown_seen, 1);
  EXPECT_EQ(seen.record_message.rfind("RECORDING PATH ", 0), 0u) << seen.record_message;
  EXPECT_EQ(seen.end_message, "PATH RECORDED");
  ASSERT_EQ(seen.path_points, 36u);
  EXPECT_GT(distance(seen.path.front(), seen.path.back()), 20.0f);
  ASSERT_GE(seen.followed.size(), 80u);  // 180 ticks at 2 a pass
  // The passes see every second physics frame or so: the camera comes
  // within half a point's step of the ends.
  float step = 0.0f;
  for (size_t k = 1; k < seen.path.size(); ++k)
    step = std::max(step, distance(seen.path[k - 1], seen.path[k]));
  float nearest_start = 1e9f, nearest_end = 1e9f;
  for (const Vector3& p : seen.followed) {
    nearest_start = std::min(nearest_start, distance(p, seen.path.front()));
    nearest_end = std::min(nearest_end, distance(p, seen.path.back()));
  }
  EXPECT_LT(nearest_start, 0.5f * step + 0.01f);
  EXPECT_LT(nearest_end, 0.5f * step + 0.01f);
  EXPECT_GT(differing_pixels(seen.picture_path_early, seen.picture_path_late), 1000);
  EXPECT_EQ(seen.back_on, "ReplaysMenu");
}
