// The race frame's branches on the demo oval, each in a real session: the
// yellow flag a failed car brings out, the disqualifications, the A main's
// victory lap, the escape menu's restart, exit and replay, and the pause
// while the program is in the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "race/car.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/damage.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_time.h"
#include "tools/demo/qs2_demo.h"

namespace {

int count_of(const std::vector<int>& v, int value) {
  return int(std::count(v.begin(), v.end(), value));
}
int count_of(const std::vector<std::string>& v, const char* value) {
  return int(std::count(v.begin(), v.end(), value));
}

// A quick race of four cars over two laps, run to its green flag.
class RaceFrame : public ::testing::Test {
 protected:
  void start_quick_race() {
    w.use_quick_race_shop();
    w.set_int("quick race opponents", 3);
    w.set_int("quick race laps", 2);
    w.start(kEventQuickRace);
    ASSERT_TRUE(w.running());
    player = race_event_player_car();
    w.controls = [p = player](ControlSample* out) { *out = session_scripted_controls(p); };
    ASSERT_FALSE(w.run(w.rolling_start_seconds() + 0.5f));
    ASSERT_TRUE(race_event_state().started);
  }
  int computer() const { return player == 0 ? 1 : 0; }
  void fail_car(int car) {
    cars[car].retired = 1;
    cars[car].control_source = car == player ? kControlPlayerRetired : kControlOtherRetired;
  }
  SessionWorld w;
  int player = 0;
};

// --- Yellow flags ------------------------------------------------------------

// A failed computer car brings the yellow out a second later when the game
// store asks for yellow flags: the pace car's message, the announcement, the
// formation, no damage under it; ten seconds later the green again. Without
// them the race goes on.
struct YellowCase {
  const char* name;
  int yellow_flags;
};
void PrintTo(const YellowCase& c, std::ostream* os) { *os << c.name; }

class YellowFlag : public RaceFrame, public ::testing::WithParamInterface<YellowCase> {};

TEST_P(YellowFlag, AFailedCarBringsItOutOnlyWhenAskedFor) {
  w.set_int("black yellow flags", GetParam().yellow_flags);
  start_quick_race();
  const int greens = count_of(session_log.announcements, "green flag");
  fail_car(computer());
  ASSERT_FALSE(w.run(2.0f));
  if (!GetParam().yellow_flags) {
    EXPECT_EQ(count_of(session_log.messages, kMessagePaceCar), 0);
    EXPECT_EQ(race_event_state().formation_active, 0);
    EXPECT_EQ(damage_enabled(), 1);
    return;
  }
  EXPECT_EQ(session_log.messages.back(), kMessagePaceCar);
  EXPECT_EQ(count_of(session_log.announcements, "yellow flag"), 1);
  EXPECT_EQ(race_event_state().formation_active, 1);
  EXPECT_EQ(damage_enabled(), 0);
  EXPECT_EQ(damage_engine_wear_enabled(), 0);
  ASSERT_FALSE(w.run(10.0f));
  EXPECT_EQ(race_event_state().formation_active, 0);
  EXPECT_EQ(count_of(session_log.announcements, "green flag"), greens + 1);
  EXPECT_EQ(damage_enabled(), 1);
  EXPECT_EQ(cars[player].control_source, kControlPlayer);
}

INSTANTIATE_TEST_SUITE_P(Options, YellowFlag,
                         ::testing::Values(YellowCase{"with_yellow_flags", 1},
                                           YellowCase{"without_yellow_flags", 0}),
                         case_name);

// --- Disqualification --------------------------------------------------------

// A failed player is disqualified: at once without yellow flags, when the
// yellow comes out with them. The car loses its driver, the wreck is
// announced, and the session ends ten seconds later.
struct DisqualifyCase {
  const char* name;
  int yellow_flags;
  float first_after;  // seconds after the failure by which it is out
};
void PrintTo(const DisqualifyCase& c, std::ostream* os) { *os << c.name; }

class Disqualification : public RaceFrame, public ::testing::WithParamInterface<DisqualifyCase> {};

TEST_P(Disqualification, ABrokenPlayerIsOutAndTheSessionEnds) {
  w.set_int("black yellow flags", GetParam().yellow_flags);
  start_quick_race();
  fail_car(player);
  ASSERT_FALSE(w.run(GetParam().first_after));
  EXPECT_EQ(race_event_state().disqualified, 1);
  // (In the yellow the pace car's message follows it.)
  EXPECT_GE(count_of(session_log.messages, kMessageDisqualified), 1);
  EXPECT_EQ(count_of(session_log.announcements, "wreck"), 1);
  EXPECT_EQ(cars[player].control_source, kControlNone);
  ASSERT_TRUE(w.run(11.0f));
  EXPECT_EQ(session_log.finished, 1);
  EXPECT_TRUE(session_log.callback_stack.empty());
}

INSTANTIATE_TEST_SUITE_P(Options, Disqualification,
                         ::testing::Values(DisqualifyCase{"without_yellow_flags", 0, 0.1f},
                                           DisqualifyCase{"in_the_yellow", 1, 1.5f}),
                         case_name);

// --- Victory lap -------------------------------------------------------------

const SeriesDriver kDrivers[4] = {
    {"Player", 0.0f, "demo_red\\0", 7, ""},
    {"Second", 0.5f, "demo_red\\1", 11, ""},
    {"Third", 0.5f, "demo_red\\2", 12, ""},
    {"Fourth", 0.5f, "demo_red\\1", 13, ""},
};

// The player who wins the A main drives a victory lap: a computer driver
// takes the car, the mirror goes, the camera takes the finish pose, the lap
// is announced ten seconds before its end and the session ends after 30 s.
TEST_F(RaceFrame, WinningTheAMainDrivesAVictoryLap) {
  w.use_quick_race_shop();
  RaceCareerHooks career{};
  career.event_track = [] { return "oval"; };
  career.main_laps = [] { return 1; };
  career.session_count = [] { return 4; };
  career.session_driver = [](int i) { return &kDrivers[i]; };
  career.session_is_player = [](int i) { return i == 0 ? 1 : 0; };
  career.current_main = [] { return 0; };
  race_event_set_career_hooks(&career);
  static int camera_mode = -1;
  RaceDisplayHooks display = race_event_display_hooks();
  display.camera_set_mode = [](int mode) { camera_mode = mode; };
  race_event_set_display_hooks(&display);
  w.start(kEventMain);
  ASSERT_TRUE(w.running());
  player = race_event_player_car();
  ASSERT_EQ(player, 0);
  w.controls = [](ControlSample* out) { *out = session_scripted_controls(0); };
  ASSERT_FALSE(w.run(w.rolling_start_seconds() + 0.5f));
  // The others lose their drivers: the player wins.
  for (int i = 1; i < car_count; ++i) car_set_control_source(i, kControlNone, kMotionSimulated);
  for (int s = 0; s < 200 && !race_event_state().victory_lap; ++s) ASSERT_FALSE(w.run(1.0f));
  ASSERT_EQ(race_event_state().victory_lap, 1);
  EXPECT_EQ(LT_GetCarFinishPlace(player), 0);
  EXPECT_EQ(cars[player].control_source, kControlComputer);
  EXPECT_EQ(race_event_state().mirror_allowed, 0);
  EXPECT_EQ(camera_mode, 3);
  EXPECT_EQ(car_gear_shifting, 0);
  ASSERT_FALSE(w.run(19.0f));
  EXPECT_EQ(count_of(session_log.announcements, "victory lap"), 0);
  ASSERT_FALSE(w.run(2.0f));
  EXPECT_EQ(count_of(session_log.announcements, "victory lap"), 1);
  ASSERT_TRUE(w.run(10.0f));
  EXPECT_EQ(session_log.finished, 1);
}

// --- Wrong way -----------------------------------------------------------------

// A player who turns round after the green flag and drives the oval the
// wrong way for more than two laps is told so (the message and the
// announcement), whether it had crossed the line once or not yet, and none
// of its crossings of the line backwards is a lap: the lap counter stays
// where it was, the current lap's clock runs on, and no lap time reaches the
// lap list or the best lap the records come from.
struct WrongWayCase {
  const char* name;
  int opponents;
  float after_green;  // seconds from the green flag to the turn
  float aside;        // metres the player's car is put into the infield to turn
  int laps;           // the player's crossings when it turns
};
void PrintTo(const WrongWayCase& c, std::ostream* os) { *os << c.name; }

class WrongWay : public RaceFrame, public ::testing::WithParamInterface<WrongWayCase> {};

TEST_P(WrongWay, DrivingBackwardsIsToldAndNeverTimesALap) {
  const WrongWayCase& k = GetParam();
  w.use_quick_race_shop();
  w.set_int("quick race opponents", k.opponents);
  w.set_int("quick race laps", 2);
  w.start(kEventQuickRace);
  ASSERT_TRUE(w.running());
  player = race_event_player_car();
  w.controls = [p = player](ControlSample* out) { *out = session_scripted_controls(p); };
  ASSERT_FALSE(w.run(w.rolling_start_seconds() + k.after_green));
  ASSERT_TRUE(race_event_state().started);
  CarState& c = cars[player];
  // Out of the way of the cars behind, on the start straight's infield side.
  const float aside = k.aside * kDemoUnitsPerMetre;
  c.position.z += c.position.z < 0.0f ? aside : -aside;
  c.forward = {-c.forward.x, -c.forward.y, -c.forward.z};
  c.right = {-c.right.x, -c.right.y, -c.right.z};
  car_reset_motion(&c);
  w.frame();
  ASSERT_EQ(LT_GetCarRecord(player)->laps, k.laps) << "player " << player;
  w.controls = [p = player](ControlSample* out) { *out = session_scripted_controls(p, -1); };
  session_log.messages.clear();
  session_log.announcements.clear();
  int lap_clock_resets = 0;
  float lap_clock = LT_GetCarCurrentLapTime(player);
  w.after_frame = [&] {
    const float now = LT_GetCarCurrentLapTime(player);
    if (now < lap_clock) ++lap_clock_resets;
    lap_clock = now;
  };
  // 90 s at 25 m/s: more than two and a half laps of 830 m.
  ASSERT_FALSE(w.run(90.0f));
  EXPECT_GT(LT_GetRaceTime(), 80.0f);
  EXPECT_EQ(count_of(session_log.messages, kMessageWrongWay), 1);
  EXPECT_EQ(race_event_state().message, kMessageWrongWay);
  EXPECT_EQ(count_of(session_log.announcements, "wrong way"), 1);
  EXPECT_EQ(LT_GetCarRecord(player)->laps, k.laps);
  EXPECT_EQ(LT_GetCarLaps(player), k.laps);
  EXPECT_EQ(lap_clock_resets, 0);
  for (int32_t t : quick_race_lap_list.times) EXPECT_EQ(t, kNoLapTime);
  EXPECT_EQ(quick_race_results.entries[player].result.best_lap, kNoLapTime);
}

INSTANTIATE_TEST_SUITE_P(Turns, WrongWay,
                         ::testing::Values(WrongWayCase{"AfterCrossingTheLine", 3, 2.0f, 0.0f, 1},
                                           WrongWayCase{"BeforeTheLine", 5, 0.1f, 12.0f, 0}),
                         case_name);

// --- Escape menu -------------------------------------------------------------

// Escape opens the menu, and while it is open the race stands still;
// resume closes it, exit ends the session after the frame.
TEST_F(RaceFrame, TheEscapeMenuStopsTheRaceAndExitEndsTheSession) {
  start_quick_race();
  w.pending_events.push_back({kRawKeyDown, kKeyEscape});
  w.frame();
  ASSERT_EQ(session_log.menu_open, 1);
  const int computed = race_event_state().last_computed;
  const Vector3 at = cars[player].position;
  for (int i = 0; i < 30; ++i) w.frame();
  EXPECT_EQ(race_event_state().last_computed, computed);
  EXPECT_EQ(cars[player].position.x, at.x);
  race_event_menu_resume();
  EXPECT_EQ(session_log.menu_open, 0);
  w.frame();
  EXPECT_GT(race_event_state().last_computed, computed);
  race_event_menu_exit();
  EXPECT_TRUE(w.running());
  w.frame();
  EXPECT_FALSE(w.running());
  EXPECT_EQ(session_log.finished, 1);
  EXPECT_EQ(quick_race_results.count, car_count);
}

// Restart puts the quick race back on its grid: damage, failures, laps and
// results gone, nobody driving, the clock at 0; it then starts again with a
// second green flag.
TEST_F(RaceFrame, RestartPutsTheQuickRaceBackOnItsGrid) {
  w.set_int("car damage", 2);
  start_quick_race();
  ASSERT_FALSE(w.run(5.0f));
  const Vector3 front{0.3f, 0.2f, 2.0f};
  car_physics_neighbours().damage_hit(&cars[player], &front, 2.0f);
  ASSERT_GT(cars[player].part_damage[1] + cars[player].part_damage[2], 0.0f);
  fail_car(computer());
  race_event_menu_restart();
  EXPECT_EQ(session_log.messages.back(), kMessageRestart);
  EXPECT_EQ(race_event_state().started, 0);
  EXPECT_EQ(car_gear_shifting, 0);
  for (int i = 0; i < car_count; ++i) {
    EXPECT_EQ(cars[i].retired, 0) << "car " << i;
    EXPECT_EQ(cars[i].control_source, kControlNone) << "car " << i;
    for (float d : cars[i].part_damage) EXPECT_EQ(d, 0.0f) << "car " << i;
    EXPECT_EQ(quick_race_results.entries[i].result.race_time, kNoLapTime) << "car " << i;
  }
  EXPECT_EQ(damage_enabled(), 0);
  const int greens = count_of(session_log.announcements, "green flag");
  ASSERT_FALSE(w.run(1.0f));
  EXPECT_LT(race_event_state().game_time, 1.5f);
  ASSERT_FALSE(w.run(w.rolling_start_seconds()));
  EXPECT_EQ(race_event_state().started, 1);
  EXPECT_EQ(count_of(session_log.announcements, "green flag"), greens + 1);
  EXPECT_EQ(cars[player].control_source, kControlPlayer);
}

// --- Replay ------------------------------------------------------------------

struct ReplayLog {
  int recording_started = 0, recording_stopped = 0;
  int playback_begun = 0, playback_frames = 0, playback_ended = 0;
  int state = 1;  // recording
};
ReplayLog replay_log;

// "replay" shows the recording: the race stands while the playback's frames
// run; resume returns to the moment it began, on the same game time.
TEST_F(RaceFrame, ReplayShowsTheRecordingAndResumeReturnsToTheRace) {
  replay_log = ReplayLog{};
  store_push_section(main_store, "replay options");
  store_set_int(main_store, "record replays", 1);
  store_set_int(main_store, "record entire race", 1);
  store_pop_section(main_store);
  RaceReplayHooks replay{};
  replay.start_recording = [] { ++replay_log.recording_started, replay_log.state = 1; };
  replay.stop_recording = [] { ++replay_log.recording_stopped; };
  replay.playback_begin = [](PhysicsFrame*) { ++replay_log.playback_begun, replay_log.state = 2; };
  replay.playback_frame = [](PhysicsFrame*) { ++replay_log.playback_frames; };
  replay.playback_end = [] { ++replay_log.playback_ended; };
  replay.get_state = [] { return replay_log.state; };
  race_event_set_replay_hooks(&replay);
  start_quick_race();
  EXPECT_EQ(std::vector<std::string>(session_log.menu_lines),
            (std::vector<std::string>{"resume", "restart", "replay", "exit"}));
  EXPECT_EQ(replay_log.recording_started, 1);

  const float time = race_event_state().game_time;
  const int computed = race_event_state().last_computed;
  const Vector3 at = cars[player].position;
  race_event_menu_replay();
  EXPECT_EQ(replay_log.recording_stopped, 1);
  EXPECT_EQ(replay_log.playback_begun, 1);
  for (int i = 0; i < 120; ++i) w.frame();
  EXPECT_GT(replay_log.playback_frames, 100);
  EXPECT_EQ(cars[player].position.x, at.x);

  race_event_menu_resume();
  EXPECT_EQ(replay_log.playback_ended, 1);
  EXPECT_EQ(replay_log.recording_started, 2);
  EXPECT_EQ(race_event_state().last_computed, computed);
  w.frame();
  // Two seconds of playback are not race time.
  EXPECT_NEAR(race_event_state().game_time, time + 1.0f / 60.0f, 0.02f);
  race_event_menu_exit();
  w.frame();
  EXPECT_FALSE(w.running());
}

// --- Pause and resume ----------------------------------------------------------

struct PauseLog {
  int pushed = 0, popped = 0, suspended = 0, resumed = 0;
};
PauseLog pause_log;

// Half a minute in the background: the voices are held and the driver
// suspended, and the race picks up where it was, not half a minute on.
TEST_F(RaceFrame, TimeInTheBackgroundIsNotRaceTime) {
  pause_log = PauseLog{};
  RaceInputSoundHooks input = race_event_input_sound_hooks();
  input.push_voices = [] { ++pause_log.pushed; };
  input.pop_voices = [] { ++pause_log.popped; };
  race_event_set_input_sound_hooks(&input);
  RaceProgramHooks program = race_event_program_hooks();
  program.driver_suspend = [] { ++pause_log.suspended; };
  program.driver_resume = [] { ++pause_log.resumed; };
  race_event_set_program_hooks(&program);
  start_quick_race();
  const int suspended = pause_log.suspended, resumed = pause_log.resumed;
  const float time = race_event_state().game_time;
  const int computed = race_event_state().last_computed;
  race_event_deactivate();
  w.time->advance_seconds(30.0);
  race_event_activate();
  EXPECT_EQ(pause_log.pushed, 1);
  EXPECT_EQ(pause_log.popped, 1);
  EXPECT_EQ(pause_log.suspended, suspended + 1);
  EXPECT_EQ(pause_log.resumed, resumed + 1);
  w.frame();
  EXPECT_NEAR(race_event_state().game_time, time + 1.0f / 60.0f, 0.02f);
  EXPECT_LE(race_event_state().last_computed, computed + 2);
}

}  // namespace
