// The menu shell's side of the winner's celebration: the command that
// starts it over the page "WinningAnimation" for the player's current car,
// the same for a car chosen in the movie gallery, and its done function.
//
// While it runs, any key press or pointer-button press asks it to end
// (the shell's key callback is the celebration's skip); the menu music
// stops for the victory tune and comes back afterwards. Main thread only.
#pragma once

// "winning animations" of "game logic options" in the game store (default
// 1) off: nothing. Otherwise the page, the skip, the music and the start.
void ifStartWinningAnimation();
// The same with the given car (skin, number -1 none, sponsor null none).
void qsshell_show_winning_animation(const char* skin, int number, const char* sponsor);
// The celebration's done function: input focus taken away, the page
// popped, the menus' lighting back, the skip removed, the music again.
void qsshell_winning_animation_done();
