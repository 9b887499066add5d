// The career's season pages: the series list, a series' race schedule and
// points standings, the event information and the entry into an event,
// skipping an event, the race menu and the start of a new season. Each
// command fills keys of the shell store that the menu pages show and
// moves between the pages ("SeasonMenu", "RaceMenu",
// "EnterEventSelectSeries", "RaceScheduleSelectSeries",
// "PointsStandingsSelectSeries", "RaceSchedule", "PointsStandings",
// "EventInfo"). Main thread only.
#pragma once

void sif_prepare_series_list();
void sif_update_series_list();
void sif_series_list_up();
void sif_series_list_down();
void sif_prepare_race_schedule();
void sif_update_race_schedule();
void sif_race_schedule_up();
void sif_race_schedule_down();
void sif_prepare_points_standings();
void sif_update_points_standings();
void sif_points_standings_up();
void sif_points_standings_down();
// Event information of the selected series' next event: 0 when the player
// cannot enter it (no car, a car of another class), 2 when his car needs
// repair, 1 otherwise; -1 when the series has no event left.
int sif_prepare_event_info();
void sif_update_enter_series();
void sif_goto_next_event();
void sif_enter_event_select_series();
void sif_goto_career_race_menu();
void sif_enter_event();
void sif_enter_event_confirmed();
// The skip-event question; its yes skips the selected series' next event.
void skip_event_prompt();
void sif_skip_event_prompt_yes();
// The game page shown.
void sif_goto_game_page();
// A page whose edit box holds a name the player gave (not "Player") opens
// without giving that box the input focus.
void sif_check_edit_box_focus();
// Day 0 of the next year: schedules again, points back to 0; the season's
// earnings offered to the best-money table (its page shown when they
// enter), then back to 0.
void sif_new_season();
void sif_prepare_career_highlights();
void sif_career_highlights_up();
void sif_career_highlights_down();
// Leaving the career asks whether to save it first: yes shows the save
// page, no leaves the career (every series, the garage and the sponsors
// freed, the season page popped), cancel stays.
void sif_exit_career_prompt();
void sif_exit_career_yes();
void sif_exit_career_no();

// Before a session of an event: while the car needs repair and the
// question has not been answered yes this event, asks it (yes runs
// `confirmed`, no only closes the box); otherwise runs `confirmed` at once.
void sif_ask_repair_question(void (*confirmed)());
// The series the season pages have selected.
int sif_selected_series();
// Installs the season and event page commands by name.
void sif_install_career_commands();
// A new career: scroll offsets and selection back to their start.
void sif_season_clear_pages();
// For tests: the same.
void sif_season_test_reset();
