// What a race session of a career event (practice, qualifying, a heat or a
// main) reads of the career: the event's track, the drivers of the session
// list by slot, the heat or main number, and the notes it leaves (the
// player drove in this event). The program's wiring hands these to the
// race session; each answers harmlessly without a current series. Main
// thread only.
#pragma once

struct SeriesDriver;

// The current event's track folder, null without one.
const char* career_session_track();
int career_session_count();
const SeriesDriver* career_session_driver(int i);  // null out of range
int career_session_is_player(int i);
// The ability of the series' first driver (0 without one).
float career_session_first_driver_ability();
// The current heat during a heat session, else the current main.
int career_session_number(int is_heat);
int career_session_current_main();
// The player drove a session of the current event.
void career_session_started();
// The race session's note of the main's place: main 1 = A.
void career_session_note_main_place(int main, int place);
// The race session's hand-off after the player's main: promotion, points
// and the sponsors' appeal.
void career_session_main_done();
// The texts the career's modules hold, loaded when the menus start and
// again when the language changes.
void career_session_load_texts();
// Nothing of an earlier career's event in progress is left: its sessions'
// results, the prize held back, the track's water and the race's career
// tables. A career that starts or is loaded calls it; the texts stay.
void career_session_clear();
