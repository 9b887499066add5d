// Movies played from the menus: full screen inside the menus' display, with
// the announcer stopped and the menu music (or the CD music) stopped for
// the soundtrack and started again afterwards. Main thread only.
#pragma once

// Plays a movie (a game path) when the file exists: 1 when it played, 0
// when there is no such file (nothing happens then).
int qsshell_play_movie(const char* path);
