// The replay viewer in the program: a quick race on the demo data leaves
// its replay, kept under a name; the menus launch the viewer on it, which
// plays it with the cockpit, chase and TV cameras until Escape, and the
// menus come back. Headless, on a fake clock. With RVA2_TEST_FRAMES naming
// a folder the viewer's pictures are written there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "presentation/loading.h"
#include "race/car.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_viewer.h"
#include "rva2/shell.h"
#include "shell/race_launch.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr int kMaxPasses = 30000;

struct Seen {
  FakeTime* time = nullptr;
  int passes = 0;
  std::string waiting_for, failure;
  int race_steps = 0;
  int race_left = 0;
  int viewer_started = 0;
  int viewer_passes = 0;
  int cars = 0;
  int state = -1;
  int start_tick = -1, ticks_played = 0;
  int chase_mode = -1, tv_mode = -1, tv_camera = -2;
  std::vector<char> cockpit, chase;
  std::string back_on;
  // Empty: the race's own replay is watched; else these bytes are.
  std::vector<uint8_t> watch;
  int race_player = -1, viewer_player = -1;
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
void type(const char* key, const char* next) {
  if (!plat::input_inject_text(key)) fail(std::string("the queue refused the key ") + key);
  seen.waiting_for = next;
}
void fake_wait(uint32_t ms) { seen.time->advance_ms(ms < 500 ? 500 : ms); }

void in_race() {
  seen.time->advance_seconds(0.05);
  seen.race_player = race_event_player_car();
  if (!race_event_state().started) return;
  if (++seen.race_steps == 120) {
    race_event_menu_exit();
    seen.race_left = 1;
  }
}

void in_viewer() {
  seen.time->advance_seconds(1.0 / 30.0);
  const int n = ++seen.viewer_passes;
  if (n == 1) {
    seen.cars = car_count;
    seen.state = replay_get_state();
    seen.start_tick = replay_current_tick();
    seen.viewer_player = race_event_player_car();
    replay_set_play_mode(kReplayNormal);
  } else if (n == 30) {
    seen.cockpit = save_screen("viewer_cockpit");
    replay_set_camera_kind(kReplayChase);
  } else if (n == 40) {
    seen.chase_mode = camera_get_mode();
    seen.chase = save_screen("viewer_chase");
    replay_set_camera_kind(kReplayTvCam);
  } else if (n == 60) {
    seen.tv_mode = camera_get_mode();
    seen.tv_camera = replay_tv_camera_index();
    save_screen("viewer_tv");
    seen.ticks_played = replay_current_tick() - seen.start_tick;
    press(DIK_ESCAPE);
  }
}

// The replay the race left, kept as "viewtest", is the one to watch, or
// the one the test gave under that name.
void launch_viewer() {
  const std::string folder = std::string("data/replays/");
  if (!seen.watch.empty()) {
    std::ofstream(folder + "viewtest.rec", std::ios::binary)
        .write(reinterpret_cast<const char*>(seen.watch.data()), std::streamsize(seen.watch.size()));
  } else if (std::rename((folder + "race.tmp").c_str(), (folder + "viewtest.rec").c_str()) != 0) {
    return fail("the race left no race.tmp");
  }
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", "viewtest");
  store_pop_section(main_store);
  qsshell_request_race("view replay", "MainMenu");
  seen.viewer_started = 1;
}

void director() {
  if (++seen.passes > kMaxPasses) return fail("the viewer's road was not finished");
  if (seen.passes == 1) {
    LoadingNeighbours pictures = loading_neighbours();
    pictures.wait = fake_wait;
    loading_set_neighbours(pictures);
  }
  if (race_event_is_running()) return in_race();
  if (replay_viewer_running()) return in_viewer();
  seen.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (seen.viewer_passes > 0) {
    seen.back_on = page;
    return plat::msg_post_quit(1);
  }
  if (seen.race_left) {
    if (!seen.viewer_started) launch_viewer();
    return;
  }
  if (!seen.waiting_for.empty() && page != seen.waiting_for) return;
  seen.waiting_for.clear();
  if (page == "MainMenu" && seen.passes > 2) type("q", "QuickRaceCar");
  if (page == "QuickRaceCar") type("r", "QuickRaceTrack");
  if (page == "QuickRaceTrack") type("r", "race");
}

int differing_pixels(const std::vector<char>& a, const std::vector<char>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 3)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
  return n;
}

class ReplayViewerRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess mkdemo(RVA2_MKDEMO_PATH, {game_.path()}, game_.path(), {});
    ASSERT_EQ(mkdemo.wait(60000), 0) << mkdemo.stderr_text();
    seen = Seen();
    seen.time = &time_;
    sif_shell_groups_test_reset();
  }
  FakeTime time_;
  TempDir game_, home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() + "/.config").c_str()};
  ScopedEnv run_env_{"XDG_RUNTIME_DIR", home_.path().c_str()};
  ScopedChdir in_game_{game_.path()};
};

}  // namespace

TEST_F(ReplayViewerRoad, AQuickRacesReplayPlaysInTheViewerWithItsCamerasAndTheMenusComeBack) {
  shell_callback_push(director, nullptr, nullptr);
  const int code = shell_start("-nointro -nocredits -noexecheck", nullptr);
  shell_callback_remove(director);

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  ASSERT_EQ(seen.viewer_started, 1);
  ASSERT_GE(seen.viewer_passes, 60);
  EXPECT_GT(seen.cars, 1);
  EXPECT_EQ(seen.state, 2);
  EXPECT_GT(seen.ticks_played, 50);
  EXPECT_EQ(seen.chase_mode, 10);
  EXPECT_EQ(seen.tv_mode, 3);
  EXPECT_GE(seen.tv_camera, 0);
  // The two camera kinds show two different pictures.
  EXPECT_GT(differing_pixels(seen.cockpit, seen.chase), 1000);
  EXPECT_EQ(replay_viewer_running(), 0);
  EXPECT_EQ(seen.back_on, "MainMenu");
}

// The viewer's player is car 0 whatever slot the last race's player had:
// after a quick race (whose player is never on pole) a replay of one car
// plays, its cockpit dressed in car 0's paint, the only car the viewer
// composes.
TEST_F(ReplayViewerRoad, AReplayWatchedAfterAQuickRaceHasCarZeroForItsPlayer) {
  SyntheticReplay one;
  one.cars = 1;
  one.keyframes = 200;
  seen.watch = replay_fixture_file(one);
  shell_callback_push(director, nullptr, nullptr);
  const int code = shell_start("-nointro -nocredits -noexecheck", nullptr);
  shell_callback_remove(director);

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_GE(seen.race_player, 1);
  ASSERT_GE(seen.viewer_passes, 60);
  EXPECT_EQ(seen.cars, 1);
  EXPECT_EQ(seen.viewer_player, 0);
  EXPECT_EQ(seen.back_on, "MainMenu");
}

// --- The replay pages ----------------------------------------------------------------

#include "replay/replay_list.h"

namespace {

struct PagesSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0;
  std::string waiting_for, failure;
  std::vector<std::string> reached;
  std::string row0, track0, row1_after_delete;
  int viewer_passes = 0;
  int settle = 0;  // passes on a page before the next key
};
PagesSeen pages;
constexpr int kMaxPagePasses = 4000;

void pages_fail(const std::string& why) {
  if (pages.failure.empty()) pages.failure = why;
  plat::msg_post_quit(99);
}
void pages_type(const char* key, const char* next) {
  if (!plat::input_inject_text(key)) pages_fail(std::string("the queue refused the key ") + key);
  pages.waiting_for = next;
}
std::string shell_text(const char* key) {
  store_push_section(qsshell_store(), "replays");
  const char* v = store_get_string(qsshell_store(), key, "");
  std::string out = v ? v : "";
  store_pop_section(qsshell_store());
  return out;
}

void pages_director() {
  if (++pages.passes > kMaxPagePasses)
    return pages_fail("the replay pages' road was not finished at step " +
                      std::to_string(pages.step) + " on " + qsshell_current_page_name());
  pages.time->advance_seconds(0.02);
  if (replay_viewer_running()) {
    if (++pages.viewer_passes == 1) replay_set_play_mode(kReplayNormal);
    if (pages.viewer_passes == 20) press(DIK_ESCAPE);
    return;
  }
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (!pages.waiting_for.empty() && page != pages.waiting_for) return;
  if (pages.waiting_for.size()) {
    pages.reached.push_back(page);
    pages.settle = 0;
  }
  pages.waiting_for.clear();
  // A page takes its keys once it has been drawn a few times.
  if (++pages.settle < 4) return;
  switch (pages.step++) {
    case 0:
      if (page != "MainMenu" || pages.passes < 3) {
        --pages.step;
        return;
      }
      return pages_type("r", "ReplaysMenu");
    case 1: return pages_type("w", "ReplaySelect");
    case 2:
      pages.row0 = shell_text("replay 0");
      pages.track0 = shell_text("track 0");
      return pages_type("1", "ReplaysMenu");  // watch it; the viewer returns here
    case 3: return pages_type("w", "ReplaySelect");
    case 4: return pages_type("a", "ReplaySelect");  // row 0's Delete: the question box
    case 5:
      if (!qsshell_message_box_up()) {
        --pages.step;
        return;
      }
      return pages_type("y", "ReplaySelect");  // its OK
    case 6:
      if (qsshell_message_box_up()) {
        --pages.step;
        return;
      }
      pages.row1_after_delete = shell_text("replay 0");
      return plat::msg_post_quit(1);
    default: return;
  }
}

}  // namespace

// The menus list the saved replays, watch one in the viewer and come back
// to the replays menu, and delete one after the question.
TEST_F(ReplayViewerRoad, TheReplayPagesListWatchAndDeleteReplays) {
  pages = PagesSeen();
  pages.time = &time_;
  SyntheticReplay r;
  r.cars = 3;
  r.keyframes = 60;
  std::filesystem::create_directories("data/replays");
  for (const char* name : {"first", "second"}) {
    const std::vector<uint8_t> bytes = replay_fixture_file(r);
    std::ofstream(std::string("data/replays/") + name + ".rec", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // One that reads but names no catalogue track is not listed.
  std::ofstream("data/replays/broken.rec") << "not a replay";
  shell_callback_push(pages_director, nullptr, nullptr);
  const int code = shell_start("-nointro -nocredits -noexecheck", nullptr);
  shell_callback_remove(pages_director);

  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pages.reached, (std::vector<std::string>{"ReplaysMenu", "ReplaySelect", "ReplaysMenu",
                                                     "ReplaySelect", "ReplaySelect",
                                                     "ReplaySelect"}));
  EXPECT_TRUE(pages.row0 == "first" || pages.row0 == "second") << pages.row0;
  EXPECT_EQ(pages.track0, "Demo Oval");
  EXPECT_GE(pages.viewer_passes, 20);
  // Row 0 was deleted; the other is now row 0.
  const bool first_gone = !std::ifstream("data/replays/first.rec").good();
  const bool second_gone = !std::ifstream("data/replays/second.rec").good();
  EXPECT_NE(first_gone, second_gone);
  EXPECT_EQ(pages.row1_after_delete, first_gone ? "second" : "first");
}
