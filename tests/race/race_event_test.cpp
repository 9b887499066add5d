// Whole race sessions on the demo oval, headless: a demo race of eight
// computer drivers and a quick race with a scripted player, from the start
// through the green flag, laps and the checkered flag to the results and
// the on-finish call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "race/car.h"
#include "race/car_params.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

// The tracked position of each car in the frame it finished.
struct FinishWatch {
  int position_at_finish[kCarSlots];
  FinishWatch() { std::fill(position_at_finish, position_at_finish + kCarSlots, -1); }
  void operator()() {
    for (int i = 0; i < car_count; ++i)
      if (position_at_finish[i] < 0 && LT_GetCarFinishPlace(i) >= 0)
        position_at_finish[i] = LT_GetCarPosition(i);
  }
};
FinishWatch finish_watch;

class RaceEventSession : public ::testing::Test {
 protected:
  RaceEventSession() {
    finish_watch = FinishWatch{};
    w.after_frame = [] { finish_watch(); };
  }
  SessionWorld w;
};

// The cars that finished hold places 0..k-1, one each, in the order of
// their finish times, each the tracked position it held as it finished.
void expect_finish_consistent(int count) {
  std::vector<int> by_place(size_t(count), -1);
  int finished = 0;
  for (int i = 0; i < count; ++i) {
    const int place = LT_GetCarFinishPlace(i);
    if (place < 0) continue;
    ++finished;
    ASSERT_LT(place, count) << "car " << i;
    EXPECT_EQ(by_place[size_t(place)], -1) << "two cars in place " << place;
    by_place[size_t(place)] = i;
    EXPECT_EQ(finish_watch.position_at_finish[i], place) << "car " << i;
  }
  ASSERT_GE(finished, 1);
  for (int p = 0; p < finished; ++p) ASSERT_GE(by_place[size_t(p)], 0) << "no car in place " << p;
  for (int p = 1; p < finished; ++p)
    EXPECT_GE(LT_GetCarFinishTime(by_place[size_t(p)]),
              LT_GetCarFinishTime(by_place[size_t(p - 1)]));
}

TEST_F(RaceEventSession, DemoRaceOfEightComputerCarsRunsToTheFinish) {
  w.set_int("num demo opponents", 7);
  w.set_int("num demo laps", 2);
  w.start(kEventDemoRace);
  ASSERT_TRUE(w.running());
  EXPECT_EQ(car_count, 8);
  EXPECT_EQ(race_event_laps(), 2);
  EXPECT_EQ(car_gear_shifting, 0);
  // The spread of speeds, slowest on the front row.
  EXPECT_FLOAT_EQ(race_event_ability(0), 0.5f * 0.875f);
  EXPECT_FLOAT_EQ(race_event_ability(7), 0.75f);
  // Every race records its replay unless the options say otherwise.
  EXPECT_EQ(std::vector<std::string>(session_log.menu_lines),
            (std::vector<std::string>{"resume", "replay", "exit"}));

  // The rolling start, then the green flag: the player's slot drives itself
  // (a demo with nobody at the controls).
  ASSERT_FALSE(w.run(w.rolling_start_seconds() + 0.5f));
  ASSERT_TRUE(race_event_state().started);
  EXPECT_EQ(car_gear_shifting, 1);
  EXPECT_EQ(session_log.messages.front(), kMessageStart);
  EXPECT_NE(
      std::find(session_log.announcements.begin(), session_log.announcements.end(), "green flag"),
      session_log.announcements.end());
  for (int i = 1; i < car_count; ++i)
    EXPECT_EQ(cars[i].control_source, kControlComputer) << "car " << i;
  EXPECT_EQ(cars[0].control_source, kControlPlayer);
  car_set_control_source(0, kControlComputer, kMotionSimulated);

  ASSERT_TRUE(w.run(400.0f)) << "race time " << LT_GetRaceTime() << ", leader laps "
                             << LT_GetCarLaps(LT_GetCarInPosition(0));
  EXPECT_EQ(session_log.finished, 1);
  // The player's finish ends the session ten seconds later; the white flag
  // and the finish message came first, and the leader finished first.
  EXPECT_GE(LT_GetCarFinishPlace(0), 0);
  EXPECT_NE(std::find(session_log.messages.begin(), session_log.messages.end(), kMessageWhiteFlag),
            session_log.messages.end());
  EXPECT_EQ(session_log.messages.back(), kMessageFinish);
  expect_finish_consistent(car_count);
  EXPECT_TRUE(session_log.callback_stack.empty());
  EXPECT_EQ(car_gear_shifting, 1);
}

}  // namespace

namespace {

TEST_F(RaceEventSession, QuickRaceWithAScriptedPlayerClassifiesEveryCar) {
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 5);
  w.set_int("quick race laps", 2);
  w.start(kEventQuickRace);
  ASSERT_TRUE(w.running());
  ASSERT_EQ(car_count, 6);
  const int player = race_event_player_car();
  ASSERT_GE(player, 1);
  EXPECT_EQ(std::vector<std::string>(session_log.menu_lines),
            (std::vector<std::string>{"resume", "restart", "replay", "exit"}));
  EXPECT_FLOAT_EQ(race_length_factor, 2.0f / 60.0f);
  w.controls = [player](ControlSample* out) { *out = session_scripted_controls(player); };

  ASSERT_FALSE(w.run(w.rolling_start_seconds() + 0.5f));
  EXPECT_EQ(cars[player].control_source, kControlPlayer);
  ASSERT_TRUE(w.run(600.0f)) << "race time " << LT_GetRaceTime() << ", player laps "
                             << LT_GetCarLaps(player);
  EXPECT_EQ(session_log.finished, 1);
  EXPECT_TRUE(session_log.callback_stack.empty());
  expect_finish_consistent(car_count);

  // Every car is classified: finished cars with their finish times, the
  // rest completed at their pace; the places follow laps, then race time.
  const QuickRaceResultTable& q = quick_race_results;
  ASSERT_EQ(q.count, car_count);
  for (int i = 0; i < car_count; ++i) {
    const SessionResult& r = q.entries[i].result;
    EXPECT_EQ(r.laps, 2) << "car " << i;
    EXPECT_EQ(r.running, 0) << "car " << i;
    EXPECT_NE(r.race_time, kNoLapTime) << "car " << i;
    EXPECT_NE(r.best_lap, kNoLapTime) << "car " << i;
    EXPECT_LE(r.best_lap, r.race_time) << "car " << i;
    if (LT_GetCarFinishPlace(i) >= 0) {
      EXPECT_EQ(r.race_time, int32_t(LT_GetCarFinishTime(i) * 100.0f)) << "car " << i;
      EXPECT_EQ(q.order[LT_GetCarFinishPlace(i)], i) << "car " << i;
    }
  }
  for (int p = 1; p < car_count; ++p)
    EXPECT_LE(q.entries[q.order[p - 1]].result.race_time, q.entries[q.order[p]].result.race_time)
        << "place " << p;
  EXPECT_EQ(q.order[q.player_place], player);
  // The player's lap list holds both laps.
  EXPECT_EQ(quick_race_lap_list.count, 2);
  EXPECT_NE(quick_race_lap_list.times[0], kNoLapTime);
  EXPECT_NE(quick_race_lap_list.times[1], kNoLapTime);
  EXPECT_EQ(quick_race_lap_list.fastest,
            quick_race_lap_list.times[0] <= quick_race_lap_list.times[1] ? 0 : 1);
}

}  // namespace

namespace {

// Races the player wins on its last lap: the other cars lose their drivers
// then and are still on their lap when the session ends ten seconds after
// the player's finish. Each is classified with the end of that lap, which
// then counts for its best lap, so every row of the results holds a time;
// a car on the last lap ends after the player. A slow car of the demo's
// field may be a lap down in the longer race: it is placed after the cars
// of more laps.
struct LengthCase {
  const char* name;
  int laps;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class RaceEventLength : public RaceEventSession,
                        public ::testing::WithParamInterface<LengthCase> {};

TEST_P(RaceEventLength, CarsStillOnTheirLastLapAtTheEndAreClassifiedWithTimes) {
  const int laps = GetParam().laps;
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 5);
  w.set_int("quick race laps", laps);
  w.start(kEventQuickRace);
  ASSERT_TRUE(w.running());
  const int player = race_event_player_car();
  w.controls = [player](ControlSample* out) { *out = session_scripted_controls(player); };
  int stopped = 0;
  int finish_places[kCarSlots], on_lap[kCarSlots];
  std::fill(finish_places, finish_places + kCarSlots, -1);
  w.after_frame = [&] {
    finish_watch();
    for (int i = 0; i < car_count; ++i) {
      finish_places[i] = LT_GetCarFinishPlace(i);
      on_lap[i] = LT_GetCarLaps(i);  // the lap a car is on, from 1
    }
    if (stopped || LT_GetCarLaps(player) < laps ||
        LT_GetCarRaceProgress(player) < float(laps) - 0.5f)
      return;
    // Half way round the last lap the others lose their drivers.
    for (int i = 0; i < car_count; ++i)
      if (i != player && LT_GetCarFinishPlace(i) < 0)
        car_set_control_source(i, kControlNone, kMotionSimulated), ++stopped;
  };
  ASSERT_TRUE(w.run(120.0f * float(laps))) << "player laps " << LT_GetCarLaps(player);
  ASSERT_GT(stopped, 0);

  const QuickRaceResultTable& q = quick_race_results;
  ASSERT_EQ(q.count, car_count);
  const SessionResult& mine = q.entries[player].result;
  ASSERT_GE(finish_places[player], 0);
  EXPECT_EQ(mine.laps, laps);
  int classified = 0;
  for (int i = 0; i < car_count; ++i) {
    if (finish_places[i] >= 0) continue;
    SCOPED_TRACE("car " + std::to_string(i));
    const SessionResult& r = q.entries[i].result;
    ++classified;
    ASSERT_LE(on_lap[i], laps);
    EXPECT_EQ(r.laps, on_lap[i]);
    EXPECT_EQ(r.running, 0);
    ASSERT_NE(r.best_lap, kNoLapTime);
    ASSERT_NE(r.race_time, kNoLapTime);
    EXPECT_LE(r.best_lap, r.race_time);
    if (laps == 1) {
      EXPECT_EQ(r.best_lap, r.race_time);
    }
    // On the last lap still ten seconds after the player's finish.
    if (on_lap[i] == laps) {
      EXPECT_GT(r.race_time, mine.race_time + 1000);
    }
  }
  EXPECT_EQ(classified, stopped);
  // The cars that finished come first, then the completed ones: by laps,
  // then by time.
  for (int p = 1; p < car_count; ++p) {
    const SessionResult& a = q.entries[q.order[p - 1]].result;
    const SessionResult& b = q.entries[q.order[p]].result;
    EXPECT_GE(a.laps, b.laps) << "place " << p;
    if (a.laps == b.laps) {
      EXPECT_LE(a.race_time, b.race_time) << "place " << p;
    }
  }
}

const LengthCase kLengthCases[] = {{"one_lap", 1}, {"three_laps", 3}};
INSTANTIATE_TEST_SUITE_P(Laps, RaceEventLength, ::testing::ValuesIn(kLengthCases), case_name);

}  // namespace
