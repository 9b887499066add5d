// The results of a network race in the menus: the results page's rows and
// the race appended to the results file "mr_results.txt" in the working
// folder, from the client list as UM_RESULTS left it.
//
// Rows: the shell store's "net results source" holds every row of the last
// race (16 at most), "net results" the 8 the page shows, each row n as the
// texts "pos n", "driver n", "best lap n", "race time n", "laps n" and
// "points n". Finishers take the row of their place (place 1 in row 0); the
// slots that did not finish follow the last finisher's row, as "DNF".
//
// Main thread only (the shell and the client list's main-thread side).
#pragma once

// After a network race whose results arrived: the file, the rows, the first
// row shown (so that the local player's place is on the page) and the
// "NetResults" page pushed. Nothing without the menus.
void net_results_show();
// The page's scroll commands: one row back while above the first, one on
// while more rows follow the 8 shown.
void net_results_up();
void net_results_down();
// The 8 rows shown from row `first` into "net results"; a row outside
// 0..15 reads row 0.
void net_results_fill_rows(int first);
// The race appended to "mr_results.txt" (a new file starts with a line of
// 80 "*"); fatal "Unable to open mr_results.txt for writing" or "... for
// appending" when the file cannot be opened.
void write_mr_results();
// The first row shown and the rows filled.
int net_results_first_row();
int net_results_row_count();

void net_results_test_reset();
