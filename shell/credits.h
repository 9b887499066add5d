// The credits roll: titled groups of names read from a credits store,
// scrolling up over the current page at 50 pixels a second (of a 480-line
// screen) and fading in at the foot and out at the top of their band.
//
// A credits store's root section holds "title %d" (text) and "names %d"
// (text array, may be missing) for entries 0, 1, ...; the entries end at the
// first missing title, and at most 50 are read. An entry holds at most 20
// lines (its title and 19 names). Broken stores are fatal: "Error reading
// from credits store file: %s", "No credits to show!?", "Too many names for
// credits entry %d.". The shell frame calls `credits_draw` every frame.
// Main thread only.
#pragma once
#include <cstdint>

// Commands: the game credits (the region's or language's store, title text
// 135), the sponsor credits (title text 650), and the stop.
void RVA_Hack_startcredits();
void RVA_Hack_startsponsorcredits();
void RVA_Hack_stopcredits();

// Loads a credits store (a game path) and starts the roll from the foot.
void credits_start(const char* file);
// Advances the roll by the frame time and draws it; nothing while stopped.
void credits_draw(uint32_t frame_time_ms);
// 1 while the roll runs; the entries and lines it holds.
int credits_running();
int credits_entry_count();
int credits_line_count(int entry);
// The scroll position in pixels of a 480-line screen.
float credits_position();
void credits_test_reset();
