// The replay viewer in the program: a quick race on the demo data leaves
// its replay, kept under a name; the menus launch the viewer on it, which
// plays it with the cockpit, chase and TV cameras until Escape, and the
// menus come back. Headless, on a fake clock. With RVA2_TEST_FRAMES naming
// a folder the viewer's pictures are written there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "devices/event.h"
#include "devices/rawevent.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/camera.h"
#include "presentation/newrender.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "replay/replay_camera.h"
#include "replay/replay_hud.h"
#include "replay/replay_viewer.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/replay/replay_fixture.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"
#include "tests/support/replay_pointer.h"

namespace {

constexpr int kMaxPasses = 30000;

void fail(const std::string& why);

struct Seen {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};
  std::string failure;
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
  // The viewed car after the viewer's first drawn frame.
  int viewed_slot = -1, viewed_index = -1;
  // The race's own replay: watched from the escape menu for a while.
  int watch_in_race = 0, mirror_in_race = -1, race_mirror_switch = -1, race_playing = -1;
  // A second race after the viewer: what of the viewer is still there.
  int second_race_wanted = 0;
  int second_race = 0, second_race_steps = 0, hud_after = -1, state_after = -1,
      camera_action_after = -1, replay_mode_frames = 0;
  // The camera view: the first race's, the game store's before and after
  // the viewer, on the menus after it and in the second race.
  int race_view = -1, stored_before = -1, stored_after = -1, menu_view_after = -1,
      second_race_view = -1;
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
void in_race() {
  seen.time->advance_seconds(0.05);
  if (!race_event_state().started) return;
  if (seen.viewer_passes > 0) {
    // The race after the viewer: none of the viewer's HUD, playback or
    // taken input is left.
    seen.second_race = 1;
    if (replay_hud_active() || replay_get_state() == 2) ++seen.replay_mode_frames;
    if (++seen.second_race_steps == 40) {
      seen.second_race_view = camera_get_view();
      seen.hud_after = replay_hud_active();
      seen.state_after = replay_get_state();
      seen.camera_action_after = event_camera_action_enabled();
      race_event_menu_exit();
    }
    return;
  }
  seen.race_player = race_event_player_car();
  ++seen.race_steps;
  if (seen.watch_in_race && seen.race_steps == 80) race_event_menu_replay();
  if (seen.watch_in_race && seen.race_steps == 100) {
    // Twenty frames of the race's own replay have been drawn.
    seen.race_playing = replay_get_state();
    seen.mirror_in_race = newrender_get_mirror().enabled;
    seen.race_mirror_switch = race_event_mirror_on();
  }
  if (seen.race_steps == 120) {
    seen.race_view = camera_get_view();
    race_event_menu_exit();
    seen.race_left = 1;
  }
}

void in_viewer() {
  seen.time->advance_seconds(1.0 / 30.0);
  const int n = ++seen.viewer_passes;
  if (n == 2) {
    seen.viewed_slot = car_get_view_car();
    seen.viewed_index = replay_viewed_car();
  }
  if (n == 1) {
    seen.cars = car_count;
    seen.state = replay_get_state();
    seen.start_tick = replay_current_tick();
    seen.viewer_player = race_event_player_car();
    replay_set_play_mode(ReplayPlayMode::kNormal);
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
    replay_fixture_save("viewtest.rec", seen.watch);
  } else if (std::rename((folder + "race.tmp").c_str(), (folder + "viewtest.rec").c_str()) != 0) {
    return fail("the race left no race.tmp");
  }
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", "viewtest");
  seen.stored_before = store_get_int(main_store, "camera setting", -1);
  store_pop_section(main_store);
  qsshell_request_race("view replay", "MainMenu");
  seen.viewer_started = 1;
  seen.walk.waiting_for.clear();
}

void director() {
  if (++seen.passes > kMaxPasses) return fail("the viewer's road was not finished");
  if (seen.passes == 1) menu_walk_fake_waits(seen.time);
  if (race_event_is_running()) return in_race();
  if (replay_viewer_running()) return in_viewer();
  seen.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (seen.viewer_passes > 0) {
    if (seen.back_on.empty()) {
      seen.back_on = page;
      seen.menu_view_after = camera_get_view();
      store_push_section(main_store, "");
      seen.stored_after = store_get_int(main_store, "camera setting", -1);
      store_pop_section(main_store);
    }
    if (!seen.second_race_wanted || seen.second_race) return plat::msg_post_quit(1);
    if (!seen.walk.arrived(page)) return;
    if (page == "MainMenu") seen.walk.type("q", "QuickRaceCar");
    if (page == "QuickRaceCar") seen.walk.type("r", "QuickRaceTrack");
    if (page == "QuickRaceTrack") seen.walk.type("r", "race");
    return;
  }
  if (seen.race_left) {
    if (!seen.viewer_started) launch_viewer();
    return;
  }
  if (!seen.walk.arrived(page)) return;
  if (page == "MainMenu" && seen.passes > 2) seen.walk.type("q", "QuickRaceCar");
  if (page == "QuickRaceCar") seen.walk.type("r", "QuickRaceTrack");
  if (page == "QuickRaceTrack") seen.walk.type("r", "race");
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
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    seen = Seen();
    seen.time = &time_;
    sif_shell_groups_test_reset();
  }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

}  // namespace

TEST_F(ReplayViewerRoad, AQuickRacesReplayPlaysInTheViewerWithItsCamerasAndTheMenusComeBack) {
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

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
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_GE(seen.race_player, 1);
  ASSERT_GE(seen.viewer_passes, 60);
  EXPECT_EQ(seen.cars, 1);
  EXPECT_EQ(seen.viewer_player, 0);
  EXPECT_EQ(seen.back_on, "MainMenu");
}

// A replay is watched from its own driver's car: here the only named car
// is car 2, and the viewer shows car 2 from its first frame on.
TEST_F(ReplayViewerRoad, AReplayIsWatchedFromItsOwnDriversCar) {
  SyntheticReplay r;
  r.cars = 3;
  r.keyframes = 200;
  r.names = {"", "", "Driver"};
  seen.watch = replay_fixture_file(r);
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  ASSERT_GE(seen.viewer_passes, 60);
  EXPECT_EQ(seen.viewed_slot, 2);
  EXPECT_EQ(seen.viewed_index, 2);
}

// The race's own replay, watched from the escape menu, shows no mirror
// once its frames are drawn (the race's switch stays on for the race);
// after the viewer, the next race has none of the replay's HUD, playback
// or taken camera input.
TEST_F(ReplayViewerRoad, TheRacesReplayHasNoMirrorAndTheNextRaceHasNothingOfTheViewer) {
  seen.watch_in_race = 1;
  seen.second_race_wanted = 1;
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(seen.race_playing, 2);
  EXPECT_EQ(seen.race_mirror_switch, 1);
  EXPECT_EQ(seen.mirror_in_race, 0);
  ASSERT_EQ(seen.second_race, 1);
  EXPECT_EQ(seen.second_race_steps, 40);
  EXPECT_EQ(seen.replay_mode_frames, 0);
  EXPECT_EQ(seen.hud_after, 0);
  EXPECT_NE(seen.state_after, 2);
  EXPECT_EQ(seen.camera_action_after, 1);
  // The viewer's cameras stay in the viewer: the store and the next race
  // keep the view the player raced with.
  EXPECT_GE(seen.race_view, 0);
  EXPECT_EQ(seen.stored_before, seen.race_view);
  EXPECT_EQ(seen.stored_after, seen.stored_before);
  EXPECT_EQ(seen.menu_view_after, seen.race_view);
  EXPECT_EQ(seen.second_race_view, seen.race_view);
}

// --- The replay pages ----------------------------------------------------------------

#include "replay/replay_list.h"

namespace {

void pages_fail(const std::string& why);

struct PagesSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0;
  MenuWalk walk{pages_fail};
  std::string failure;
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
    if (++pages.viewer_passes == 1) replay_set_play_mode(ReplayPlayMode::kNormal);
    if (pages.viewer_passes == 20) press(DIK_ESCAPE);
    return;
  }
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  const bool came = !pages.walk.waiting_for.empty();
  if (!pages.walk.arrived(page)) return;
  if (came) {
    pages.reached.push_back(page);
    pages.settle = 0;
  }
  // A page takes its keys once it has been drawn a few times.
  if (++pages.settle < 4) return;
  switch (pages.step++) {
    case 0:
      if (page != "MainMenu" || pages.passes < 3) {
        --pages.step;
        return;
      }
      return pages.walk.type("r", "ReplaysMenu");
    case 1: return pages.walk.type("w", "ReplaySelect");
    case 2:
      pages.row0 = shell_text("replay 0");
      pages.track0 = shell_text("track 0");
      return pages.walk.type("1", "ReplaysMenu");  // watch it; the viewer returns here
    case 3: return pages.walk.type("w", "ReplaySelect");
    case 4: return pages.walk.type("a", "ReplaySelect");  // row 0's Delete: the question box
    case 5:
      if (!qsshell_message_box_up()) {
        --pages.step;
        return;
      }
      return pages.walk.type(menu_walk_box_key("ok text").c_str(), "ReplaySelect");  // its OK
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
  for (const char* name : {"first", "second"})
    replay_fixture_save(std::string(name) + ".rec", replay_fixture_file(r));
  // One that reads but names no catalogue track is not listed.
  std::ofstream("data/replays/broken.rec") << "not a replay";
  const int code = menu_walk_run(pages_director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pages.reached,
            (std::vector<std::string>{"ReplaysMenu", "ReplaySelect", "ReplaysMenu", "ReplaySelect",
                                      "ReplaySelect", "ReplaySelect"}));
  EXPECT_TRUE(pages.row0 == "first" || pages.row0 == "second") << pages.row0;
  EXPECT_EQ(pages.track0, "Demo Oval");
  EXPECT_GE(pages.viewer_passes, 20);
  // Row 0 was deleted; the other is now row 0.
  const bool first_gone = !std::ifstream("data/replays/first.rec").good();
  const bool second_gone = !std::ifstream("data/replays/second.rec").good();
  EXPECT_NE(first_gone, second_gone);
  EXPECT_EQ(pages.row1_after_delete, first_gone ? "second" : "first");
}

// --- A damaged replay and a long name -----------------------------------------------

namespace {

void list_fail(const std::string& why);

struct ListSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0, settle = 0;
  MenuWalk walk{list_fail};
  std::string failure;
  std::vector<std::string> rows;  // the rows' names as listed
  int damaged_row = -1, long_row = -1;
  std::string box_text, page_after_box, choice_in_viewer;
  int viewer_passes = 0, viewer_before_box_closed = 0;
};
ListSeen list_seen;
constexpr int kMaxListPasses = 4000;
const std::string kLongName(70, 'x');

void list_fail(const std::string& why) {
  if (list_seen.failure.empty()) list_seen.failure = why;
  plat::msg_post_quit(99);
}
std::string box_text() {
  store_push_section(qsshell_store(), "message box");
  std::string out;
  for (const char* key :
       {"message text", "message text 0", "message text 1", "message text 2", "message text 3"}) {
    const char* v = store_get_string(qsshell_store(), key, "");
    if (v && *v) out += std::string(out.empty() ? "" : " ") + v;
  }
  store_pop_section(qsshell_store());
  return out;
}

void list_director() {
  if (++list_seen.passes > kMaxListPasses)
    return list_fail("the list road was not finished at step " + std::to_string(list_seen.step));
  list_seen.time->advance_seconds(0.02);
  if (replay_viewer_running()) {
    if (++list_seen.viewer_passes == 1) {
      store_push_section(main_store, "");
      const char* c = store_get_string(main_store, "replay choice", "");
      list_seen.choice_in_viewer = c ? c : "";
      store_pop_section(main_store);
    }
    if (list_seen.viewer_passes == 10) press(DIK_ESCAPE);
    return;
  }
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  const bool came = !list_seen.walk.waiting_for.empty();
  if (!list_seen.walk.arrived(page)) return;
  if (came) list_seen.settle = 0;
  if (++list_seen.settle < 4) return;
  switch (list_seen.step++) {
    case 0:
      if (page != "MainMenu" || list_seen.passes < 3) {
        --list_seen.step;
        return;
      }
      return list_seen.walk.type("r", "ReplaysMenu");
    case 1: return list_seen.walk.type("w", "ReplaySelect");
    case 2: {
      save_screen("replay_list");
      for (int row = 0; row < 2; ++row) {
        list_seen.rows.push_back(shell_text(("replay " + std::to_string(row)).c_str()));
        if (list_seen.rows.back() == "damaged") list_seen.damaged_row = row;
        if (list_seen.rows.back() == replay_list_shown_name(kLongName)) list_seen.long_row = row;
      }
      if (list_seen.damaged_row < 0 || list_seen.long_row < 0) return list_fail("rows missing");
      const std::string key = std::to_string(list_seen.damaged_row + 1);
      return list_seen.walk.type(key.c_str(), "ReplaySelect");
    }
    case 3:
      if (!qsshell_message_box_up()) {
        if (list_seen.settle > 200) return list_fail("no box for the damaged replay");
        --list_seen.step;
        return;
      }
      list_seen.box_text = box_text();
      list_seen.viewer_before_box_closed = list_seen.viewer_passes;
      return list_seen.walk.type("o", "ReplaySelect");
    case 4: {
      if (qsshell_message_box_up()) {
        --list_seen.step;
        return;
      }
      list_seen.page_after_box = page;
      const std::string key = std::to_string(list_seen.long_row + 1);
      return list_seen.walk.type(key.c_str(), "ReplaysMenu");  // the viewer, then back
    }
    case 5: return plat::msg_post_quit(1);
    default: return;
  }
}

}  // namespace

// A replay whose header reads but whose body is damaged is listed; choosing
// it shows the reader's reason in a box that names the file, and the list
// stays. A name longer than the list's field is listed by its start and end and watched
// under its whole name.
TEST_F(ReplayViewerRoad, ADamagedReplayIsRefusedInABoxAndALongNameIsWatchedWhole) {
  list_seen = ListSeen();
  list_seen.time = &time_;
  SyntheticReplay r;
  r.cars = 2;
  r.keyframes = 60;
  std::vector<uint8_t> bytes = replay_fixture_file(r);
  replay_fixture_save(kLongName + ".rec", bytes);
  bytes.resize(bytes.size() / 2);  // the header whole, the keyframes cut short
  replay_fixture_save("damaged.rec", bytes);
  const int code = menu_walk_run(list_director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(list_seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_NE(list_seen.box_text.find("damaged.rec"), std::string::npos) << list_seen.box_text;
  EXPECT_NE(list_seen.box_text.find("keyframe"), std::string::npos) << list_seen.box_text;
  EXPECT_EQ(list_seen.viewer_before_box_closed, 0);
  EXPECT_EQ(list_seen.page_after_box, "ReplaySelect");
  EXPECT_GE(list_seen.viewer_passes, 10);
  EXPECT_EQ(list_seen.choice_in_viewer, kLongName);
}

// --- Cuts made in the editor ----------------------------------------------------------

#include "QS2/engine.h"
#include "QS2/render_driver.h"

namespace {

struct CutsSeen {
  FakeTime* time = nullptr;
  int passes = 0, viewer_runs = 0, viewer_passes = 0, step_pass = 0, step = 0;
  std::string failure;
  int default_start = -1, default_end = -1, end_tick = -1;
  int cuts_after_insert = -1, selected_after_insert = -1, insert_tick = -1;
  int second_end = -1, first_end = -1;
  std::string saved_name;
  int name_entry_after_save = -1;
  std::vector<int> movie_cuts;  // the cut played, each pass of the movie
  int movie_end_tick = -1;
  std::string movie_message;
  std::vector<uint8_t> saved_file;
  int reloaded_state = -1, reloaded_cuts = -1;
  int reloaded_first_end = -1, reloaded_second_start = -1;
  int reload_held = -1, reload_released = -1;
};
CutsSeen cuts_seen;
constexpr int kMaxCutsPasses = 6000;
constexpr uint32_t kKeyInsert = 0xD2, kKeyPageUp = 0xC9, kKeyEnter = 0x1C;

void cuts_fail(const std::string& why) {
  if (cuts_seen.failure.empty()) cuts_seen.failure = why;
  plat::msg_post_quit(99);
}
void inject(uint32_t code) {
  if (!plat::input_inject_key(code, true) || !plat::input_inject_key(code, false))
    cuts_fail("the queue refused a key");
}
void screen(int* w, int* h) {
  *w = *h = 0;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize) d->GetScreenSize(w, h);
}
// A click at (x, y) of the screen.
void click_at(float x, float y) {
  int w = 0, h = 0;
  screen(&w, &h);
  replay_pointer_to(x, y, w);
  replay_pointer_click();
}
// A panel text of the editor at reference pixels (x, y) of a 1280-wide screen.
void click_panel(float x, float y) {
  int w = 0, h = 0;
  screen(&w, &h);
  const float s = float(w) / 1280.0f;
  click_at((x + 20.0f) * s, (y + 10.0f) * s);
}
void click_end() { click_panel(60.0f, 144.0f); }
void click_play() { click_panel(390.0f, 60.0f); }

void next_cuts_step() {
  ++cuts_seen.step;
  cuts_seen.step_pass = 0;
}

void in_cuts_viewer() {
  cuts_seen.time->advance_seconds(1.0 / 30.0);
  ++cuts_seen.viewer_passes;
  const int n = ++cuts_seen.step_pass;
  if (cuts_seen.viewer_runs == 2) {
    // The saved replay watched again.
    if (n == 3) {
      cuts_seen.reloaded_state = replay_get_state();
      cuts_seen.reloaded_cuts = replay_cut_count();
      cuts_seen.reloaded_first_end = replay_cut(0) ? replay_cut(0)->end : -1;
      cuts_seen.reloaded_second_start = replay_cut(1) ? replay_cut(1)->start : -1;
      press(DIK_ESCAPE);
    }
    return;
  }
  switch (cuts_seen.step) {
    case 0:  // the first drawn frame made the default cut
      if (n < 2) return;
      cuts_seen.default_start = replay_cut(0)->start;
      cuts_seen.default_end = replay_cut(0)->end;
      cuts_seen.end_tick = replay_end_tick();
      replay_seek_fraction(0.3f);
      cuts_seen.insert_tick = replay_current_tick();
      inject(kKeyInsert);
      return next_cuts_step();
    case 1:
      if (n < 2) return;
      cuts_seen.cuts_after_insert = replay_cut_count();
      cuts_seen.selected_after_insert = replay_selected_cut();
      replay_seek_fraction(0.45f);
      click_end();
      cuts_seen.second_end = replay_cut(1) ? replay_cut(1)->end : -1;
      inject(kKeyPageUp);
      return next_cuts_step();
    case 2:
      if (n < 2) return;
      replay_seek_fraction(0.15f);
      click_end();
      cuts_seen.first_end = replay_cut(0)->end;
      {
        int w = 0, h = 0;
        screen(&w, &h);
        const ReplayHudRect save = replay_hud_save_rect(w, h);
        click_at((save.left + save.right) / 2, (save.top + save.bottom) / 2);
      }
      if (!replay_hud_name_entry()) return cuts_fail("SAVE opened no name entry");
      for (uint32_t key : {uint32_t(0x2E), uint32_t(0x16), uint32_t(DIK_T), uint32_t(0x1F)})
        inject(key);
      inject(kKeyEnter);
      return next_cuts_step();
    case 3:
      if (n < 3) return;
      cuts_seen.name_entry_after_save = replay_hud_name_entry();
      cuts_seen.saved_name = replay_get_info().name;
      // A modifier held asks the cars' snapshot reload, and only while held.
      if (!plat::input_inject_key(DIK_LSHIFT, true)) cuts_fail("the queue refused Shift");
      return next_cuts_step();
    case 4:
      if (n < 2) return;
      cuts_seen.reload_held = car_snapshot_reload;
      if (!plat::input_inject_key(DIK_LSHIFT, false)) cuts_fail("the queue refused Shift");
      return next_cuts_step();
    case 5:
      if (n < 2) return;
      cuts_seen.reload_released = car_snapshot_reload;
      click_play();
      return next_cuts_step();
    case 6:
      if (replay_movie_playing()) {
        cuts_seen.movie_cuts.push_back(replay_selected_cut());
        if (n > 2000) cuts_fail("the movie did not end");
        return;
      }
      cuts_seen.movie_end_tick = replay_current_tick();
      cuts_seen.movie_message = replay_hud_message();
      press(DIK_ESCAPE);
      return next_cuts_step();
    default: return;
  }
}

void launch(const std::string& name) {
  store_push_section(main_store, "");
  store_set_string(main_store, "replay choice", name.c_str());
  store_pop_section(main_store);
  qsshell_request_race("view replay", "MainMenu");
  ++cuts_seen.viewer_runs;
  cuts_seen.step_pass = 0;
}

void cuts_director() {
  if (++cuts_seen.passes > kMaxCutsPasses) return cuts_fail("the cuts road was not finished");
  if (cuts_seen.passes == 1) menu_walk_fake_waits(seen.time);
  if (replay_viewer_running()) return in_cuts_viewer();
  cuts_seen.time->advance_seconds(0.02);
  if (!qsshell_is_active() || qsshell_current_page_name() != std::string("MainMenu") ||
      cuts_seen.passes < 3)
    return;
  if (cuts_seen.viewer_runs == 0) return launch("cutroad");
  if (cuts_seen.viewer_runs == 1) {
    std::ifstream in("data/replays/" + cuts_seen.saved_name + ".rec", std::ios::binary);
    cuts_seen.saved_file.assign(std::istreambuf_iterator<char>(in), {});
    return launch(cuts_seen.saved_name);
  }
  plat::msg_post_quit(1);
}

int32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return -1;
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

}  // namespace

// Two cuts made in the editor (Insert adds one after the selection at the
// playback time, END sets the selected cut's end, Page Up selects the cut
// before), saved under a typed name with the replay, played as the movie
// one after the other, and the saved replay watched again.
TEST_F(ReplayViewerRoad, TwoCutsMadeInTheEditorAreSavedAndPlayed) {
  cuts_seen = CutsSeen();
  cuts_seen.time = &time_;
  SyntheticReplay r;
  r.cars = 2;
  r.keyframes = 200;
  r.names = {"Driver", ""};
  replay_fixture_save("cutroad.rec", replay_fixture_file(r));
  const int code = menu_walk_run(cuts_director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(cuts_seen.failure, "");
  EXPECT_EQ(code, 1);
  // The default cut covers the whole replay.
  EXPECT_EQ(cuts_seen.default_start, 0);
  EXPECT_EQ(cuts_seen.default_end, cuts_seen.end_tick);
  EXPECT_EQ(cuts_seen.end_tick, 999);
  EXPECT_EQ(cuts_seen.cuts_after_insert, 2);
  EXPECT_EQ(cuts_seen.selected_after_insert, 1);
  EXPECT_GT(cuts_seen.second_end, cuts_seen.insert_tick);
  EXPECT_GT(cuts_seen.first_end, 0);
  EXPECT_LT(cuts_seen.first_end, cuts_seen.insert_tick);
  EXPECT_EQ(cuts_seen.name_entry_after_save, 0);
  EXPECT_EQ(cuts_seen.saved_name, "CUTROADCUTS");
  EXPECT_EQ(cuts_seen.reload_held, 1);
  EXPECT_EQ(cuts_seen.reload_released, 0);
  EXPECT_EQ(car_snapshot_reload, 0);
  // The movie played cut 1, then cut 2, and stopped at cut 2's end.
  ASSERT_FALSE(cuts_seen.movie_cuts.empty());
  EXPECT_EQ(cuts_seen.movie_cuts.front(), 0);
  EXPECT_EQ(cuts_seen.movie_cuts.back(), 1);
  EXPECT_GE(cuts_seen.movie_end_tick, cuts_seen.second_end);
  EXPECT_EQ(cuts_seen.movie_message, "PLAYBACK COMPLETE");
  // The file ends with its cut list: two cuts of 19 bytes without paths.
  const std::vector<uint8_t>& f = cuts_seen.saved_file;
  ASSERT_GT(f.size(), 42u);
  const size_t list = f.size() - 42;
  EXPECT_EQ(le32_at(f, list), 2);
  EXPECT_EQ(le32_at(f, list + 4), 0);
  EXPECT_EQ(le32_at(f, list + 8), cuts_seen.first_end);
  EXPECT_EQ(le32_at(f, list + 4 + 19), cuts_seen.insert_tick);
  EXPECT_EQ(le32_at(f, list + 8 + 19), cuts_seen.second_end);
  // Watched again, the saved replay plays the editor's two cuts.
  EXPECT_EQ(cuts_seen.reloaded_state, 2);
  EXPECT_EQ(cuts_seen.reloaded_cuts, 2);
  EXPECT_EQ(cuts_seen.reloaded_first_end, cuts_seen.first_end);
  EXPECT_EQ(cuts_seen.reloaded_second_start, cuts_seen.insert_tick);
}

// --- A replays folder that takes nothing ---------------------------------------------

namespace {

void full_fail(const std::string& why);

struct FullSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0, race_steps = 0;
  MenuWalk walk{full_fail};
  std::string failure;
  int replay_button = -1, race_tmp_after = -1;
};
FullSeen full_seen;

void full_fail(const std::string& why) {
  if (full_seen.failure.empty()) full_seen.failure = why;
  plat::msg_post_quit(99);
}

int current_button_enabled(const char* name) {
  const int b = qsshell_find_button(qsshell_current_page(), name);
  if (b < 0) return -1;
  return (qsshell_button(b).flags & kButtonDisabled) ? 0 : 1;
}

// A quick race recorded whole, whose recording stream cannot be made (a
// folder stands where its file goes); back on its results.
void full_director() {
  FullSeen& f = full_seen;
  if (++f.passes > kMaxPasses) return full_fail("the full folder's road was not finished");
  if (f.passes == 1) menu_walk_fake_waits(f.time);
  if (race_event_is_running()) {
    f.time->advance_seconds(0.05);
    if (!race_event_state().started) return;
    if (++f.race_steps == 120) race_event_menu_exit();
    return;
  }
  f.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (!f.walk.arrived(page)) return;
  switch (f.step++) {
    case 0:
      if (page != "MainMenu" || f.passes < 3) {
        --f.step;
        return;
      }
      store_push_section(main_store, "replay options");
      store_set_int(main_store, "record entire race", 1);
      store_pop_section(main_store);
      return f.walk.type("q", "QuickRaceCar");
    case 1: return f.walk.type("r", "QuickRaceTrack");
    case 2: return f.walk.type("r", "QuickRaceResults");
    default:
      if (page != "QuickRaceResults") return full_fail("the race came back on " + page);
      f.replay_button = current_button_enabled("pbReplay");
      f.race_tmp_after = std::filesystem::exists("data/replays/race.tmp") ? 1 : 0;
      plat::msg_post_quit(1);
  }
}

}  // namespace

// The race's replay could not be written: the player is told why, and the
// results page offers no replay, not the last race's "race.tmp". (A full
// disk is the unit test's: here the other files of a race would fail too.)
TEST_F(ReplayViewerRoad, AReplayTheFolderCannotTakeIsToldAndNoOtherRacesReplayIsOffered) {
  full_seen = FullSeen();
  full_seen.time = &time_;
  replay_fixture_save("race.tmp", replay_fixture_file(SyntheticReplay{}));
  std::filesystem::create_directories("data/replays/race.tmp.stream");
  MsgBoxCapture boxes;
  const int code = menu_walk_run(full_director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(full_seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_GE(full_seen.race_steps, 120);
  int told = 0;
  for (const auto& b : boxes.boxes())
    told += b.text == "The replay of this race could not be kept: the file could not be written."
                ? 1
                : 0;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(full_seen.replay_button, 0);
  EXPECT_EQ(full_seen.race_tmp_after, 0);
}

// --- Long names and a folder in the way ------------------------------------------------

namespace {

void names_fail(const std::string& why);

struct NamesSeen {
  FakeTime* time = nullptr;
  int passes = 0, step = 0, settle = 0;
  MenuWalk walk{names_fail};
  std::string failure;
  std::vector<std::string> rows;
  std::string question, folder_box, kept_box;
  std::vector<char> short_box, long_box;
  int width = 0;
  std::string typed_name;
  int batches = 0;
};
NamesSeen names_seen;
const std::string kName63(63, 'n'), kName70 = std::string(63, 'n') + "seventy";

void names_fail(const std::string& why) {
  if (names_seen.failure.empty()) names_seen.failure = why;
  plat::msg_post_quit(99);
}

// The list's rows and the delete question of the 70-letter name; the keep
// box under the name a folder holds; then a long name typed into the box.
void names_director() {
  NamesSeen& n = names_seen;
  if (++n.passes > kMaxListPasses)
    return names_fail("the names road was not finished at step " + std::to_string(n.step));
  n.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  const bool came = !n.walk.waiting_for.empty();
  if (!n.walk.arrived(page)) return;
  if (came) n.settle = 0;
  if (++n.settle < 4) return;
  const bool box = qsshell_message_box_up();
  switch (n.step++) {
    case 0:
      if (page != "MainMenu" || n.passes < 3) {
        --n.step;
        return;
      }
      return n.walk.type("r", "ReplaysMenu");
    case 1: return n.walk.type("w", "ReplaySelect");
    case 2: {
      save_screen("replay_list_names");
      int long_row = -1;
      for (int row = 0; row < 8; ++row) {
        n.rows.push_back(shell_text(("replay " + std::to_string(row)).c_str()));
        if (n.rows.back().size() > 8 && n.rows.back().substr(n.rows.back().size() - 7) == "seventy")
          long_row = row;
      }
      if (long_row < 0) return names_fail("the long name's row is not told apart");
      const std::string del(1, "ACDEFGHI"[long_row]);
      return n.walk.type(del.c_str(), "ReplaySelect");  // its Delete
    }
    case 3:
      if (!box) return void(--n.step);
      n.question = box_text();
      save_screen("replay_delete_question");
      return n.walk.type("c", "ReplaySelect");  // Cancel: kept
    case 4:
      if (box) return void(--n.step);
      return n.walk.type("b", "ReplaysMenu");
    case 5: return n.walk.type("k", "ReplaysMenu");  // the name box, "My replay" offered
    case 6:
      if (!box) return void(--n.step);
      n.short_box = save_screen("replay_name_box_short", &n.width);
      n.walk.key(0x1C);  // Return saves
      return;
    case 7:
      if (!box) return void(--n.step);
      n.folder_box = box_text();
      return n.walk.type("o", "ReplaysMenu");
    case 8:
      if (box) return void(--n.step);
      return n.walk.type("k", "ReplaysMenu");
    case 9:
      if (!box) return void(--n.step);
      // Sixty letters after the name offered, ten a pass: the box holds 63.
      n.walk.type(std::string(10, 'w').c_str());
      if (++n.batches < 6) --n.step;
      return;
    case 10:
      n.long_box = save_screen("replay_name_box_long");
      n.typed_name = []() {
        store_push_section(qsshell_store(), "replays");
        const char* v = store_get_string(qsshell_store(), "save name", "");
        std::string out = v ? v : "";
        store_pop_section(qsshell_store());
        return out;
      }();
      n.walk.key(0x1C);
      return;
    case 11:
      if (!box) return void(--n.step);
      n.kept_box = box_text();
      return n.walk.type("o", "ReplaysMenu");
    case 12:
      if (box) return void(--n.step);
      return plat::msg_post_quit(1);
    default: return;
  }
}

// Pixels that differ between two pictures in the columns [x0, x1) of the
// rows [y0, y1).
int differing_in(const std::vector<char>& a, const std::vector<char>& b, int width, int x0, int x1,
                 int y0, int y1) {
  if (a.size() != b.size() || a.empty() || width <= 0) return -1;
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
      if (i + 2 < a.size() && (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]))
        ++count;
    }
  return count;
}

}  // namespace

// Names of 63 and 70 letters that share their first 63 are told apart in
// the list, and the delete question names the long one whole. Keeping the
// race's replay under a name a folder holds says why it was not kept; a
// long name typed into the name box stays inside the box.
TEST_F(ReplayViewerRoad, LongNamesAreToldApartAndTheNameBoxKeepsItsText) {
  names_seen = NamesSeen();
  names_seen.time = &time_;
  SyntheticReplay r;
  r.cars = 2;
  r.keyframes = 60;
  std::filesystem::create_directories("data/replays/My replay.rec");
  const std::vector<uint8_t> bytes = replay_fixture_file(r);
  // Eight rows (the list's picture shows every row alike), the last race's
  // recording, and what a killed race and export left (gone at the start).
  for (const std::string& name :
       {kName63 + ".rec", kName70 + ".rec", std::string("race.tmp"), std::string("a.rec"),
        std::string("b.rec"), std::string("c.rec"), std::string("d.rec"), std::string("e.rec"),
        std::string("f.rec"), std::string("race.tmp.stream"), std::string("sound_2.tmp")})
    replay_fixture_save(name, bytes);
  const int code = menu_walk_run(names_director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(names_seen.failure, "");
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(std::filesystem::exists("data/replays/race.tmp.stream"));
  EXPECT_FALSE(std::filesystem::exists("data/replays/sound_2.tmp"));
  ASSERT_EQ(names_seen.rows.size(), 8u);
  const std::set<std::string> rows(names_seen.rows.begin(), names_seen.rows.end());
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.count(kName63), 1u);
  for (const std::string& row : rows) EXPECT_LE(row.size(), 63u) << row;
  std::string question = names_seen.question;
  question.erase(std::remove(question.begin(), question.end(), ' '), question.end());
  EXPECT_NE(question.find(kName70), std::string::npos) << names_seen.question;
  EXPECT_TRUE(std::filesystem::exists("data/replays/" + kName70 + ".rec"));
  EXPECT_NE(names_seen.folder_box.find("folder named My replay.rec"), std::string::npos)
      << names_seen.folder_box;
  EXPECT_TRUE(std::filesystem::is_directory("data/replays/My replay.rec"));
  // The long name: kept, and drawn inside the box (nothing of it to the
  // left of the box's text field, 0.25 of the screen's width).
  EXPECT_EQ(names_seen.typed_name.size(), 63u) << names_seen.typed_name;
  EXPECT_TRUE(std::filesystem::exists("data/replays/" + names_seen.typed_name + ".rec"));
  const int w = names_seen.width, h = w * 3 / 4;
  EXPECT_EQ(differing_in(names_seen.short_box, names_seen.long_box, w, 0, w / 4 - 2, int(0.47 * h),
                         int(0.51 * h) + 1),
            0);
  EXPECT_EQ(differing_in(names_seen.short_box, names_seen.long_box, w, w * 3 / 4 + 2, w,
                         int(0.47 * h), int(0.51 * h) + 1),
            0);
}
