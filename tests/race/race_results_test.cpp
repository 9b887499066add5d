// The results of a session's cars: the cars still running when the session
// ended are completed from their pace so far.
#include "race/race_results.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

constexpr int32_t kNone = kNoLapTime;

// One car as the session left it, and what its completion must give.
struct CarAtEnd {
  int running;
  int laps;
  int32_t race_time, best_lap;
  int32_t time_so_far, lap_so_far;
  float lap_position;
  int expect_laps;
  int32_t expect_race_time, expect_best_lap;
};

struct CompleteCase {
  const char* name;
  int race_laps;
  std::vector<CarAtEnd> cars;
};
void PrintTo(const CompleteCase& c, std::ostream* os) { *os << c.name; }

class CompleteTable : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTable, GivesTheRunningCarsTheEndOfTheirRace) {
  const CompleteCase& c = GetParam();
  std::vector<SessionResult> entries;
  for (const CarAtEnd& car : c.cars)
    entries.push_back({car.race_time, car.best_lap, car.laps, car.running, car.time_so_far,
                       car.lap_so_far, car.lap_position, nullptr});
  results_complete_table(entries.data(), int(entries.size()), c.race_laps);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("car " + std::to_string(i));
    EXPECT_EQ(entries[i].laps, c.cars[i].expect_laps);
    EXPECT_EQ(entries[i].race_time, c.cars[i].expect_race_time);
    EXPECT_EQ(entries[i].best_lap, c.cars[i].expect_best_lap);
    EXPECT_EQ(entries[i].running, 0);
  }
}

// Paces are the time so far over the lap position, in hundredths per lap.
const CompleteCase kCompleteCases[] = {
    // One lap: the winner took the flag at 40.00; the other car, 3/4 round
    // at 50.00 (a pace of 66.66 a lap), finishes its lap a quarter of that
    // later, and that lap is its best.
    {"one_lap_race_a_car_on_its_lap_finishes_it",
     1,
     {{0, 1, 4000, 4000, 0, 0, 0.0f, 1, 4000, 4000},
      {1, 0, kNone, kNone, 5000, 5000, 0.75f, 1, 6666, 6666}}},
    // A car a lap down finishes the lap it is on and stays a lap down; its
    // best lap stands against the rest of the running lap.
    {"a_car_a_lap_down_stays_a_lap_down",
     3,
     {{0, 3, 9000, 2900, 0, 0, 0.0f, 3, 9000, 2900},
      {1, 1, kNone, 3200, 9500, 3000, 1.5f, 2, 12666, 3200}}},
    // A car that barely started its lap shows no pace of its own: the
    // slowest pace of the finishers stands in.
    {"a_car_just_past_the_line_takes_the_slowest_finishers_pace",
     1,
     {{0, 1, 4000, 4000, 0, 0, 0.0f, 1, 4000, 4000},
      {0, 1, 4400, 4400, 0, 0, 0.0f, 1, 4400, 4400},
      {1, 0, kNone, kNone, 5000, 5000, 0.0625f, 1, 9125, 9125}}},
    // A retired car and one that never crossed the line are not completed.
    {"retired_and_never_started_cars_keep_what_they_drove",
     2,
     {{0, 2, 8000, 3900, 0, 0, 0.0f, 2, 8000, 3900},
      {0, 1, kNone, 4100, 0, 0, 0.0f, 1, kNone, 4100},
      {1, -1, kNone, kNone, 9000, 9000, 0.0f, 0, 0, kNone}}},
    // Nobody finished (the player, the last entry, left early): the cars
    // go on in the order they would cross the line. The faster reaches two
    // laps first at 120.00; the other then finishes the lap it is on.
    {"nobody_finished_the_field_drives_on_until_the_first_completes_the_race",
     2,
     {{1, 0, kNone, kNone, 3000, 3000, 0.5f, 2, 12000, 6000},
      {1, 0, kNone, kNone, 3000, 3000, 0.25f, 2, 24000, 12000},
      {0, 0, kNone, kNone, 0, 0, 0.0f, 0, kNone, kNone}}},
    // Without a finisher and without a lap of its own the car has no pace
    // and keeps its time so far.
    {"a_car_without_any_pace_keeps_its_time_so_far",
     2,
     {{1, 0, kNone, kNone, 300, 300, 0.05f, 0, 300, kNone},
      {0, 0, kNone, kNone, 0, 0, 0.0f, 0, kNone, kNone}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CompleteTable, ::testing::ValuesIn(kCompleteCases), case_name);

}  // namespace
