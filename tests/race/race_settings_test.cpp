// The race's options as a player sets them in the game store reach the code
// that acts on them through a session start: a quick race on the demo oval
// is started with one option changed, run to the green flag, and the
// option's reader is watched doing (or not doing) its part.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/damage.h"
#include "race/drivetrain.h"
#include "race/race_event.h"
#include "race/race_settings.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"

namespace {

// A hit on the front of the car (the engine's sections), as the collision
// code reports it, of a strength well past the threshold.
void hit_front(int car) {
  const Vector3 front{0.3f, 0.2f, 2.0f};
  car_physics_neighbours().damage_hit(&cars[car], &front, 2.0f);
}
float front_damage(int car) { return cars[car].part_damage[1] + cars[car].part_damage[2]; }
int computer_car() { return race_event_player_car() == 0 ? 1 : 0; }

float dryness_given = -1.0f;
void record_dryness(const char*, float dryness) { dryness_given = dryness; }

struct OptionCase {
  const char* name;
  void (*arrange)(SessionWorld& w);
  void (*check)(SessionWorld& w);
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kOptionCases[] = {
    {"car_damage_full", [](SessionWorld& w) { w.set_int("car damage", 2); },
     [](SessionWorld&) {
       const int p = race_event_player_car();
       EXPECT_EQ(damage_engine_wear_enabled(), 1);
       hit_front(p);
       EXPECT_GT(front_damage(p), 0.0f);
       EXPECT_GT(cars[p].engine_damage, 0.0);
       // The store's tolerance of the second level, not the undamaged 1.0.
       EXPECT_NE(cars[p].damage_tolerance, 1.0f);
     }},
    {"car_damage_off", [](SessionWorld& w) { w.set_int("car damage", 0); },
     [](SessionWorld&) {
       const int p = race_event_player_car();
       EXPECT_EQ(damage_engine_wear_enabled(), 0);
       hit_front(p);
       EXPECT_EQ(front_damage(p), 0.0f);
       EXPECT_EQ(cars[p].engine_damage, 0.0);
       EXPECT_EQ(cars[p].damage_tolerance, 1.0f);
     }},
    {"computer_cars_spared",
     [](SessionWorld& w) {
       w.set_int("car damage", 2);
       w.set_int("apply damage to ais", 0);
     },
     [](SessionWorld&) {
       hit_front(computer_car());
       EXPECT_EQ(front_damage(computer_car()), 0.0f);
       hit_front(race_event_player_car());
       EXPECT_GT(front_damage(race_event_player_car()), 0.0f);
     }},
    {"computer_damage_halved",
     [](SessionWorld& w) {
       w.set_int("car damage", 2);
       w.set_float("ai damage multip", 0.5f);
     },
     [](SessionWorld&) {
       hit_front(computer_car());
       hit_front(race_event_player_car());
       EXPECT_FLOAT_EQ(front_damage(computer_car()), 0.5f * front_damage(race_event_player_car()));
     }},
    {"manual_transmission", [](SessionWorld& w) { w.set_string("transmission type", "manual"); },
     [](SessionWorld&) { EXPECT_EQ(cars[race_event_player_car()].automatic, 0); }},
    {"automatic_without_auto_reverse", [](SessionWorld& w) { w.set_int("auto reverse", 0); },
     [](SessionWorld&) {
       // An automatic car takes the player's shifts only without auto reverse.
       // An automatic car's shift down from a gear is to neutral.
       const int p = race_event_player_car();
       ASSERT_EQ(cars[p].automatic, 1);
       ASSERT_GE(cars[p].gear, 1);
       car_gear_down(p);
       EXPECT_EQ(cars[p].gear, 0);
     }},
    {"automatic_with_auto_reverse", [](SessionWorld& w) { w.set_int("auto reverse", 1); },
     [](SessionWorld&) {
       const int p = race_event_player_car();
       const int gear = cars[p].gear;
       car_gear_down(p);
       EXPECT_EQ(cars[p].gear, gear);
     }},
    {"wet_track_with_tyre_wear",
     [](SessionWorld& w) {
       w.set_float("quick race track wetness", 0.9f);
       w.set_int("tyre wear", 1);
     },
     [](SessionWorld&) {
       EXPECT_FLOAT_EQ(dryness_given, 1.0f - 0.9f);
       // Medium tyres on a wet track hold about half their grip.
       EXPECT_LT(cars[race_event_player_car()].wheels[0].tyre_grip, 0.8f);
     }},
    {"dry_track_with_tyre_wear",
     [](SessionWorld& w) {
       w.set_float("quick race track wetness", 0.1f);
       w.set_int("tyre wear", 1);
     },
     [](SessionWorld&) {
       EXPECT_FLOAT_EQ(dryness_given, 1.0f - 0.1f);
       EXPECT_GT(cars[race_event_player_car()].wheels[0].tyre_grip, 1.2f);
     }},
    {"wet_track_without_tyre_wear",
     [](SessionWorld& w) { w.set_float("quick race track wetness", 0.9f); },
     [](SessionWorld&) {
       EXPECT_FLOAT_EQ(dryness_given, 1.0f - 0.9f);
       EXPECT_FLOAT_EQ(cars[race_event_player_car()].wheels[0].tyre_grip, 1.0f);
     }},
    {"prepared_simulation_level",
     [](SessionWorld&) {
       car_drive_options_ready = 1;
       store_push_section(main_store, "drive options");
       store_set_float(main_store, "simulation level", 0.4f);
       store_pop_section(main_store);
     },
     [](SessionWorld&) {
       EXPECT_FLOAT_EQ(cars[race_event_player_car()].player_simulation_blend, 1.25f * 0.4f);
     }},
    {"unprepared_simulation_level",
     [](SessionWorld&) {
       car_drive_options_ready = 0;
       store_push_section(main_store, "drive options");
       store_set_float(main_store, "simulation level", 0.4f);
       store_pop_section(main_store);
     },
     [](SessionWorld&) {
       EXPECT_NE(cars[race_event_player_car()].player_simulation_blend, 1.25f * 0.4f);
     }},
};

class RaceOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RaceOption, ReachesItsReaderThroughTheSessionStart) {
  SessionWorld w;
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 3);
  w.set_int("quick race laps", 2);
  RaceDisplayHooks display = race_event_display_hooks();
  display.setup_track = record_dryness;
  race_event_set_display_hooks(&display);
  dryness_given = -1.0f;
  GetParam().arrange(w);
  w.start(kEventQuickRace);
  ASSERT_FALSE(w.run(w.rolling_start_seconds() + 0.5f));
  ASSERT_TRUE(race_event_state().started);
  GetParam().check(w);
  car_drive_options_ready = 0;
  race_event_menu_exit();
  w.frame();
  EXPECT_FALSE(w.running());
}

INSTANTIATE_TEST_SUITE_P(Options, RaceOption, ::testing::ValuesIn(kOptionCases), case_name);

}  // namespace
