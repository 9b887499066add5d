// A career season on the demo data, headless: the demo's series, drivers
// and oval statistics loaded by the career, the program's own career
// wiring to the race session, and every event of the demo stock cup run
// as the event pages run it. The player drives his practice, qualifying,
// heat and mains in real race sessions (event types 0 to 3) with scripted
// controls on a fake clock; every other session and every other series'
// events are simulated. After each event the standings must add up: the
// points of every driver and the player equal what each session's places
// pay, nothing lost and nothing counted twice, and the exhibition event
// pays nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "GameStructure/sif.h"
#include "career/career_hooks.h"
#include "career/results.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/shop.h"
#include "career/water.h"
#include "catalogue/skinlist.h"
#include "race/car.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "race/race_results.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/session_world.h"
#include "tests/support/demo_world.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr int kHeatMax = 20, kHeatStep = 2, kHeatMin = 2;  // the demo series' "awards"
constexpr int kMainMax = 100, kMainStep = 5, kMainMin = 10;
constexpr float kSessionCap = 400.0f;  // game seconds a session may take

int pay(int max, int step, int min, int place) { return std::max(max - place * step, min); }

class CareerSeason : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<SessionWorld>();
    demo_world_write(std::filesystem::current_path().string(), {demo_write_career});
    world_->use_quick_race_shop();
    sif_test_reset();
    results_test_reset();
    shop_init();
    series_init();
    ASSERT_EQ(series_load_career(), 3);
    wiring_career();
    // The outcome texts the demo's language table holds.
    CareerNeighbours texts{};
    texts.load_string = [](int id) -> const char* {
      return id == 459 ? "%d%s in heat %d" : id == 460 ? "%d%s in the %c main" : "";
    };
    career_set_neighbours(texts);
    results_load_texts();
    world_->controls = [](ControlSample* out) {
      *out = session_scripted_controls(race_event_player_car());
    };
  }
  void TearDown() override {
    career_set_neighbours(CareerNeighbours{});
    series_release();
    shop_free();
    sif_test_reset();
    results_test_reset();
    world_.reset();
  }

  // A race session of the player's, to its end.
  void drive(int type) {
    world_->start(type);
    ASSERT_TRUE(world_->running()) << "session " << type;
    ++sessions_driven_[type];
    const bool ended = world_->run(kSessionCap);
    if (!ended) {
      race_event_menu_exit();
      world_->frame();
    }
    ASSERT_FALSE(world_->running()) << "session " << type;
  }

  // What a sorted heat or main pays, as the series' awards say.
  int heat_pay() const {
    int sum = 0;
    for (int p = 0; p < heat_results.count; ++p) sum += pay(kHeatMax, kHeatStep, kHeatMin, p);
    return sum;
  }
  int main_pay(int main) const {
    int sum = 0;
    if (main == 0) {
      for (int p = 0; p < main_results.count; ++p) sum += pay(kMainMax, kMainStep, kMainMin, p);
      return sum;
    }
    // Every driver who stays in this main gets the minimum.
    for (int p = 0; p < main_results.count; ++p)
      if (main_results.entries[main_results.order[p]].driver->main == main) sum += kMainMin;
    return sum;
  }

  // One event as the pages run it: entered, practice, qualifying, heats,
  // mains D to A; returns the points the event's sessions paid.
  int run_event(uint32_t seed) {
    Series& s = *series_get_record(0);
    career.current_series = 0;
    career.current_event = s.next_event;
    ++s.events_entered;
    ++s.next_event;
    career.day = s.events[size_t(career.current_event)].day;
    career.player_scores = 1;
    s.took_part = 0;
    s.points_at_entry = s.player.points;
    series_seed_random(seed);
    results_note_event_entered();
    series_simulate_other_events();
    water_init_event();
    const bool points = s.events[size_t(career.current_event)].award_points != 0;
    int paid = 0;

    series_assign_practice_groups();
    series_list_practice_group();
    drive(kEventPractice);
    EXPECT_EQ(s.took_part, 1);

    drive(kEventQualify);
    series_assign_qualifying_order(1);
    results_generate_qualifying();
    EXPECT_EQ(qualifying_results.count, s.driver_count + 1);
    series_assign_heats();
    const int heats = s.session_count;
    for (int h = 0; h < heats; ++h) {
      if (s.player.session_group == h) {
        career.current_heat = h;
        series_list_heat();
        drive(kEventHeat);
        EXPECT_EQ(heat_results.count, int(s.session_list.size()));
        // The computer cars raced the heat out with the player.
        for (int i = 0; i < heat_results.count; ++i)
          EXPECT_GT(heat_results.entries[i].laps, 0) << "car " << i;
        EXPECT_NE(std::string(results_outcome_text()).find(" in heat " + std::to_string(h + 1)),
                  std::string::npos)
            << results_outcome_text();
      } else {
        series_simulate_heat(h);
      }
      if (points) paid += heat_pay();
    }
    series_set_main_grids();
    for (int m = 3; m >= 0; --m) {
      if (s.player.session_group == m) {
        career.current_main = m;
        series_list_main();
        drive(kEventMain);
        series_enter_mains();
        EXPECT_NE(std::string(results_outcome_text()).find(std::string(" in the ") + char('A' + m)),
                  std::string::npos)
            << results_outcome_text();
      } else {
        series_simulate_main(m);
      }
      if (points) paid += main_pay(m);
    }
    series_sort_standings();
    return paid;
  }

  std::unique_ptr<SessionWorld> world_;
  int sessions_driven_[4] = {};
};

TEST_F(CareerSeason, TheDemoStockCupRunsASeasonWithStandingsThatAddUp) {
  career.year = 2002;
  career.car_number = 7;
  std::snprintf(career.player_name, sizeof career.player_name, "%s", "Player");
  career.series_race_length = 0;  // the shortest sessions
  store_push_section(main_store, "game logic options");
  store_set_int(main_store, "career opponents", 0);
  store_set_int(main_store, "career difficulty", 0);
  store_pop_section(main_store);
  series_seed_random(2002);
  series_build_schedules();
  series_setup_drivers();

  const Series& s = *series_get_record(0);
  int expected = 0;
  for (int e = 0; e < s.num_events; ++e) {
    expected += run_event(100u + uint32_t(e));
    if (HasFatalFailure()) return;
    int total = s.player.points;
    for (const SeriesDriver& d : s.drivers) total += d.points;
    EXPECT_EQ(total, expected) << "after event " << e;
    ASSERT_EQ(int(s.standings.size()), s.driver_count + 1);
    for (size_t p = 1; p < s.standings.size(); ++p)
      EXPECT_GE(s.standings[p - 1]->points, s.standings[p]->points);
    EXPECT_EQ(s.standings[size_t(s.player_place)], &s.player);
  }
  EXPECT_EQ(s.next_event, s.num_events);
  EXPECT_GT(s.player.points, 0);
  // Every session type the player drives, every event.
  EXPECT_EQ(sessions_driven_[kEventPractice], s.num_events);
  EXPECT_EQ(sessions_driven_[kEventQualify], s.num_events);
  EXPECT_GE(sessions_driven_[kEventHeat], s.num_events);
  // The other series ran their events without the player.
  for (int i = 1; i < series_count(); ++i) {
    const Series& other = *series_get_record(i);
    EXPECT_EQ(other.player.points, 0);
    EXPECT_GT(other.drivers[0].points + other.drivers[1].points, 0);
  }
}

}  // namespace
