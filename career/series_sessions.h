// The stages of a series event: practice in groups, qualifying in a random
// order, heats seeded from the qualifying times, and four mains run from
// the D main up to the A main, the first finishers of each lower main
// promoted to the back of the next. These rules divide the field, move
// drivers between mains and give championship points; they also run every
// event whose date has passed without the player.
//
// Sizes by opponent level (the career's, 0..2; another level is fatal):
//   level  drivers  practice groups  heats     into mains  promoted  first slot
//   0      55 + 1   7 x 8            7 x 8     1 a heat    1         7
//   1      59 + 1   10 x 6           5 x 12    2 a heat    2         10
//   2      47 + 1   6 x 8            3 x 16    4 a heat    4         12
//
// All work on the current series and event of the career record; mains are
// 0 = A .. 3 = D. Random orders draw from the shared generator, seeded when
// the event is entered (series_seed_random). Main thread only.
#pragma once

int series_practice_group_count();
int series_practice_group_size();
// Practice groups of the current series: the computer drivers and the
// player, drawn into groups slot by slot.
void series_assign_practice_groups();
// The session list: the player's practice group by slot.
void series_list_practice_group();
// A random qualifying order of the computer drivers (and the player with
// `with_player` 1) into the session list.
void series_assign_qualifying_order(int with_player);
// Heats from the sorted qualifying list: heat j takes the places j, j + H,
// ...; the fastest of a heat starts from its last slot.
void series_assign_heats();
// The session list: the current heat's drivers by slot.
void series_list_heat();
// After a heat is sorted: its first places go to the mains.
void series_assign_mains();
// After the last heat: each main's drivers in qualifying order.
void series_set_main_grids();
// The session list: the current main's drivers by slot.
void series_list_main();
// After a main other than A is sorted: its first finishers with a time go
// to the back of the next main.
void series_compute_main_promotion();
// Every driver's group becomes its main (the promoted join the next main).
void series_enter_mains();
// Points of a sorted heat or main, for events that award points (fatal
// when the series' "awards" keys are missing or negative).
void series_award_heat_points();
void series_award_main_points();

// A heat or main without the player's driving: listed, drawn, sorted and
// scored, as after a driven one.
void series_simulate_heat(int heat);
void series_simulate_main(int main);
// What follows the player's driven heat or main (the race session's
// hand-off): points and mains after a heat; promotion and points after a
// main (the main's page enters the mains when the player goes on).
void series_player_heat_done();
void series_player_main_done();

// Runs every event not yet run, of every series, whose day is not later
// than the career's day, without the player; the current series and event
// are kept.
void series_simulate_other_events();
