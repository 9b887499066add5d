/*
 * Tells which game a track's data comes from, by the "game" number in the track's store, and keeps
 * a flag for the track named in the main store.
 */
#include "catalogue/gamelink.h"

#include "FilePacker/pack_int.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

int linked_track_flag = 0;

int gamelink_track_has_terrain_file(const char* track_name) {
  return fpi_file_exists(format_temp("%stracks\\%s\\graphst\\terrain.txt", data_dir, track_name));
}

int gamelink_get_track_game_id(int track_index) {
  if (track_index < 0 || track_index >= tracklist_count)
    ETRACE_FATAL("Tried to get game ID for an invalid track. (%d)", track_index);
  Store* store = tracklist_stores[track_index];
  store_set_section(store, "");
  const int game = store_get_int(store, "game", 0);
  // The stored number and the returned id differ: 0, 1 and 2 become 2, 0 and 1. A store without
  // the key counts as 0 and so gives 2.
  switch (game) {
    case 0: return 2;
    case 1: return 0;
    case 2: return 1;
    default:
      ETRACE_FATAL("Track %s has an invalid game ID. (%d)", tracklist_names[track_index].c_str(),
                   game);
  }
}

int update_linked_track_flag() {
  store_set_section(main_store, "");
  const std::string track = store_get_string(main_store, "track data source", "");
  const int id = gamelink_get_track_game_id(tracklist_get_track_index(track.c_str()));
  // Id 2 is the default case and clears the flag; a track with "game" 1 gives id 0 and sets it.
  linked_track_flag = id != 2 ? 1 : 0;
  return id;
}

void gamelink_disable() {}
