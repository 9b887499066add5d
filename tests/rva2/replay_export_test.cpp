// The movie export in the program: a quick race on the demo data leaves its
// replay; the viewer plays it, a movie of two cuts is exported (once
// cancelled half way, once to the end) and FFmpeg's reader opens the file.
// Headless, on a fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/movie.h"
#include "platform/window.h"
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

namespace {

constexpr int kMaxPasses = 30000;
// The two cuts, in ticks (1/57 s), 114 ticks each.
constexpr int kCut0Start = 0, kCut0End = 113, kCut1Start = 150, kCut1End = 263;

void fail(const std::string& why);

struct Seen {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};
  std::string failure;
  int race_steps = 0, race_left = 0, viewer_started = 0, viewer_passes = 0;
  int step = 0;
  int frames_expected = 0;
  std::set<std::string> after_cancel;  // the replays folder's files
  std::string cancel_message, result, done_message;
  int audio_pass_seen = 0;
  std::set<std::string> files_at_second_cut;
  uintmax_t first_sound_bytes = 0;
  // The HUD's states, as checks of what a press did: "" each when right.
  std::vector<std::string> hud;
};
Seen seen;

void fail(const std::string& why) {
  if (seen.failure.empty()) seen.failure = why;
  plat::msg_post_quit(99);
}
void press(uint32_t code) {
  if (!plat::input_inject_key(code, true) || !plat::input_inject_key(code, false))
    fail("the queue refused a key");
}
std::set<std::string> replay_files() {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("data/replays"))
    out.insert(e.path().filename().string());
  return out;
}

void cancel_half_way(float fraction) {
  if (fraction > 0.4f) replay_export_cancel();
}

void in_race() {
  seen.time->advance_seconds(0.05);
  if (!race_event_state().started) return;
  if (++seen.race_steps == 120) {
    race_event_menu_exit();
    seen.race_left = 1;
  }
}

void set_cuts() {
  replay_cut_reset();
  replay_cut_set(0, kCut0Start, kCut0End, ReplayPlayMode::kNormal, kReplayCockpit, 0);
  replay_cut_select(0);
  replay_cut_add();
  replay_cut_set(1, kCut1Start, kCut1End, ReplayPlayMode::kNormal, kReplayChase, 1);
}

void check(bool ok, const std::string& what) {
  if (!ok) seen.hud.push_back(what);
}
// The cursor to (x, y) on the screen (it starts at 0, 0; a movement moves
// it by 2 x scale x the value: 1 at 640 wide) and a left click there.
void cursor_to(int x, int y) {
  int cx = 0, cy = 0;
  replay_hud_cursor(&cx, &cy);
  replay_editor_event(kReplayEventMouseX, x - cx, nullptr);
  replay_editor_event(kReplayEventMouseY, y - cy, nullptr);
}
void click() {
  replay_editor_event(kReplayEventButtonDown, 0, nullptr);
  replay_editor_event(kReplayEventButtonUp, 0, nullptr);
}
void click_button(int i) {
  const ReplayHudRect r = replay_hud_button_rect(i, 640, 480);
  cursor_to(int(r.left) + 4, int(r.top) + 4);
  click();
}
void key(int code) {
  replay_editor_event(kReplayEventKeyDown, code, nullptr);
  replay_editor_event(kReplayEventKeyUp, code, nullptr);
}

// The playback buttons, the timeline and the save name entry, on the
// 640 x 480 screen (scale 0.5).
void hud_checks() {
  const ReplayHudRect play = replay_hud_button_rect(5, 640, 480);
  check(play.left == 160.0f && play.top == 480.0f - 87.0f && play.right == 187.0f,
        "PLAY sits at 160..187 from y 393");
  click_button(5);
  check(replay_get_play_mode() == ReplayPlayMode::kNormal, "PLAY plays");
  const int tick = replay_current_tick();
  click_button(3);
  check(replay_current_tick() == tick, "FRAMEADV outside PAUSE does nothing");
  click_button(2);
  check(replay_get_play_mode() == ReplayPlayMode::kPause, "PAUSE pauses");
  click_button(3);
  check(replay_current_tick() == tick + 1, "FRAMEADV in PAUSE steps one tick");
  // The knob dragged past the bar's right end stops at the end tick.
  const ReplayHudRect bar = replay_hud_timeline_rect(640, 480);
  cursor_to(int(bar.left) + 10, int(bar.top) + 4);
  replay_editor_event(kReplayEventButtonDown, 0, nullptr);
  cursor_to(639, int(bar.top) + 4);
  replay_editor_event(kReplayEventButtonUp, 0, nullptr);
  check(replay_current_tick() == replay_end_tick(), "the drag to the right ends at the end");
  check(replay_get_play_mode() == ReplayPlayMode::kPause, "the drag gives the mode back");
  // With the HUD hidden the first click only shows it.
  replay_set_hud_visible(0);
  click_button(5);
  check(replay_hud_visible() == 1 && replay_get_play_mode() == ReplayPlayMode::kPause,
        "the first click on a hidden HUD only shows it");
  // SAVE: the name offered is the replay's, cleaned.
  cursor_to(395, 480 - 81 + 4);
  click();
  check(replay_editor_has_keyboard() == 1, "SAVE opens the name entry");
  check(replay_hud_typed_name() == "EXPORTTEST", "the name offered is the replay's, upper case");
  for (int i = 0; i < 12; ++i) key(0x0E);  // Backspace
  key(0x1C);                               // Enter
  check(replay_hud_name_entry() == 1, "an empty name is not saved");
  check(replay_hud_message() == "ENTER A NAME TO SAVE", "an empty name is refused aloud");
  for (int i = 0; i < 20; ++i) key(0x1E);  // A
  check(replay_hud_typed_name() == std::string(17, 'A'), "20 letters keep 17");
  key(0x1C);
  check(replay_hud_name_entry() == 0, "Enter saves");
  check(std::filesystem::exists("data/replays/" + std::string(17, 'A') + ".rec"),
        "the replay is written under the typed name");
  // Again under the same name: the overwrite question first.
  cursor_to(395, 480 - 81 + 4);
  click();
  key(0x1C);
  check(replay_hud_overwrite_question() == 1, "an existing name asks first");
  key(0x01);  // Escape
  check(replay_hud_overwrite_question() == 0 && replay_hud_name_entry() == 1,
        "Escape closes the question and keeps the entry");
  key(0x1C);
  key(0x1C);
  check(replay_hud_name_entry() == 0, "Enter twice overwrites");
  // CANCEL ends the entry.
  cursor_to(395, 480 - 81 + 4);
  click();
  cursor_to(445 + 4, 480 - 61 + 4);
  click();
  check(replay_hud_name_entry() == 0, "CANCEL ends the entry");
}

// Steps: 0 the cuts and the first export (its progress cancels it); 1 its
// audio pass runs until the video pass has run and stopped; 2 the second
// export; 3 until it is done; then Escape.
void in_viewer() {
  seen.time->advance_seconds(1.0 / 30.0);
  ++seen.viewer_passes;
  if (seen.viewer_passes < 3) return;
  switch (seen.step) {
    case 0:
      set_cuts();
      seen.frames_expected = replay_export_frame_count();
      replay_export_set_progress_hook(cancel_half_way);
      replay_export_begin();
      seen.step = 1;
      return;
    case 1:
      if (replay_export_audio_pass()) {
        seen.audio_pass_seen = 1;
        // The second cut has begun: the first cut's sound file is closed
        // (its trailing silence written) and the second's is being written.
        if (replay_selected_cut() == 1 && seen.files_at_second_cut.empty()) {
          seen.files_at_second_cut = replay_files();
          std::error_code ec;
          seen.first_sound_bytes = std::filesystem::file_size("data/replays/sound_0.tmp", ec);
        }
        return;
      }
      seen.cancel_message = replay_export_message();
      seen.after_cancel = replay_files();
      replay_export_set_progress_hook(nullptr);
      set_cuts();
      replay_export_begin();
      seen.step = 2;
      return;
    case 2:
      if (replay_export_audio_pass()) return;
      seen.result = replay_export_result();
      seen.done_message = replay_export_message();
      seen.step = 3;
      hud_checks();
      press(DIK_ESCAPE);
      return;
    default: return;
  }
}

void launch_viewer() {
  const std::string folder = std::string("data/replays/");
  if (std::rename((folder + "race.tmp").c_str(), (folder + "exporttest.rec").c_str()) != 0)
    return fail("the race left no race.tmp");
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", "exporttest");
  store_pop_section(main_store);
  qsshell_request_race("view replay", "MainMenu");
  seen.viewer_started = 1;
}

void director() {
  if (++seen.passes > kMaxPasses) return fail("the export's road was not finished");
  if (seen.passes == 1) menu_walk_fake_waits(seen.time);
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

class ReplayExportRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    seen = Seen();
    seen.time = &time_;
    sif_shell_groups_test_reset();
    replay_export_test_reset();
  }
  void TearDown() override { replay_export_test_reset(); }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

}  // namespace

TEST_F(ReplayExportRoad, TwoCutsExportToAMovieFfmpegReadsACancelLeavesNoFileAndTheHudWorks) {
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");
  ASSERT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  ASSERT_EQ(seen.step, 3);
  EXPECT_EQ(seen.audio_pass_seen, 1);
  // The second's is written under a temporary name until it is closed.
  EXPECT_EQ(seen.files_at_second_cut.count("sound_0.tmp"), 1u);
  EXPECT_EQ(seen.files_at_second_cut.size(), 3u);
  EXPECT_GE(seen.first_sound_bytes, 10000u);  // at least its trailing silence

  // The cancelled export: no movie, no temporary file.
  EXPECT_EQ(seen.cancel_message, "AVI EXPORT CANCELLED");
  EXPECT_EQ(seen.after_cancel, (std::set<std::string>{"exporttest.rec"}));

  // 228 ticks at 15 frames a second: 57 frames at 14.25 a second.
  EXPECT_EQ(seen.frames_expected, 228 * 15 / 60);
  EXPECT_EQ(seen.done_message, "AVI EXPORT COMPLETE");
  ASSERT_EQ(seen.result, "data/replays/exporttest1.avi");
  EXPECT_EQ(replay_files(), (std::set<std::string>{"exporttest.rec", "exporttest1.avi",
                                                   std::string(17, 'A') + ".rec"}));

  EXPECT_EQ(seen.hud, std::vector<std::string>{});

  plat::Movie* movie = plat::movie_open(seen.result.c_str());
  ASSERT_NE(movie, nullptr);
  plat::MovieVideoInfo video;
  plat::movie_video_info(movie, &video);
  EXPECT_EQ(video.length, seen.frames_expected);
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 480);
  EXPECT_DOUBLE_EQ(double(video.rate) / double(video.scale), 14.25);
  plat::MovieAudioInfo audio;
  ASSERT_TRUE(plat::movie_audio_info(movie, &audio));
  EXPECT_EQ(audio.length, seen.frames_expected * int(float(audio.rate) / 14.25f));
  // A picture of each cut: not one flat colour.
  for (int frame : {5, 40}) {
    std::vector<uint8_t> pixels(size_t(video.width) * size_t(video.height) * 4);
    ASSERT_TRUE(
        plat::movie_set_output(movie, video.width, video.height, plat::MoviePixels::X8R8G8B8));
    ASSERT_TRUE(plat::movie_decode(movie, frame, true, pixels.data(), video.width * 4));
    std::set<uint32_t> colours;
    for (size_t i = 0; i < pixels.size(); i += 4 * 97)
      colours.insert(uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 |
                     uint32_t(pixels[i + 2]) << 16);
    EXPECT_GT(colours.size(), 20u) << "frame " << frame;
    if (const char* folder = std::getenv("RVA2_TEST_FRAMES"); folder && *folder) {
      const std::string path = std::string(folder) + "/export_" + std::to_string(frame) + ".ppm";
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", video.width, video.height);
        for (size_t i = 0; i < pixels.size(); i += 4) {
          const uint8_t rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
          std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
      }
    }
  }
  plat::movie_close(movie);
  // To look at: RVA2_TEST_FRAMES=<folder> keeps the movie there.
  if (const char* folder = std::getenv("RVA2_TEST_FRAMES"); folder && *folder)
    std::filesystem::copy_file(seen.result, std::string(folder) + "/export.avi",
                               std::filesystem::copy_options::overwrite_existing);
}

// --- The export settings of the replay options page ----------------------------------

#include <fstream>

#include "shell/menu_file.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/probe_pixels.h"

namespace {

void opt_fail(const std::string& why);

struct OptionsSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0;
  MenuWalk walk{opt_fail};
  std::string failure;
  int left_before = -1, right_before = -1, left_after = -1, right_after = -1;
  int fps_stored = -1, quality_stored = -1;
  std::string quality_text;
  int viewer_passes = 0, viewer_step = 0, frames_expected = 0;
  int recorder_fps = -1;
  std::string result, done_message;
  // Round 1: the knob at the right end, the same cut exported again.
  int round = 0, quality_high_stored = -1;
  std::string high_result;
};
OptionsSeen opt;
constexpr int kMaxOptionPasses = 20000;

void opt_fail(const std::string& why) {
  if (opt.failure.empty()) opt.failure = why;
  plat::msg_post_quit(99);
}
int enabled(const char* name) {
  const int b = qsshell_find_button(qsshell_current_page(), name);
  if (b < 0) return -1;
  return (qsshell_button(b).flags & kButtonDisabled) ? 0 : 1;
}
int stored(const char* key) {
  store_push_section(main_store, "replay options");
  const int v = store_get_int(main_store, key, -1);
  store_pop_section(main_store);
  return v;
}

void opt_viewer() {
  opt.time->advance_seconds(1.0 / 30.0);
  if (++opt.viewer_passes < 3) return;
  switch (opt.viewer_step) {
    case 0:
      replay_cut_reset();
      replay_cut_set(0, kCut0Start, kCut0End, ReplayPlayMode::kNormal, kReplayCockpit, 0);
      replay_cut_select(0);
      opt.frames_expected = replay_export_frame_count();
      replay_export_begin();
      opt.viewer_step = 1;
      return;
    case 1:
      if (replay_export_audio_pass() || replay_is_exporting()) return;
      (opt.round == 0 ? opt.result : opt.high_result) = replay_export_result();
      if (opt.round == 0) opt.done_message = replay_export_message();
      opt.viewer_step = 2;
      press(DIK_ESCAPE);
      return;
    default: return;
  }
}

void opt_director() {
  if (++opt.passes > kMaxOptionPasses)
    return opt_fail("the options road was not finished at step " + std::to_string(opt.step));
  if (opt.passes == 1) menu_walk_fake_waits(opt.time);
  if (replay_viewer_running()) return opt_viewer();
  opt.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (opt.viewer_passes > 0 && opt.viewer_step == 2) {
    if (opt.round == 1) return plat::msg_post_quit(1);
    // Back on the replays menu: the options again, for the highest quality.
    opt.round = 1;
    opt.viewer_passes = opt.viewer_step = 0;
    opt.step = 1;
    opt.walk.waiting_for = "ReplaysMenu";
  }
  if (!opt.walk.arrived(page)) return;
  if (!opt.walk.drawn(3)) return;
  switch (opt.step++) {
    case 0:
      if (page != "MainMenu" || opt.passes < 3) {
        --opt.step;
        return;
      }
      return opt.walk.type("r", "ReplaysMenu");
    case 1: return opt.walk.type("o", "ReplayOptions");
    case 2: {
      if (opt.round == 0) {
        opt.left_before = enabled("pbFPSLeft");
        opt.right_before = enabled("pbFPSRight");
      }
      // The quality knob taken to the left end of its groove.
      const int knob = qsshell_find_control(qsshell_current_page(), "sldExportQuality") + 1;
      const ShellControlView k = qsshell_control(knob);
      if (k.type != kControlSliderKnob) return opt_fail("no knob after sldExportQuality");
      qsshell_set_pointer((k.pixel.left + k.pixel.right) / 2, (k.pixel.top + k.pixel.bottom) / 2,
                          true);
      return;
    }
    case 3:
      if (!plat::input_inject_mouse_button(0, true)) return opt_fail("the queue refused a button");
      return;
    case 4:
      if (!plat::input_inject_mouse_motion(opt.round == 0 ? -2000 : 2000))
        return opt_fail("the queue refused a motion");
      return;
    case 5:
      if (!plat::input_inject_mouse_button(0, false)) return opt_fail("the queue refused a button");
      return;
    case 6:
      if (opt.round == 0 && !plat::input_inject_text("f")) return opt_fail("the queue refused f");
      return;
    case 7: {
      if (opt.round == 1) {
        opt.quality_high_stored = stored("replay export quality");
        return opt.walk.type("b", "ReplaysMenu");
      }
      opt.left_after = enabled("pbFPSLeft");
      opt.right_after = enabled("pbFPSRight");
      opt.fps_stored = stored("replay export fps");
      opt.quality_stored = stored("replay export quality");
      store_push_section(qsshell_store(), "replays");
      const char* t = store_get_string(qsshell_store(), "replay export quality string", "");
      opt.quality_text = t ? t : "";
      store_pop_section(qsshell_store());
      save_screen("replay_options");
      return opt.walk.type("b", "ReplaysMenu");
    }
    case 8: return opt.walk.type("w", "ReplaySelect");
    case 9: save_screen("replay_select"); return opt.walk.type("1", "ReplaysMenu");
    default: return;
  }
}

}  // namespace

// The replay options page sets the movie's quality with its slider and its
// frame rate with its buttons; the replay exported next is a movie at the
// frame rate chosen, and the same replay exported at the highest quality
// is a much larger movie.
TEST_F(ReplayExportRoad, TheOptionsPageSetsTheExportQualityAndFrameRate) {
  opt = OptionsSeen();
  opt.time = &time_;
  SyntheticReplay r;
  r.cars = 2;
  r.keyframes = 120;
  r.names = {"Driver", ""};
  replay_fixture_save("fps.rec", replay_fixture_file(r));
  const int code = menu_walk_run(opt_director, "-nointro -nocredits -noexecheck");
  ASSERT_EQ(opt.failure, "");
  EXPECT_EQ(code, 1);
  // At 15 only the step up is offered, at 30 only the step down.
  EXPECT_EQ(opt.left_before, 0);
  EXPECT_EQ(opt.right_before, 1);
  EXPECT_EQ(opt.left_after, 1);
  EXPECT_EQ(opt.right_after, 0);
  EXPECT_EQ(opt.fps_stored, 30);
  EXPECT_EQ(opt.quality_stored, 0);
  EXPECT_EQ(opt.quality_text, "Low");
  // 114 ticks at 30 frames a second: 57 frames at 28.5 a second.
  EXPECT_EQ(opt.frames_expected, 114 * 30 / 60);
  EXPECT_EQ(opt.done_message, "AVI EXPORT COMPLETE");
  ASSERT_EQ(opt.result, "data/replays/fps1.avi");
  plat::Movie* movie = plat::movie_open(opt.result.c_str());
  ASSERT_NE(movie, nullptr);
  plat::MovieVideoInfo video;
  plat::movie_video_info(movie, &video);
  EXPECT_EQ(video.length, opt.frames_expected);
  EXPECT_DOUBLE_EQ(double(video.rate) / double(video.scale), 28.5);
  plat::movie_close(movie);
  // The same cut at the highest quality: the lowest's movie is clearly
  // smaller (at least a quarter).
  EXPECT_EQ(opt.quality_high_stored, 100);
  ASSERT_EQ(opt.high_result, "data/replays/fps2.avi");
  std::error_code ec;
  const uintmax_t low = std::filesystem::file_size(opt.result, ec),
                  high = std::filesystem::file_size(opt.high_result, ec);
  EXPECT_LT(low * 4, high * 3) << low << " bytes at the lowest quality, " << high
                               << " at the highest";
}
