// The stages of a series event on the demo data: practice groups and heats
// filled exactly at every opponent level, mains from the heats and the
// promotions out of the lower mains, points and the pending points of a
// promoted player, and whole seasons simulated without the player whose
// points add up.
#include "career/series_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "GameStructure/sif.h"
#include "career/results.h"
#include "career/series.h"
#include "tests/career/career_world.h"
#include "tests/support/case_names.h"

namespace {

struct Sizes {
  const char* name;
  int level;
  int groups, group_size, heats, heat_cars, per_heat, promoted, first_slot;
};
void PrintTo(const Sizes& c, std::ostream* os) { *os << c.name; }

class StageSizes : public CareerWorld, public ::testing::WithParamInterface<Sizes> {};

TEST_P(StageSizes, GroupsAndHeatsAreFilledExactlyAndTheFastestStartsLast) {
  const Sizes& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    build_season(seed, c.level);
    Series& s = *series_current();
    series_assign_practice_groups();
    EXPECT_EQ(s.session_count, c.groups);
    EXPECT_EQ(s.practice_group_size, c.group_size);
    std::map<int, std::set<int>> slots;
    for (const SeriesDriver& d : s.drivers) slots[d.session_group].insert(d.slot);
    slots[s.player.session_group].insert(s.player.slot);
    ASSERT_EQ(int(slots.size()), c.groups);
    for (const auto& [group, used] : slots) {
      EXPECT_TRUE(group >= 0 && group < c.groups) << group;
      EXPECT_EQ(int(used.size()), c.group_size) << "group " << group;
    }
    series_list_practice_group();
    ASSERT_EQ(int(s.session_list.size()), c.group_size);
    for (int i = 0; i < c.group_size; ++i) EXPECT_EQ(s.session_list[size_t(i)]->slot, i);

    // Qualifying with the player (who skipped it: no time).
    qualify_record.extra = 1;
    series_assign_qualifying_order(1);
    ASSERT_EQ(int(s.session_list.size()), s.driver_count + 1);
    results_generate_qualifying();
    ASSERT_EQ(qualifying_results.count, s.driver_count + 1);
    EXPECT_EQ(qualifying_results.player_place, s.driver_count);  // no time sorts last
    for (int i = 1; i < qualifying_results.count; ++i)
      EXPECT_LE(qualifying_results.entries[i - 1].time, qualifying_results.entries[i].time);
    series_assign_heats();
    EXPECT_EQ(s.session_count, c.heats);
    for (int h = 0; h < c.heats; ++h) {
      career.current_heat = h;
      series_list_heat();
      ASSERT_EQ(int(s.session_list.size()), c.heat_cars) << "heat " << h;
      EXPECT_EQ(s.session_list.back(), qualifying_results.entries[h].driver);
    }
  }
}

TEST_P(StageSizes, WithoutThePlayerOnlyTheLastHeatIsOneCarShort) {
  const Sizes& c = GetParam();
  build_season(9, c.level);
  Series& s = *series_current();
  series_assign_qualifying_order(0);
  results_generate_qualifying();
  series_assign_heats();
  for (int h = 0; h < c.heats; ++h) {
    career.current_heat = h;
    series_list_heat();
    EXPECT_EQ(int(s.session_list.size()), c.heat_cars - (h == c.heats - 1 ? 1 : 0)) << h;
  }
}

TEST_P(StageSizes, HeatsFillTheMainsAndLowerMainsPromoteToTheBackOfTheNext) {
  const Sizes& c = GetParam();
  build_season(21, c.level);
  Series& s = *series_current();
  series_assign_qualifying_order(0);
  results_generate_qualifying();
  series_assign_heats();
  std::vector<const SeriesDriver*> heat_winners;
  for (int h = 0; h < c.heats; ++h) {
    series_simulate_heat(h);
    for (int p = 0; p < c.per_heat; ++p)
      heat_winners.push_back(heat_results.entries[heat_results.order[p]].driver);
  }
  series_set_main_grids();
  EXPECT_EQ(s.session_count, 4);
  for (int m = 3; m >= 0; --m) {
    career.current_main = m;
    series_list_main();
    // The last heat is one car short: at level 2 its fifteenth car is
    // the last it sends, one short of the D main's four.
    int from_heats = 0;
    for (int h = 0; h < c.heats; ++h) {
      const int cars = c.heat_cars - (h == c.heats - 1 ? 1 : 0);
      from_heats += std::clamp(cars - m * c.per_heat, 0, c.per_heat);
    }
    ASSERT_EQ(int(s.session_list.size()), from_heats + (m < 3 ? c.promoted : 0)) << m;
    // Grids in qualifying order, the promoted from the slot after.
    for (int i = 0; i < int(s.session_list.size()); ++i)
      EXPECT_EQ(s.session_list[size_t(i)]->slot,
                i < from_heats ? i : c.first_slot + i - from_heats);
    if (m == 0) {
      for (int i = 0; i < from_heats; ++i)
        EXPECT_NE(std::find(heat_winners.begin(), heat_winners.end(), s.session_list[size_t(i)]),
                  heat_winners.end());
    }
    series_simulate_main(m);
    for (int p = 0; m > 0 && p < c.promoted; ++p) {
      const SeriesDriver* d = main_results.entries[main_results.order[p]].driver;
      EXPECT_EQ(d->main, m - 1);
      EXPECT_EQ(d->session_group, m - 1);
      EXPECT_EQ(d->slot, c.first_slot + p);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StageSizes,
                         ::testing::Values(Sizes{"Level0", 0, 7, 8, 7, 8, 1, 1, 7},
                                           Sizes{"Level1", 1, 10, 6, 5, 12, 2, 2, 10},
                                           Sizes{"Level2", 2, 6, 8, 3, 16, 4, 4, 12}),
                         case_name);

class Mains : public CareerWorld {
 protected:
  // A sorted main of `n` computer drivers (the player at `player_place`,
  // -1 none) in main `main`; entries with a time of 0 have no time.
  void main_of(int main, int n, int player_place, std::vector<int32_t> times = {}) {
    Series& s = *series_current();
    career.current_main = main;
    main_results = SessionResultTable{};
    main_results.count = n;
    int next = 0;
    for (int p = 0; p < n; ++p) {
      SeriesDriver* d = p == player_place ? &s.player : &s.drivers[size_t(next++)];
      d->main = main;
      d->points = 0;
      SessionResult& e = main_results.entries[p];
      e.driver = d;
      e.laps = 5;
      e.race_time =
          p < int(times.size()) ? (times[size_t(p)] ? times[size_t(p)] : kNoLapTime) : 10000 + p;
      e.best_lap = 2000;
      main_results.order[p] = p;
    }
  }
};

TEST_F(Mains, APromotedPlayerKeepsTheMinimumAsPendingPointsAndAStayingOneGetsIt) {
  build_season(4, 0);
  career.player_scores = 1;
  Series& s = *series_current();
  s.player.points = 0;
  main_of(2, 8, 0);
  series_compute_main_promotion();
  series_award_main_points();
  EXPECT_EQ(s.player.main, 1);
  EXPECT_EQ(s.player.slot, 7);
  EXPECT_EQ(s.player.points, 0);
  EXPECT_EQ(s.pending_points, 10);
  for (int d = 0; d < 7; ++d) EXPECT_EQ(s.drivers[size_t(d)].points, 10) << d;

  main_of(2, 8, 1);
  series_compute_main_promotion();
  series_award_main_points();
  EXPECT_EQ(s.player.main, 2);
  EXPECT_EQ(s.player.points, 10);
  EXPECT_EQ(s.pending_points, 0);
  EXPECT_EQ(s.drivers[0].main, 1);
  EXPECT_EQ(s.drivers[0].points, 0);
}

TEST_F(Mains, AFirstPlaceWithoutATimeIsNotPromotedAndTheNextTakesTheFirstSlot) {
  build_season(4, 1);
  Series& s = *series_current();
  main_of(3, 12, -1, {0, 9000, 9100, 9200});
  series_compute_main_promotion();
  EXPECT_EQ(s.drivers[0].main, 3);
  EXPECT_EQ(s.drivers[1].main, 2);
  EXPECT_EQ(s.drivers[1].slot, 10);
  EXPECT_EQ(s.drivers[2].main, 3);  // third place is not considered
  // The A main promotes nobody and pays by place.
  main_of(0, 12, -1);
  series_compute_main_promotion();
  series_award_main_points();
  EXPECT_EQ(s.drivers[0].main, 0);
  EXPECT_EQ(s.drivers[0].points, 100);
  EXPECT_EQ(s.drivers[1].points, 95);
  EXPECT_EQ(s.drivers[11].points, 45);
}

TEST_F(Mains, HeatPointsFallByPlaceToTheMinimumAndOnlyForPointsEvents) {
  build_season(4, 2);
  Series& s = *series_current();
  career.player_scores = 0;
  heat_results = SessionResultTable{};
  heat_results.count = 16;
  for (int p = 0; p < 16; ++p) {
    SeriesDriver* d = p == 0 ? &s.player : &s.drivers[size_t(p)];
    d->points = 0;
    heat_results.entries[p].driver = d;
    heat_results.order[p] = p;
  }
  series_award_heat_points();
  EXPECT_EQ(s.player.points, 0);  // the player does not score now
  EXPECT_EQ(s.drivers[1].points, 18);
  EXPECT_EQ(s.drivers[9].points, 2);
  EXPECT_EQ(s.drivers[15].points, 2);
  // The stock cup's last event is an exhibition.
  career.current_event = 3;
  series_award_heat_points();
  EXPECT_EQ(s.drivers[1].points, 18);
}

// Points a whole event gives at level 0 without the player: heats of 8 (the
// last of 7) paying 20 down by 2 to 2; the D, C and B mains paying 10 to
// every driver but the promoted one; the A main of 8 paying 100 down by 5.
constexpr int kHeatPoints =
    6 * (20 + 18 + 16 + 14 + 12 + 10 + 8 + 6) + (20 + 18 + 16 + 14 + 12 + 10 + 8);
constexpr int kMainPoints = 6 * 10 + 7 * 10 + 7 * 10 + (100 + 95 + 90 + 85 + 80 + 75 + 70 + 65);

TEST_F(Mains, ASimulatedSeasonLeavesThePlayerAloneAndItsPointsAddUp) {
  for (uint32_t seed : {1u, 8u}) {
    build_season(seed, 0);
    career.day = 365;
    series_simulate_other_events();
    EXPECT_EQ(career.current_series, 0);
    EXPECT_EQ(career.current_event, 0);
    for (int i = 0; i < series_count(); ++i) {
      const Series& s = *series_get_record(i);
      EXPECT_EQ(s.next_event, s.num_events);
      EXPECT_EQ(s.player.points, 0);
      int points_events = 0;
      for (const SeriesEvent& e : s.events) points_events += e.award_points ? 1 : 0;
      int total = 0;
      for (const SeriesDriver& d : s.drivers) total += d.points;
      EXPECT_EQ(total, points_events * (kHeatPoints + kMainPoints)) << series_name(i);
    }
    series_sort_standings();
    const Series& s = *series_get_record(0);
    for (size_t p = 1; p < s.standings.size(); ++p)
      EXPECT_GE(s.standings[p - 1]->points, s.standings[p]->points);
  }
}

TEST_F(Mains, OnlyEventsWhoseDayHasComeAreSimulated) {
  build_season(2, 0);
  const Series& s = *series_get_record(1);
  career.day = s.events[1].day;
  EXPECT_EQ(series_count_events_until(career.day) >= 2, true);
  series_simulate_other_events();
  EXPECT_EQ(s.next_event, 2);
  EXPECT_EQ(series_next_event_after(1, career.day), 2);
  EXPECT_EQ(series_count_events_until(career.day), 0);
}

}  // namespace
