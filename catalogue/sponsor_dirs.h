// Sponsor folders: the folder names under "%ssponsors\" ("%s" = data_dir),
// as the pack layer reports them (case kept), in listing order; the race
// set-up draws a random sponsor for each car from them. Main thread only.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string> sponsor_dirs;

// Lists the folders (plain files and "cvs" are skipped; none is no error).
// Start-up registers sponsor_dirs_free afterwards.
void sponsor_dirs_scan();
// Null when there is none, else entry game_rand() mod count (the list's text).
const char* sponsor_dirs_pick_random();
int sponsor_dirs_contains(const char* name);
void sponsor_dirs_free();
