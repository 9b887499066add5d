// The game-logic options of the option pages: switches of the game store
// (the main thread's current store) that the race, its display and the
// cameras read when a race starts. Each toggle command inverts its key;
// each toggle feeder returns the key's value (its argument is ignored).
// The damage option steps through its three levels and is shown as a text.
//
// Keys and defaults: root "tyre wear" (0), "black yellow flags" (0),
// "cockpit jitter" (0), "auto reverse" (0), "race info" (1), "car damage"
// (0 off, 1 half, 2 full), "transmission type" ("auto"); section "game
// logic options": "tearoffs" (1), "car tags" (1), "watertruck movie" (0).
//
// Main thread only.
#pragma once

void toggle_tyrewear_option();
void toggle_flags_option();
void toggle_autoreverse();
void toggle_jitter_option();
void toggle_race_info();
void toggle_tearoffs();
void toggle_car_tags();
void toggle_watertruck_movie();
int get_tyrewear_option(int);
int get_flags_option(int);
int get_autoreverse_option(int);
int get_jitter_option(int);
int get_race_info_option(int);
int get_tearoffs_option(int);
int get_car_tags_option(int);
int get_watertruck_option(int);

// "transmission type" between "auto" and "manual" (anything but "auto"
// counts as manual); writes "player data"/"transmission" of the shell
// store. Manual turns "auto reverse" off, and "pbAutoReverse" on
// "OptionsGame" is enabled only with the automatic transmission (a menu
// without that button is broken: fatal).
void change_transmission();

// "car damage" 2, 1, 0, then 2 again (prev) or 0, 1, 2, then 0 (next).
void change_damage_prev();
void change_damage_next();
// The text of the damage level (a level outside 0 .. 2 reads as off),
// valid until the next call.
const char* get_damage_option(int);
