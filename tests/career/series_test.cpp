// The career's series on the demo data and on small stores of our own:
// schedules and their invariants over many event counts and seeds, the
// drivers each opponent level keeps and their numbers, the laps of a
// session by race length, and the standings order.
#include "career/series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "GameStructure/sif.h"
#include "career/calendar.h"
#include "store/store.h"
#include "tests/career/career_world.h"
#include "tests/support/case_names.h"

namespace {

// A series store of our own: `events` events on the oval with the given
// keys, `drivers` drivers in the demo red stocker (`numbered` of them with
// the number 5).
Store* own_series(int events, const std::string& event_keys = "", int drivers = 59,
                  int numbered = 0) {
  Store* s = store_create();
  store_set_string(s, "class", "Pro Stock");
  // The count is stored apart from the event sections, so own_series(0) gives a store that says 0
  // and has no event section, which the check for an invalid count needs.
  store_set_int(s, "num events", events);
  for (int e = 0; e < events; ++e) {
    store_push_section(s, ("event " + std::to_string(e)).c_str());
    store_set_string(s, "track", "oval");
    if (!event_keys.empty()) {
      // "key=value;key=value"
      size_t at = 0;
      // Takes one pair per pass. For "heat laps=1;A main laps=12" the semicolon is found at 11,
      // the equals sign at 9, and the next pass starts at 12. The last pair has no semicolon, so
      // end becomes the length and at goes one past it, which ends the loop.
      while (at < event_keys.size()) {
        size_t end = event_keys.find(';', at);
        if (end == std::string::npos) end = event_keys.size();
        const std::string kv = event_keys.substr(at, end - at);
        const size_t eq = kv.find('=');
        // A pair needs an equals sign with a whole number after it, since std::stoi throws when it
        // has no digits to read. The same pairs go into each event's section.
        store_set_int(s, kv.substr(0, eq).c_str(), std::stoi(kv.substr(eq + 1)));
        at = end + 1;
      }
    }
    store_pop_section(s);
  }
  for (int l = 0; l < drivers; ++l) {
    store_push_section(s, ("driver " + std::to_string(l)).c_str());
    store_set_string(s, "name", ("Driver " + std::to_string(l)).c_str());
    // The escaped backslash makes this a skin name, a real backslash and the digit 0, which is how
    // the shop names a car; it is not a terminating zero byte.
    store_set_string(s, "car", "demo_red\\0");
    // The first drivers share one number on purpose; the rest have no number key and must get
    // theirs by drawing.
    if (l < numbered) store_set_int(s, "number", 5);
    store_pop_section(s);
  }
  return s;
}

class Series_ : public CareerWorld {
 protected:
  // Only our own series in the list.
  void use_own(Store* store) {
    // Emptying the list first puts our store at index 0, which the tests below pass to
    // series_get_record. The name "own" is the one the fatal messages quote.
    series_init();
    series_add("own", store);
  }
};

// --- Schedules -----------------------------------------------------------------

TEST_F(Series_, SchedulesKeepSaturdaysOrderAndTheSeasonsBoundsForManyCountsAndSeeds) {
  // Nine counts, 25 seeds and two years make 450 schedules. The years are a common one and a leap
  // one.
  for (int n : {1, 2, 3, 4, 6, 9, 13, 20, 30}) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      use_own(own_series(n));
      for (int year : {2002, 2004}) {
        career.year = year;
        series_seed_random(seed);
        // The second year is scheduled on the same series as the first, so the event list has to
        // be replaced and not added to: with n = 3 the size must be 3 again and next_event back at
        // 0.
        series_build_schedules();
        const Series& s = *series_get_record(0);
        ASSERT_EQ(s.num_events, n);
        ASSERT_EQ(int(s.events.size()), n);
        EXPECT_EQ(s.next_event, 0);
        // The last event's day follows from the year alone, whatever the count or seed; the
        // earlier ones are held only to the bounds, the weekday and the order.
        EXPECT_EQ(s.events.back().day, calendar_back_to_weekday(year, 290, kSaturday));
        for (int k = 0; k < n; ++k) {
          const int day = s.events[size_t(k)].day;
          EXPECT_EQ(calendar_weekday(year, day), kSaturday) << n << " " << seed << " " << k;
          EXPECT_GE(day, 0) << n << " " << seed << " " << k;
          EXPECT_LE(day, 290) << n << " " << seed << " " << k;
          if (k > 0) {
            // Not a strict comparison: two events may share a Saturday.
            EXPECT_LE(s.events[size_t(k - 1)].day, day) << n << " " << seed << " " << k;
          }
          EXPECT_STREQ(s.events[size_t(k)].track, "oval");
        }
      }
    }
  }
}

TEST_F(Series_, ASeriesThatCannotFitItsEventsIntoTheYearStops) {
  // Days 0 to 290 hold at most 42 Saturdays, so 45 events cannot have one each, while the 30 of
  // the test above still fit.
  use_own(own_series(45));
  series_seed_random(3);
  EXPECT_FATAL(series_build_schedules(), "too many events in series 'own' to fit into a year!");
  use_own(own_series(0));
  EXPECT_FATAL(series_build_schedules(),
               "number of events in series 'own' is invalid or missing (0)");
}

TEST_F(Series_, TheSameSeedGivesTheSameSeason) {
  build_season(77);
  std::vector<int> days;
  // The days are copied out as plain numbers, so they stay comparable after the season is built a
  // second time.
  for (const SeriesEvent& e : series_get_record(0)->events) days.push_back(e.day);
  build_season(77);
  for (size_t k = 0; k < days.size(); ++k) EXPECT_EQ(series_get_record(0)->events[k].day, days[k]);
}

// --- Drivers -------------------------------------------------------------------

struct LevelCase {
  const char* name;
  int level;
  int drivers;
  // Store indices, from 0, of the drivers this level drops. Their number and `drivers` add up to
  // the store's 59: 55 + 4 at level 0, 47 + 12 at level 2.
  std::vector<int> left_out;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class SeriesLevels : public CareerWorld, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SeriesLevels, KeepTheStoreDriversInOrderWithoutTheLeftOutOnes) {
  const LevelCase& c = GetParam();
  build_season(11, c.level, 1);
  EXPECT_EQ(career.opponent_level, c.level);
  for (int i = 0; i < series_count(); ++i) {
    const Series& s = *series_get_record(i);
    ASSERT_EQ(s.driver_count, c.drivers);
    ASSERT_EQ(int(s.drivers.size()), c.drivers);
    // The names of the kept store drivers, in store order.
    Store* store = series_store(i);
    // The expected list is rebuilt from the series' own store. The strings are copies, so they do
    // not depend on the section that is popped right after each read.
    std::vector<std::string> expected;
    for (int l = 0; l < 59; ++l) {
      if (std::find(c.left_out.begin(), c.left_out.end(), l) != c.left_out.end()) continue;
      store_push_section(store, ("driver " + std::to_string(l)).c_str());
      expected.push_back(store_get_string(store, "name", ""));
      store_pop_section(store);
    }
    // Comparing position by position also catches a wrong order: at level 0 driver 11 is dropped,
    // so s.drivers[11] has to be store driver 12.
    for (int d = 0; d < c.drivers; ++d) EXPECT_EQ(s.drivers[size_t(d)].name, expected[size_t(d)]);
    EXPECT_EQ(s.player.name, "Player");
    EXPECT_EQ(s.player.car_number, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeriesLevels,
    ::testing::Values(LevelCase{"Level0", 0, 55, {11, 23, 35, 47}}, LevelCase{"Level1", 1, 59, {}},
                      LevelCase{"Level2", 2, 47, {4, 9, 13, 18, 22, 27, 31, 36, 40, 45, 49, 54}}),
    case_name);

TEST_F(Series_, StoreNumbersAreKeptSharedOrNotAndDrawnNumbersNeverRepeatOne) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    use_own(own_series(1, "", 59, 2));
    set_option("career opponents", 1);
    set_option("career difficulty", 1);
    series_seed_random(seed);
    series_setup_drivers();
    const Series& s = *series_get_record(0);
    ASSERT_EQ(s.driver_count, 59);
    EXPECT_EQ(s.drivers[0].car_number, 5);
    EXPECT_EQ(s.drivers[1].car_number, 5);
    std::set<int> drawn;
    // The two fixed drivers are skipped, leaving 57 to draw from 0 to 99 without the 5 and the
    // player's number, so there are enough numbers for all to differ.
    for (int d = 2; d < 59; ++d) {
      const int n = s.drivers[size_t(d)].car_number;
      EXPECT_TRUE(n >= 0 && n <= 99) << n;
      EXPECT_NE(n, 5);
      EXPECT_NE(n, career.car_number);
      EXPECT_TRUE(drawn.insert(n).second) << "number " << n << " drawn twice";
    }
    // Abilities from the store's best (default 0) to worst (default 1),
    // at difficulty factor 0.86.
    EXPECT_FLOAT_EQ(s.drivers[0].ability, 0.0f);
    // The worst driver's 1 comes out as 0.86 * 0.86, about 0.74, while the best one's 0 is not
    // changed by any factor.
    EXPECT_NEAR(s.drivers[58].ability, 0.86f * 0.86f, 1e-5f);
  }
}

TEST_F(Series_, ADriverWithoutACarOfTheShopStops) {
  Store* s = own_series(1);
  // Opens the section own_series has already filled and overwrites just its car, so driver 3 is
  // the one driver at fault and the message must name him.
  store_push_section(s, "driver 3");
  store_set_string(s, "car", "no_such_skin\\0");
  store_pop_section(s);
  use_own(s);
  EXPECT_FATAL(series_setup_drivers(),
               "series 'own' has driver 3 with a non-existent shop car 'no_such_skin\\0'");
}

// --- Laps ----------------------------------------------------------------------

TEST_F(Series_, LapsAreShortenedByTheRaceLengthAndNeverBelowOne) {
  // The practice key is spelled "practise" in the store. The A main has a usable count, the B main
  // one that is too large, and the C main has no key at all.
  use_own(own_series(2, "practise laps=10;heat laps=1;A main laps=12;B main laps=101"));
  series_seed_random(1);
  series_build_schedules();
  career.current_series = 0;
  career.current_event = 1;
  // The 12 main laps divide evenly by the multipliers: 4, 6, 9 and 12. The 10 practice laps do
  // not: 10 / 3 = 3.33 is expected as 4 but 10 / 1.33 = 7.5 as 7, so no single rounding direction
  // explains both.
  const int practice[4] = {4, 5, 7, 10};
  const int main_a[4] = {4, 6, 9, 12};
  const float multiplier[4] = {3.0f, 2.0f, 1.3333334f, 1.0f};
  for (int length = 0; length < 4; ++length) {
    career.series_race_length = length;
    career.current_main = 0;
    EXPECT_EQ(series_practice_laps(), practice[length]) << length;
    // One lap divided by 3 would be a third of a lap; the count stays at 1 for each race length.
    EXPECT_EQ(series_heat_laps(), 1) << length;
    EXPECT_EQ(series_main_laps(), main_a[length]) << length;
    EXPECT_FLOAT_EQ(series_race_length_multiplier(), multiplier[length]);
  }
  career.current_main = 1;
  EXPECT_FATAL(series_main_laps(),
               "main laps for the B main of event 1 of series 'own' is too "
               "large (101)");
  // Main 2 is the C main, whose missing key shows up as -1 in the message.
  career.current_main = 2;
  EXPECT_FATAL(series_main_laps(),
               "main laps for the C main of event 1 of series 'own' is missing or negative (-1)");
  // The lengths run from 0 to 3, so 4 is the first one past the end.
  career.series_race_length = 4;
  EXPECT_FATAL(series_race_length_multiplier(),
               "invalid series_race_length in series_race_length_multiplier()");
}

// --- Standings -----------------------------------------------------------------

TEST_F(Series_, EqualPointsKeepQualifyingOrderWithThePlayerAheadOfHisTies) {
  build_season(5);
  Series& s = *series_get_record(0);
  for (SeriesDriver& d : s.drivers) d.points = 0;
  // Drivers 3, 1 and 2 tie on 40 points; qualifying 1 < 2 < 3 in time.
  s.drivers[1].points = s.drivers[2].points = s.drivers[3].points = 40;
  s.drivers[1].qualifying_time = 3000;
  s.drivers[2].qualifying_time = 3100;
  s.drivers[3].qualifying_time = 2900;
  s.drivers[4].points = 55;
  s.player.points = 40;
  // The slowest time of the tied four, so second place can only come from the rule for the player
  // and not from qualifying.
  s.player.qualifying_time = 5000;  // slower, but he wins his ties
  s.events_entered = 1;
  series_sort_standings();
  // driver_count leaves the player out, hence the one more. The entries are compared as pointers
  // into the series itself, not as copies.
  ASSERT_EQ(int(s.standings.size()), s.driver_count + 1);
  EXPECT_EQ(s.standings[0], &s.drivers[4]);
  EXPECT_EQ(s.standings[1], &s.player);
  EXPECT_EQ(s.standings[2], &s.drivers[3]);
  EXPECT_EQ(s.standings[3], &s.drivers[1]);
  EXPECT_EQ(s.standings[4], &s.drivers[2]);
  EXPECT_EQ(s.player_place, 1);
  // Without an event entered the player is not in the standings.
  s.events_entered = 0;
  // He still has his 40 points here, so it is the missing entry that removes him, and his place
  // becomes -1 instead of the old 1.
  series_sort_standings();
  EXPECT_EQ(int(s.standings.size()), s.driver_count);
  EXPECT_EQ(s.player_place, -1);
}

TEST_F(Series_, DemoSeriesHaveClassesNamesAndPurses) {
  ASSERT_EQ(series_count(), 3);
  EXPECT_STREQ(series_name(0), "stock_cup");
  EXPECT_STREQ(series_display_name(1), "Demo Late Model Trophy");
  // The capitals must still find the series at index 1. An unknown name given to series_get stops
  // the program.
  EXPECT_EQ(series_find("LATE_TROPHY"), 1);
  EXPECT_FATAL(series_get("none"), "Unknown series: none");
  EXPECT_GT(series_get_record(0)->purse, 0);
  EXPECT_EQ(series_num_events(0), 4);
  EXPECT_STREQ(series_event_track(2, 1), "oval");
  EXPECT_NE(series_class(0), series_class(1));
}

}  // namespace
