// What the menus give a network game at its start: the player's identity
// copied into the game store, the error box of the network code, and the
// return after a network race. The lobby's own pages and commands come with
// the lobby. Main thread only.
#pragma once

// Copies the shell's "player data"/"player name" (missing: fatal "error
// retrieving player network name") and "player number" (a text, as a whole
// number clamped to 0 .. 99) into the game store's "comms settings".
void set_comms_player_identity();
// A network error in an OK box (printf-style, at most 511 characters shown,
// control characters as blanks). OK goes back to the name entry page when
// it is on the page stack, else to the main menu.
void net_error_box(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The return after a network race: the menus again, on the main menu.
void net_race_return();
