// The career and game options pages' commands ("OptionsGame" and the
// career set-up pages): small enumerated settings of the game store's
// section "game logic options", stepped by prev/next commands and shown as
// texts in the shell store's section "game options"; the handling slider
// (the simulation level of "drive options"); the starting level chosen on
// the first run; and the repairs page's message.
//
// Settings (values, default 0): "career opponents" 0..2, "career
// difficulty" 0..2, "career race length" 0..3, "handling difficulty"
// 0..3, "event format" 0 or 1. A step first brings the stored value into
// its range, then moves it by one and holds it there (no wrap). The
// commands are installed into the named-function tables by
// `sif_install_commands`. Main thread only.
#pragma once

// The handling difficulty's texts for `level` (0..3; others are brought
// into that range): "handling difficulty" (first line), "handling
// difficulty 2" (second line) and "handling difficulty full" (both, with a
// space between).
void sif_set_handling_difficulty_text(int level);

void sif_prepare_game_options();
void sif_prev_career_opponents();
void sif_next_career_opponents();
void sif_prev_career_difficulty();
void sif_next_career_difficulty();
void sif_prev_career_race_length();
void sif_next_career_race_length();
void sif_prev_handling_difficulty();
void sif_next_handling_difficulty();
// The slider's "player data"/"handling" (default 25) x 0.01, clamped to
// 0..1, becomes "drive options"/"simulation level".
void sif_simulation_level();
void sif_change_event_format();
// Text 73 (0) or 164 (1); another stored value is the fatal "invalid event
// format %d".
const char* sif_get_event_format(int);
void sif_set_starting_level_novice();
void sif_set_starting_level_amateur();
void sif_set_starting_level_professional();
// Applies the chosen starting level's simulation level, AI difficulty,
// career and handling difficulty, damage and flags, and clears "show
// intro screen".
void sif_set_starting_level_options();
int sif_get_starting_level(int level);
void sif_set_event_repair_message();
void sif_set_non_event_repair_message();
// Installs the commands and feeders above by name.
void sif_install_game_option_commands();
// For tests: the starting level back to novice.
void sif_game_options_test_reset();
