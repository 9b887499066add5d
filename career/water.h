// The wetness of the current event's track and the wind: the track dries a
// little after every session driven or simulated on it and is wet again
// when the water truck passes between the heats and the mains; both turn
// into texts for the career pages. The race session reads the wetness when
// a career session starts.
//
// Wetness 0 = dry .. 1 = soaked, wind 0..1; both stay inside their range.
// Main thread only.
#pragma once

// An event is entered: a dry track, a wind drawn around 0.5, the event's
// track's "dry out factor" (0 when negative).
void water_init_event();
// The water truck wets the track to about 0.95 (never above 1); given a
// movie player (null: none), the game option "watertruck movie" set and the
// movie present, it plays the truck's movie first.
void water_truck(void (*play_movie)(const char* path));
// A session of `cars` over `laps` full-distance laps dries the track.
void water_dry_track(int cars, int laps);
float water_wetness();
float water_wind();
void water_set(float wetness, float wind, float dry_out_factor);
// The texts of a wetness and a wind. A value outside 0..1 gives the text of
// the nearest end; only a value that is not a number stops the program
// ("invalid wind value %f"; the wetness text is results_text.h's).
const char* water_wind_text(float wind);
const char* water_career_wetness_text(float wetness);
void water_load_texts();
// A new career: a dry, calm track; the texts stay.
void water_clear_event();
// For tests: a dry, calm track and no texts.
void water_test_reset();
