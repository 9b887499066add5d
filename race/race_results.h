// The career's side of a race session, in the least form the session needs
// until the career code exists: the lap lists and results tables a session
// fills, the results operations on them, and a hook record for the series,
// the garage car and the career's consequences (points, mains, drying,
// reports), whose defaults answer as a program without a career would.
//
// Lap times are hundredths of a second; kNoLapTime marks no time.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "race/car.h"
#include "race/session_cars.h"

constexpr int32_t kNoLapTime = 0x40000000;
constexpr int kLapListSize = 100;
constexpr int kQualifyLaps = 3;

struct PlayerLapList {
  int32_t times[kLapListSize];
  int count;
  int fastest;  // index of the fastest lap, -1 none
};

struct QualifyRecord {
  int32_t times[kQualifyLaps];
  int32_t extra;  // the word after the three times
};

// One driver of a career series. The career keeps the standings and the
// driver's place in the stage of an event being run (practice group, heat
// or main; start slot or qualifying position); the session reads the name,
// ability, car, number and sponsor.
constexpr int kNoSessionGroup = 70;  // in no practice group, heat or main
struct SeriesDriver {
  std::string name;
  float ability;
  std::string shop_car_name;  // "<skin>\<number>"
  int car_number;
  std::string sponsor;  // empty: none
  int points = 0;
  int session_group = kNoSessionGroup;   // -1: the player, out of a simulated event
  int slot = -1;                         // start slot or qualifying position, -1 none
  int main = kNoSessionGroup;            // main the heats gave, 0 = A .. 3 = D
  int32_t qualifying_time = kNoLapTime;  // hundredths
};

struct SessionResult {
  int32_t race_time;  // hundredths, kNoLapTime none
  int32_t best_lap;
  int32_t laps;
  int32_t running;  // 1 = still running when the session ended
  int32_t race_time_at_end;
  int32_t current_lap_time;
  float race_progress;  // laps since the start
  const SeriesDriver* driver;
};

struct SessionResultTable {
  SessionResult entries[kCarSlots];
  int count;
  int player_place;
  int order[kCarSlots];  // car slot in each place, after sorting
};

struct QuickRaceResult {
  SessionResult result;  // without a driver
  float ability;
  char name[32];
  int number;
  int shop_entry;
};

struct QuickRaceResultTable {
  QuickRaceResult entries[kCarSlots];
  int count;
  int race_laps;
  int player_place;
  int order[kCarSlots];
};

// The career's lap lists and results tables.
extern PlayerLapList practice_lap_list, heat_lap_list, main_lap_list, quick_race_lap_list;
extern QualifyRecord qualify_record;
extern SessionResultTable heat_results, main_results;
extern QuickRaceResultTable quick_race_results;

// A lap list of `count` entries (at most 100), every entry no time.
void results_clear_lap_list(PlayerLapList* list, int count);
// The fastest lap of a list (fastest := its index, -1 without a time).
void results_find_best_lap(PlayerLapList* list);
// The cars still running when the session ended finish their race at the
// pace of their race so far. When a car has finished, each running car
// finishes the lap it is on (a car a lap down stays a lap down); when none
// has (the player left early), they drive on lap by lap until the first
// completes `race_laps`, and the others finish the lap they are on then.
// A finished lap counts for the best lap. A car that never crossed the
// line (laps -1) ends with 0 laps and race time 0. Every entry ends not
// running.
void results_complete_table(SessionResult* entries, int count, int race_laps);
// Places by laps (more first) then race time; `order` gets the slots in
// place order and the player's place is returned.
int results_sort_table(const SessionResult* entries, int count, int player, int* order);

// The series, the garage car and the career's consequences of a session.
struct RaceCareerHooks {
  // The track of the current event (default: none, fatal "missing track
  // choice"), and the career's track wetness (default 0.5).
  const char* (*event_track)();
  float (*track_wetness)();
  int (*practice_laps)();  // defaults 10
  int (*heat_laps)();
  int (*main_laps)();
  float (*race_length_multiplier)();  // default 1
  // The current session list: count (default 0), driver i, whether entry i
  // is the player's own record; the first listed driver's ability.
  int (*session_count)();
  const SeriesDriver* (*session_driver)(int i);
  int (*session_is_player)(int i);
  float (*first_driver_ability)();
  int (*session_number)();
  int (*current_main)();   // 0 = the A main
  int (*career_number)();  // the player's car number (default 0)
  void (*set_event_started)();
  const char* (*player_name)();  // the career player's name (default "")
  // The current garage car to write back into (default none) and the
  // sponsor of its vehicle type (default none).
  GarageCar* (*garage_car)();
  const char* (*garage_sponsor)();
  int (*garage_car_class)();                                         // default 0
  const char* (*class_name)(int car_class);                          // default "Pro Stock"
  int32_t (*track_record)(int track_index, const char* class_name);  // default kNoLapTime
  void (*note_practice_started)();
  void (*note_practice_completed)();
  void (*note_heat_place)(int heat, int place);
  void (*note_main_place)(int main, int place);
  // Heat: points and mains; main: promotion, points, sponsor appeal.
  void (*heat_consequences)();
  void (*main_consequences)();
  void (*write_quick_race_report)();
  void (*water_dry_track)(int cars, int laps);
  // The fastest lap of the practice lap list (default: the first fastest
  // timed lap, -1 without one).
  void (*find_best_practice_lap)();
  // The cars of a heat or main still running when the session ended finish
  // their race (default: results_complete_table, at their own pace).
  void (*complete_session)(SessionResult* entries, int count, int race_laps);
};
void race_event_set_career_hooks(const RaceCareerHooks* hooks);
const RaceCareerHooks& race_event_career_hooks();

// The career's lap lists and result tables emptied (a new career).
void race_results_clear_career_tables();
// Test support: tables cleared, default hooks.
void race_results_test_reset();
