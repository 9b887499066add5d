// The career's series: one settings store per series, its name and its
// run-time record (`Series`): the season's events on dates of the career's
// year, the field of computer drivers with their names, numbers, cars and
// abilities, the player's own entry, the points standings and the list of
// drivers of the session being run.
//
// `series_init` makes the list of one empty slot (an empty name and an
// empty store); `series_load_career` fills it from the career's store files
// ("%scareer\series.str" names the series, each one is
// "%scareer\series\<name>.str"); then `series_build_schedules` and
// `series_setup_drivers` make the season. The session rules (practice
// groups, qualifying, heats, mains, points) are in series_sessions.h.
//
// Random draws (event jitter, car numbers, groups, orders) come from the
// shared generator (core/game_rand.h); the career seeds it once when it
// starts and once when an event is entered (`series_seed_random`), never
// before each draw. Broken series data is fatal with a message naming the
// series. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "race/race_results.h"

struct Store;

struct SeriesEvent {
  int day = 0;             // day of the year, 0-based
  const char* track = "";  // track folder, owned by the series store
  int award_points = 1;
};

struct Series {
  int num_events = 0;
  std::vector<SeriesEvent> events;  // the season's events; empty before a schedule is built
  int next_event = 0;               // first event not yet run
  int driver_count = 0;             // computer drivers (55, 59 or 47)
  std::vector<SeriesDriver> drivers;
  SeriesDriver player{};   // the player's entry: the career's name and car number
  int events_entered = 0;  // above 0: the player takes part in the series
  // Drivers by place in the championship (the player only while he takes
  // part), and the player's index there, -1 when absent.
  std::vector<SeriesDriver*> standings;
  int player_place = -1;
  int session_count = 0;        // practice groups, heats or mains (4) of the stage run
  int practice_group_size = 0;  // drivers per practice group
  // Drivers of the current practice group, qualifying order, heat or main,
  // by slot.
  std::vector<SeriesDriver*> session_list;
  int took_part = 0;        // the player drove a session of the current event
  int points_at_entry = 0;  // the player's points when the event was entered
  int pending_points = 0;   // main-points minimum kept for a player promoted out of a lower main
  int purse = 0;            // total prize money of the series, dollars
};

// One empty series slot.
void series_init();
// Frees names, stores and records; the count becomes 0.
void series_release();
int series_count();
// The series a player can choose: 0 while the list holds only its empty
// slot (before a career is loaded and after one ends).
int series_listed_count();
const char* series_name(int index);
Store* series_store(int index);
Series* series_get_record(int index);

// Fills the list from "%scareer\series.str" (root string array "series")
// and each series' store; 0 without a series list (the list is left as it
// is), else the series count. A listed store that cannot be loaded is fatal
// ("Error loading series store %s: %s").
int series_load_career();
// Adds a series with its store (the list takes it) and a zeroed record;
// the first call after `series_init` replaces its empty slot. Returns the
// index.
int series_add(const char* name, Store* store);
// Keeps, in order, the series named among the n names (without regard to
// case), frees the others and computes each kept series' purse.
void series_keep_only(const char* const* names, int n);

// Seeds the shared generator and the spread generator (core/random.h).
void series_seed_random(uint32_t seed);

// Events of every series for the career's year: the last on the Saturday
// on or before day 290, the others stepped back evenly from it to day 20 on
// Saturdays, then jittered by whole weeks. Next event 0.
void series_build_schedules();
void series_free_schedules();
// Every series' computer drivers at the career's opponent level and
// difficulty (read from "game logic options"), and the player's entry.
void series_setup_drivers();
// How many computer drivers each series fields at an opponent level (0..2,
// others limited to it).
int series_drivers_at_level(int opponent_level);
void series_free_drivers();

const char* series_display_name(int index);
int series_class(int index);  // class index of the car catalogue
int series_is_class(int index, int car_class);
int series_num_events(int index);                      // the store's "num events", default 0
const char* series_event_track(int index, int event);  // "" when absent
// The first event later than `day`, -1 when none.
int series_next_event_after(int index, int day);
// Over every series: events not yet run whose day is not later than `day`.
int series_count_events_until(int day);
// Index without regard to case, -1 when absent; `series_get` is fatal
// ("Unknown series: %s") instead.
int series_find(const char* name);
int series_get(const char* name);
// Orders every series' standings: points, most first; equal points keep
// the order of the latest qualifying times, the player ahead of the
// drivers he ties with. Both passes are stable.
void series_sort_standings();
// All points, next events and events entered back to 0.
void series_reset_season();

// Laps of the current session of the current event (practice, heats, the
// current main), shortened by the career's race length: at least 1.
int series_practice_laps();
int series_heat_laps();
int series_main_laps();
// 3, 2, 1.3333334 or 1 for race length 0..3: shortened laps times this
// give the full distance.
float series_race_length_multiplier();
// The current series' record and event (null when out of range).
Series* series_current();
const SeriesEvent* series_current_event();
void series_debug_print();

// For tests: an empty list.
void series_test_reset();
