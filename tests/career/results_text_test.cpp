// The fastest practice lap as the practice pages and lap records read it.
#include "career/results_text.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "race/race_results.h"

namespace {

// Fills the global practice lap list with the given times, runs the search for the best lap and
// hands back the index it stored.
int fastest_of(std::initializer_list<int32_t> times) {
  results_clear_lap_list(&practice_lap_list, int(times.size()));
  int i = 0;
  for (int32_t t : times) practice_lap_list.times[i++] = t;
  // The searches below store 0 or more, so a search that stored nothing would show as -7.
  practice_lap_list.fastest = -7;
  results_find_best_practice_lap();
  return practice_lap_list.fastest;
}

TEST(BestPracticeLap, FirstOfTheSmallestTimesAndZeroWithFewerThanTwoLaps) {
  EXPECT_EQ(fastest_of({}), 0);
  EXPECT_EQ(fastest_of({kNoLapTime}), 0);
  EXPECT_EQ(fastest_of({kNoLapTime, kNoLapTime}), 0);
  EXPECT_EQ(fastest_of({2500, 2400, 2600, 2400}), 1);
  EXPECT_EQ(fastest_of({kNoLapTime, 2700, 2650}), 2);
  EXPECT_EQ(fastest_of({2300, 2300}), 0);
  race_results_test_reset();
}

}  // namespace
