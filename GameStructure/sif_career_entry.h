// The main menu's Career button (the menu command `sif_begin_career`, then
// the season menu): a career loaded from a saved game is not dropped
// without a word. With none in hand the command begins a new career; with
// a loaded one it asks over the season menu: Yes begins a new career (the
// loaded one is dropped), No goes on with the loaded career, Cancel goes
// back to the main menu. Main thread only.
#pragma once

void sif_enter_career();
// A saved career was loaded: the next `sif_enter_career` asks.
void sif_note_loaded_career();
// A new career was begun (the loaded one, if any, is dropped).
void sif_forget_loaded_career();
// 1 while a loaded career is in hand (noted and no new career begun since).
int sif_loaded_career_in_hand();
