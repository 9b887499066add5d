// Grids, the rolling start and the yellow-flag formation.
//
// Races start rolling: the cars are laid out in rows of side-by-side
// columns behind the start line, each car's slot moving forward along its
// column's line at the rolling-start speed, and until the green flag every
// car is pulled towards its moving slot by a spring-like controller instead
// of being driven. When the yellow flag comes out the running cars line up
// in race order along one yellow-flag line behind the leader and are driven
// in formation by the same kind of controller until the green flag. The
// lines are offset copies of the lap line (lap_tracking.h), built when the
// session starts.
//
// Track store (the store of the track the game store's "track data source"
// names), section "rolling start": "left fraction" (0) and "right fraction"
// (1) the lateral fractions of the first and last column, "forward spacing"
// (30) between rows, "speed" (required, distance per second), "time"
// (required, seconds from the session start to the green flag), "car width"
// (required, 1..10 columns), "movement lookahead" (100) and "facing
// lookahead" (300). Section "yellow flag": "fraction" (0.5), "spacing"
// (40), "speed" (50), "movement lookahead" (100), "facing lookahead" (300).
// Both speeds are scaled by the class of car slot 0 (x 0.65 Pro Stock, x 0.8
// Late Model). Game store section "yellow flag info": "delay" (1 s from a
// breakdown to the yellow flag) and "duration" (10 s).
//
// Car i stands in row i / columns and column i % columns; column k lies at
// fraction left + (right - left) x k / (columns - 1) across the track (the
// left fraction with a single column). Its slot distance at game time t is
// the column's length to the start line - ("time" - t) x speed - row x
// forward spacing, wrapped into the column's lap: at t = "time" the front
// row stands on the start line.
//
// Fatal: "rolling start speed for track %s missing or negative", "rolling
// start time for track %s missing or negative", "rolling start car width
// for track %s is invalid (found %d, must be between 1 and 10)".
//
// Main thread only. Game times are seconds of the game clock, passed in by
// the race frame.
#pragma once

constexpr int kGridMaxColumns = 10;

// Session start, after LT_Init: reads the settings and builds the column
// lines and the yellow-flag line.
void race_event_prepare_grid();
// Session end: the lines freed, the formation ended.
void race_event_free_grid();

// initial = 1: every car loads its snapshot and is put on its grid slot at
// game time t, rolling at the start speed. initial = 0: every car is pushed
// one physics frame towards its slot at game time t.
void race_event_place_cars(int initial, float game_time);

// The formation list when the yellow flag comes out: the running cars in
// race order behind the leader (empty with a single car or no running car).
void race_event_build_formation();
// Starts the formation at game time t: each formation car's place on the
// yellow line, its target and speed; the cars stop being driven (control
// source 0). The yellow period lasts until race_event_end_formation.
void race_event_start_formation(float game_time);
void race_event_end_formation();
// Drives every formation car one physics frame at game time t.
void race_event_formation_step(float game_time);

// 1 while the formation is active.
int race_event_is_yellow();
// Game time t - the yellow start - "duration": negative while the yellow
// period lasts.
float race_event_yellow_countdown(float game_time);
// "delay" and "duration" of the game store's "yellow flag info" (seconds).
float race_event_yellow_delay();
float race_event_yellow_duration();

// The grid's figures, for the race frame and tests.
int race_event_grid_columns();
float race_event_rolling_start_time();
float race_event_rolling_start_speed();  // scaled by the class
float race_event_yellow_speed();         // scaled by the class
// The slot distance of car i at game time t along its column's line.
float race_event_slot_distance(int car, float game_time);
// The formation list: its count and the car at position k (-1 outside).
int race_event_formation_count();
int race_event_formation_car(int k);

// Test support: the lines freed and every value back to its start.
void race_event_grid_test_reset();
