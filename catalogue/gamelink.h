// Game linkage: tracks carried over from the two earlier games of the series
// share the track folder and are told apart by their game ID (2 = this game,
// 0 and 1 = the first and the second earlier game), stored in the track's
// root key "game" (0 means ID 2, 1 means ID 0, 2 means ID 1). Main thread.
#pragma once

// 1 for the race about to be set up when its track is not one of this
// game's, else 0; set by update_linked_track_flag.
extern int linked_track_flag;

// fpi_file_exists of "%stracks\<name>\graphst\terrain.txt": 0 none, 1 on
// disk, 2 in a pack.
int gamelink_track_has_terrain_file(const char* track_name);
// Fatal for an index outside the catalogue or an invalid "game" value.
int gamelink_get_track_game_id(int track_index);
// Sets linked_track_flag for the game store's "track data source" and
// returns its game ID (fatal when it names no track).
int update_linked_track_flag();
// The "-nolinkage" option; it changes nothing.
void gamelink_disable();
