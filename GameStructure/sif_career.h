// Starting a new career (`sif_begin_career`, a menu command): the career
// record as a loaded saved game leaves it, for a player with no series
// entered yet.
//
// The player's name and car number come from the shell store's "player
// data" ("player name", default "Player", at most 31 characters; "player
// number", brought into 0..99). The money depends on "game logic
// options"/"career difficulty" (0..2): $10,000, $7,500 or $5,000, and the
// player owns the cheapest car of the race shop. The career starts on 1st
// January of its first year, without sponsors or appeal, with the series
// list loaded again from the career's series stores, their schedules for
// the year and their drivers. "player data" gets "money", "date", "player name",
// "player number" and "enter series message". Main thread only.
#pragma once
#include <cstdint>

void sif_begin_career();
// The same with a given seed for the career's random draws (the command
// seeds with the tick count).
void sif_begin_career_seeded(uint32_t seed);
// Nothing of an earlier career's event or of its event and season pages is
// left; a career that starts or is loaded calls it.
void sif_clear_career_leftovers();
// For tests that reach the career's pages again and again: keeps the
// career as it stands, and puts that career back (its series records,
// session tables, prizes, wetness and page state, the generators seeded
// again) without loading anything.
void sif_career_test_keep();
void sif_career_test_put_back();

// The year every new career starts in.
constexpr int kCareerFirstYear = 2002;
