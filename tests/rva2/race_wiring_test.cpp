// What the program's wiring brings into a race on the demo data: the
// program's own start-up, menus and quick race in this process, headless,
// on a fake clock; the checks look at the race while it runs, then the
// program is ended through its normal shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "Particles/particles.h"
#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_loadmesh.h"
#include "Sound/sound.h"
#include "core/clock.h"
#include "devices/rawevent.h"
#include "devices/sndhand.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/newrender.h"
#include "presentation/params.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/race_event.h"
#include "replay/replay.h"
#include "rva2/program_loop.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr int kMaxPasses = 20000;  // a road that never reaches its checks fails

void fail(const std::string& why);

// What the race showed, pass by pass.
struct Seen {
  FakeTime* time = nullptr;
  int passes = 0;
  int race_frames = 0;
  MenuWalk walk{fail};
  std::string failure;
  // Taken a few frames after the green flag.
  int box_set = 0;
  float box_width = 0;
  int regions = 0, regions_sorted = 0;
  float sound_time = -1, game_time = -2;
  int skid_colour = 0;
  float smoke_lifetime = 0;
  int drive_options = 0;
  int player_drawn = 0;
  // F4 and Alt+C in the race.
  int mirror_before = -1, mirror_after = -1;
  int capture_seen = 0;
  int step = 0;
  int sound_on = -1;  // the shell's sound switch at the first menu
  // The escape menu's replay and the race after it.
  int replay_state = -1, replay_start_tick = 0, replay_ticks = 0, state_after_replay = -1;
};
Seen seen;

void fail(const std::string& why) {
  if (seen.failure.empty()) seen.failure = why;
  plat::msg_post_quit(99);
}

void press(uint32_t code, bool down) {
  if (!plat::input_inject_key(code, down)) fail("the queue refused a key");
}

// |x| x |y| x |z| of a crowd point's three sizes, the order the sounds
// search them in.
float region_key(const uint32_t* r) {
  float v[3];
  std::memcpy(v, r + 16, sizeof v);
  return std::fabs(v[0] * v[1] * v[2]);
}

void look_at_the_race() {
  save_screen("race_wiring");
  seen.box_set = car_track_box.set;
  seen.box_width = car_track_box.max.x - car_track_box.min.x;
  int n = 0;
  const uint32_t* r = D3D8_GetSoundRegions(&n);
  seen.regions = n;
  seen.regions_sorted = 1;
  for (int i = 1; r && i < n; ++i)
    if (region_key(r + 21 * (i - 1)) > region_key(r + 21 * i)) seen.regions_sorted = 0;
  seen.sound_time = sndhand_neighbours()->game_time();
  seen.game_time = float(clock_get_game_time());
  int red = 0, green = 0, blue = 0;
  partgrph_skid_colour(&red, &green, &blue);
  seen.skid_colour = red | green | blue;
  seen.smoke_lifetime = Particles_GetCarSmoke().lifetime;
  seen.drive_options = car_drive_options_ready;
  seen.player_drawn = newrender_car_drawn_recently(race_event_player_car());
}

void in_race() {
  seen.time->advance_seconds(0.05);
  ++seen.race_frames;
  if (!race_event_state().started) return;
  switch (seen.step++) {
    case 5:
      look_at_the_race();
      seen.mirror_before = newrender_get_mirror().enabled;
      press(DIK_F4, true);
      press(DIK_F4, false);
      break;
    case 8:
      seen.mirror_after = newrender_get_mirror().enabled;
      press(DIK_LMENU, true);
      press(DIK_C, true);
      press(DIK_C, false);
      press(DIK_LMENU, false);
      break;
    case 9:
    case 10:
    case 11: seen.capture_seen |= newrender_capture_pending(); break;
    case 12:
      // The escape menu's "replay": the recording plays back.
      race_event_menu_replay();
      seen.replay_state = replay_get_state();
      replay_set_play_mode(ReplayPlayMode::kNormal);
      seen.replay_start_tick = replay_current_tick();
      break;
    case 30:
      save_screen("race_replay");
      seen.replay_ticks = replay_current_tick() - seen.replay_start_tick;
      race_event_menu_resume();
      seen.state_after_replay = replay_get_state();
      break;
    case 32:
      race_event_menu_exit();  // the escape menu's "exit": back to the menus
      seen.step = -1000000;
      break;
    default: break;
  }
}

void director() {
  if (++seen.passes > kMaxPasses) return fail("the race was not reached");
  if (seen.passes == 1) menu_walk_fake_waits(seen.time);
  if (race_event_is_running()) return in_race();
  if (seen.step < 0) return plat::msg_post_quit(1);  // the race was left
  seen.time->advance_seconds(0.02);
  if (!qsshell_is_active()) return;
  const std::string page = qsshell_current_page_name();
  if (seen.sound_on < 0) seen.sound_on = qsshell_sound_settings().sound_on;
  if (!seen.walk.arrived(page)) return;
  if (page == "MainMenu" && seen.passes > 2) seen.walk.type("q", "QuickRaceCar");
  if (page == "QuickRaceCar") seen.walk.type("r", "QuickRaceTrack");
  if (page == "QuickRaceTrack") seen.walk.type("r", "race");
}

void quit_at_once() {
  if (seen.sound_on < 0 && qsshell_is_active()) seen.sound_on = qsshell_sound_settings().sound_on;
  plat::msg_post_quit(1);
}

class RaceWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.built()) << demo_.builder_errors();
    seen = Seen();
    seen.time = &time_;
    // The menus' groups are prepared once a run; this run is a new one.
    sif_shell_groups_test_reset();
  }
  void TearDown() override {
    sound_disabled = 0;
    sound_options_enabled = 1;
  }
  FakeTime time_;
  DemoHome demo_{RVA2_MKDEMO_PATH};
};

}  // namespace

TEST_F(RaceWiring, AQuickRaceHasItsTrackBoxCrowdSoundsParticleTablesAndSessionFlags) {
  const int code = menu_walk_run(director, "-nointro -nocredits -noexecheck");

  EXPECT_EQ(seen.failure, "");
  EXPECT_EQ(code, 1);
  // A car that leaves the world is put back into the track's box.
  EXPECT_EQ(seen.box_set, 1);
  EXPECT_GT(seen.box_width, 0.0f);
  // The crowd's points are loaded with the track and sorted for the sounds.
  EXPECT_GT(seen.regions, 0);
  EXPECT_EQ(seen.regions_sorted, 1);
  // The sounds time their pops on the game clock.
  EXPECT_GT(seen.game_time, 0.0f);
  EXPECT_FLOAT_EQ(seen.sound_time, seen.game_time);
  // The particle tables (skid marks' colour) and the engine smoke are read.
  EXPECT_NE(seen.skid_colour, 0);
  EXPECT_GT(seen.smoke_lifetime, 0.0f);
  // The menus raised the drive-options flag: the player's handling counts.
  EXPECT_EQ(seen.drive_options, 1);
  // The followed car was drawn, so it cannot vanish as a failed car would.
  EXPECT_EQ(seen.player_drawn, 1);
  // F4 switches the scene's mirror; Alt+C asks the scene for a capture.
  EXPECT_EQ(seen.mirror_before, 1);
  EXPECT_EQ(seen.mirror_after, 0);
  EXPECT_EQ(seen.capture_seen, 1);
  // The race records: its replay plays, and resume goes back to recording.
  EXPECT_EQ(seen.replay_state, 2);
  EXPECT_GT(seen.replay_ticks, 10);
  EXPECT_EQ(seen.state_after_replay, 1);
}

// "-disablesound" reaches the shell's own sound switch.
TEST_F(RaceWiring, DisableSoundTurnsTheMenusSoundOff) {
  for (const char* options :
       {"-nointro -nocredits -noexecheck", "-nointro -nocredits -noexecheck -disablesound"}) {
    SCOPED_TRACE(options);
    seen.sound_on = -1;
    qsshell_test_reset();  // the sound settings are read at the first start of a run
    EXPECT_EQ(menu_walk_run(quit_at_once, options), 1);
    EXPECT_EQ(seen.sound_on, std::string(options).find("disablesound") == std::string::npos);
  }
}
