// Leaving the menus for a race session, the replay viewer or a network
// race, and coming back.
//
// A script or command asks for a launch by name with the page to come back
// to (`qsshell_request_race`); the shell frame carries it out at its end
// (`qsshell_launch_race`): the shell is torn down and the mode started with
// the return function of its launch. The return function starts the shell
// again on "MainMenu", pushes the pages the player came through and the
// return page, and fills the results. Launch names are compared exactly; a
// name outside the table does nothing.
//
// Launch table (event type; pages pushed after "MainMenu"):
//   "event practice" 0, "event qualify" 1, "event heat" 2, "event main" 3:
//       "GameMenu", "SeasonMenu", "RaceMenu", the return page
//   "non event practice" 5: as above with "PracticeTrack" before the return page
//   "quick race" 6: "GameMenu", the return page (the quick-race choices are
//       copied into the game store first)
//   "net game", "net watch": the lobby's start request or watching a race
//   "view replay", "direct replay": the replay viewer; the return page
// Main thread only.
#pragma once

void qsshell_request_race(const char* launch_name, const char* return_page);
int qsshell_launch_race(const char* launch_name);

// Return functions, called once by the mode when it ends.
void qsshell_return_event_practice();
void qsshell_return_event_qualify();
void qsshell_return_event_heat();
void qsshell_return_event_main();
void qsshell_return_practice();
void qsshell_return_quick_race();
void qsshell_return_replay();

// The quick-race choices of the shell store into the game store's root
// section: "track choice", "quick race name", "quick race number", "quick
// race laps", "quick race opponents", "quick race AI difficulty" and
// "quick race track wetness".
void qsshell_copy_quick_race_choices();
// "pbReplay" of the current page is enabled exactly when the replay of the
// last race ("%sreplays\race.tmp") can be read.
void update_replay_button();
