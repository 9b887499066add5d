// Results of the career sessions the player does not drive: qualifying
// times, whole heats and mains drawn lap by lap from each computer driver's
// ability, its car's pace and the track's lap-time statistics ("AI lap
// times" of the track store); the finish of the cars still running when
// the player's own heat or main ends; sorting of the result lists; the
// player's fastest lap; the one-line event outcome text; and the report
// of a quick race ("qr_results.txt").
//
// The heat and main lists are the session's tables (race/race_results.h):
// entries stay in start-slot order and `order` gives the slot at each
// place. Lap and race times are hundredths; kNoLapTime is no time.
//
// Laps are drawn from the spread generator (core/random.h, a Gaussian
// around the driver's mean lap) and never come out below half the mean
// lap nor below one second, so no deviation can make a lap negative or
// absurdly short. Main thread only.
#pragma once
#include <cstdint>
#include <ctime>

#include "race/race_results.h"

// Lap-time statistics of a track, seconds.
struct TrackAiStats {
  float race_difficulty = 1.0f;
  float base_mean = 0.0f, best_mean = 0.0f, worst_mean = 0.0f;
  float best_sd = 0.0f, worst_sd = 0.0f;
};

constexpr int kQualifyingListSize = 60;
struct QualifyingEntry {
  int32_t time;  // hundredths, kNoLapTime none
  SeriesDriver* driver;
};
struct QualifyingList {
  QualifyingEntry entries[kQualifyingListSize];
  int count;
  int player_place;  // -1 when the player is not listed
};
extern QualifyingList qualifying_results;

// Reads the track's statistics (fatal "best std dev AI time for track %s is
// missing or negative (%d)" and its "worst" twin) and makes the track the
// game store's "track data source", whose difficulty the cars' pace reads.
void results_load_ai_stats(const char* track);
const TrackAiStats& results_ai_stats();
// The mean lap and deviation of a driver of `ability` in the shop car
// `shop_car` on the loaded track, seconds.
void results_driver_pace(const char* shop_car, float ability, float* mean, float* deviation);
// One lap drawn around a mean (seconds), in hundredths.
int32_t results_draw_lap(float mean, float deviation);

// Qualifying of the current event: one entry per member of the session
// list (the qualifying order); the player's time is the faster of his two
// timed laps, or no time when qualifying was skipped (the qualifying
// record's word after the times is set); each driver's qualifying time is
// set; then sorted by time, equal times in list order.
void results_generate_qualifying();
// A whole heat or main of the current session list, in the heat or main
// table. Fatal "results_generate_heat() is broken" (main likewise) without
// a computer driver in the list, or with more than 16 members.
void results_generate_heat();
void results_generate_main();
// The cars still running when the player's session ended finish their race
// with drawn laps: after a finish each finishes the lap it is on, else they
// drive on lap by lap until one completes `laps`. A car that never crossed
// the line ends with 0 laps.
void results_complete_player_session(SessionResult* entries, int count, int laps);
// Places: more laps first, then smaller race time, equal entries in slot
// order; the player's place is noted. Entries without a lap get no time.
void results_sort_heat();
void results_sort_main();
// The player's fastest lap of a list: from lap 0, a strictly smaller time
// takes over; -1 for an empty list.
int results_find_best_lap_index(const PlayerLapList* list);
// Stores a lap in a list; false when the list is full.
bool results_add_lap(PlayerLapList* list, int32_t hundredths);

// The outcome of the event, shown as its best result (a 256-character
// text). Places and heat numbers are 1-based, mains 0 = A.
void results_load_texts();
void results_note_event_entered();
void results_note_practice_started();
void results_note_practice_completed();
void results_note_qualifying_place(int place);
void results_note_heat_place(int heat, int place);
void results_note_main_place(int main, int place);
const char* results_outcome_text();

// The quick race's report, appended to "qr_results.txt" (made with a line
// of 80 '*' when missing). Its date line comes from the clock below, in the
// local time zone, with English names whatever the locale.
void results_write_quick_race_report();
void results_set_clock(std::time_t (*now)());  // null: the system clock

// A new career: no qualifying list, statistics or outcome of an earlier
// one; the texts loaded with the menus stay.
void results_clear_career();
// For tests: empty lists and texts, the system clock.
void results_test_reset();
