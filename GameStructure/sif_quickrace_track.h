// The quick race's track page ("QuickRaceTrack"), paid practice outside
// events ("PracticeTrack" leading to "PracticeMenu"), and the pages after
// a quick race: the results ("QuickRaceResults") and the player's lap
// times.
//
// Shell store: the groups "quick race track" and "practice track"; section
// "quick race info" ("quick race number" is the remembered track index,
// "track wetness" in percent and its text); section "quick race results"
// (rows 0..7: "pos %d", "driver %d", "best lap %d", "laps %d", "race time
// %d"; lap rows "time %d"); "player data"/"money". The results come from
// the career's neighbours (the race session). Main thread only.
#pragma once

void sif_prepare_quick_race_track();
void sif_next_quick_race_track();
void sif_prev_quick_race_track();
void sif_quick_race_wetness();
void sif_enter_non_event_practice();

// Called by the quick race's return to the menus.
void sif_prepare_quick_race_results();
void sif_quick_race_results_up();
void sif_quick_race_results_down();
void sif_prepare_quick_race_lap_times();
void sif_quick_race_lap_times_up();
void sif_quick_race_lap_times_down();

// First visible rows of the results and lap-time lists.
int sif_quick_race_results_first();
int sif_quick_race_lap_times_first();

// For tests: both lists at their first row.
void sif_quickrace_track_test_reset();
