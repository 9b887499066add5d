// The pages of one career event after its entry: practice, qualifying, the
// heats and the mains, the prize pages, the event-over and series-over
// pages, and skipping the rest of an event. These commands decide which
// sessions the player drives (through the menu shell's race launch) and
// which are simulated, and they dry the track for every simulated session.
//
// Event format 0 (short): the sessions the player is not in are simulated
// at once; format 1 (full): every session has its page. Main thread only.
#pragma once

// Practice groups, the player's group listed, "practice info" filled and
// the track dried for the groups before the player's.
void sif_prepare_practice();
void sif_show_practice_best_lap();
void sif_prepare_practice_lap_times();
void sif_practice_lap_times_up();
void sif_practice_lap_times_down();
void sif_skip_practice();
void sif_goto_hot_laps();
void sif_goto_hot_laps_confirmed();
// The paid practice of one's own, back to "NonEventPracticeResults".
void sif_goto_practice();
void sif_goto_practice_confirmed();

void sif_prepare_qualifying();
void sif_prepare_qualifying_order();
void sif_qualifying_order_up();
void sif_qualifying_order_down();
void sif_goto_qualifying();
void sif_goto_qualifying_confirmed();
void sif_show_qualifying_laps();
void sif_prepare_overall_qualifying_results();
void sif_overall_qualifying_results_up();
void sif_overall_qualifying_results_down();
void sif_skip_qualifying();
void sif_overall_qualifying_results_continue();
void sif_qualifying_prize_money_ok();
void sif_begin_heats();

void sif_goto_heat_page();
void sif_non_player_heat_continue();
void sif_show_player_heat_results();
void sif_update_heat_results();
void sif_heat_results_up();
void sif_heat_results_down();
void sif_heat_results_continue();
void sif_heat_prize_money_ok();
void sif_next_heat();
void sif_prepare_heat_grid();
void sif_goto_heat_grid();
void sif_goto_heat_grid_confirmed();
void sif_heat_skip_to_race();
void sif_prepare_heat_lap_times();
void sif_heat_lap_times_up();
void sif_heat_lap_times_down();
void sif_prepare_main_lap_times();
void sif_main_lap_times_up();
void sif_main_lap_times_down();

void sif_goto_main_page();
void sif_non_player_main_continue();
void sif_prepare_main_results();
void sif_update_main_results();
void sif_main_results_up();
void sif_main_results_down();
void sif_main_results_continue();
void sif_main_prize_money_ok();
void sif_prepare_main_grid();
void sif_goto_main_grid();
void sif_goto_main_grid_confirmed();
void sif_main_skip_to_race();

void sif_finish_event();
void sif_appearance_money_ok();
void sif_update_event_over();
void sif_event_over_continue();
// The series-over page of the first series from `first` on with events
// entered; 0 when there is none.
int sif_begin_series_over(int first);
void sif_series_over_continue();
void sif_series_prize_money_ok();
// Remembers the page the skip question is asked on and asks it; the yes
// answer.
void sif_skip_remainder_prompt();
void sif_skip_remainder_prompt_yes();

// A new career: no series being reported, no page remembered.
void sif_event_clear_pages();
// For tests: the same.
void sif_event_test_reset();
