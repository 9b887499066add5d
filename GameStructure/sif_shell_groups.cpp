/*
 * Copies values from the track catalogue and the main store into shell store sections that the
 * menu pages look up by name. An array under "group sections" names the sections a group can show
 * and a number under "group index" picks one, so each track gets a section under the same folder
 * name its lists use. The prepared flag lets this run once, until the release or test reset clears
 * it. The track texts have a helper of their own, so a language change can rewrite them without
 * touching costs, preview files or choices.
 */
#include "GameStructure/sif_shell_groups.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/results_text.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "race/car.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// Becomes true on the first call that has a store; a call with a null store leaves it false, so a
// later call can still prepare.
bool prepared = false;
constexpr int kTextLengthUnit = 358, kTextBankingUnit = 155;
// A track with this game id goes into the practice list and has preview pictures in its own
// folder.
constexpr int kOwnGame = 2;

// The pointer array borrows the characters of names, so names must stay alive and unchanged until
// the store call returns. An empty list is passed with a count of 0.
void set_list(Store* s, const char* group, const std::vector<std::string>& names) {
  std::vector<const char*> texts;
  for (const std::string& n : names) texts.push_back(n.c_str());
  store_set_string_array(s, group, texts.data(), int(texts.size()));
}

float game_float(const char* section, const char* key, float def) {
  if (!main_store) return def;
  store_push_section(main_store, section);
  const float v = store_get_float(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

// Limits a share to 0..1: 1.7 gives 1 and -0.2 gives 0. A NaN fails the comparison and also gives
// 0.
float unit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The track's texts in the current language, in its section (the current one).
void write_track_texts(Store* s, int index) {
  Store* track = tracklist_stores[size_t(index)];
  store_push_section(track, "");
  // Kept in a string of its own, so the text no longer depends on the track store once its section
  // is popped.
  const std::string length = store_get_string(track, "length", "?");
  const int banking = store_get_int(track, "banking", 0);
  store_pop_section(track);
  store_set_string(s, "track name", tracklist_get_display_name(index));
  store_set_string(s, "track length",
                   format_temp("%s %s", length.c_str(), career_text(kTextLengthUnit)));
  store_set_string(s, "track banking",
                   format_temp("%d %s", banking, career_text(kTextBankingUnit)));
}

// Takes the cost from the track's own store first, then opens the section named after the folder
// in the shell store, which write_track_texts needs to be current.
void write_track(Store* s, int index) {
  const std::string folder = tracklist_names[size_t(index)];
  Store* track = tracklist_stores[size_t(index)];
  store_push_section(track, "");
  const int cost = store_get_int(track, "practice cost", 0);
  store_pop_section(track);
  const int game = gamelink_get_track_game_id(index);

  store_push_section(s, folder.c_str());
  write_track_texts(s, index);
  store_set_string(s, "track cost", sif_format_money(cost));
  store_set_string(s, "mesh file", format_temp("tracks\\%s\\preview\\preview.qs2", folder.c_str()));
  store_set_string(s, "skin file",
                   format_temp("tracks\\%s\\preview\\track_surface.tex", folder.c_str()));
  // Tracks of other games share one picture pair per game instead of having their own: game 0
  // gives shell\textures\RVA_previewa.tex and its b picture, and any other id gives the RVAKC
  // pair.
  if (game == kOwnGame) {
    store_set_string(s, "preview image a",
                     format_temp("tracks\\%s\\preview\\previewa.tex", folder.c_str()));
    store_set_string(s, "preview image b",
                     format_temp("tracks\\%s\\preview\\previewb.tex", folder.c_str()));
  } else {
    const char* earlier = game == 0 ? "RVA" : "RVAKC";
    store_set_string(s, "preview image a",
                     format_temp("shell\\textures\\%s_previewa.tex", earlier));
    store_set_string(s, "preview image b",
                     format_temp("shell\\textures\\%s_previewb.tex", earlier));
  }
  store_pop_section(s);
}

}  // namespace

void sif_prepare_shell_groups(Store* s) {
  if (prepared || !s) return;
  prepared = true;
  store_push_section(s, "group sections");
  // The empty lists are written before sif_export_shop_cars runs; the other way round they would
  // wipe any of these lists that call had filled.
  for (const char* group : {"garage cars", "caryard cars", "net game car"}) set_list(s, group, {});
  set_list(s, "tuning car", {"tuning car"});
  store_pop_section(s);
  sif_export_shop_cars();

  std::vector<std::string> all, own;
  for (int t = 0; t < tracklist_count; ++t) {
    write_track(s, t);
    all.push_back(tracklist_names[size_t(t)]);
    if (gamelink_get_track_game_id(t) == kOwnGame) own.push_back(tracklist_names[size_t(t)]);
  }
  store_push_section(s, "group sections");
  set_list(s, "practice track", own);
  set_list(s, "quick race track", all);
  set_list(s, "net game track", all);
  set_list(s, "quick race info", {"quick race info"});
  // The handling slider of the game options moves "player data"/"handling".
  set_list(s, "player data", {"player data"});
  store_pop_section(s);
  store_push_section(s, "group index");
  for (const char* group : {"practice track", "quick race track", "net game track"}) {
    // A choice already in the store is kept if it lies in 0..tracklist_count - 1; a missing,
    // negative or larger one becomes 0.
    const int index = store_get_int(s, group, 0);
    store_set_int(s, group, index >= 0 && index < tracklist_count ? index : 0);
  }
  store_set_int(s, "quick race info", 0);
  store_set_int(s, "player data", 0);
  store_pop_section(s);

  // The main store holds shares of 0..1 and the page shows percent, so the default wetness 0.5
  // appears as 50. The wetness text is made from the share, not from the percentage.
  const float difficulty = unit(game_float("", "quick race AI difficulty", 0.0f));
  const float wetness = unit(game_float("", "quick race track wetness", 0.5f));
  store_push_section(s, "quick race info");
  store_set_float(s, "AI difficulty", difficulty * 100.0f);
  store_set_float(s, "track wetness", wetness * 100.0f);
  store_set_string(s, "track wetness string", water_wetness_text(wetness));
  store_pop_section(s);

  const float level = unit(game_float("drive options", "simulation level", 0.8f));
  // The limited level is written back so that the main store and the slider agree: a stored 1.3
  // becomes 1 and shows as 100, and a missing key is created at 0.8.
  if (main_store) {
    store_push_section(main_store, "drive options");
    store_set_float(main_store, "simulation level", level);
    store_pop_section(main_store);
  }
  // From the next race on the player's level replaces each car's own.
  car_drive_options_ready = 1;
  store_push_section(s, "player data");
  store_set_float(s, "handling", level * 100.0f);
  store_pop_section(s);
  store_push_section(s, "sponsor info");
  // Stands in "2d image" until sif_show_sponsor_offer puts an offer's logo there.
  store_set_string(s, "2d image", "qsii\\dummy64.tex");
  store_pop_section(s);
}

void sif_update_track_texts() {
  Store* s = qsshell_store();
  if (!s) return;
  for (int t = 0; t < tracklist_count; ++t) {
    store_push_section(s, tracklist_names[size_t(t)].c_str());
    write_track_texts(s, t);
    store_pop_section(s);
  }
  qsshell_set_store_changed();
}

// Clears only the flag; the store's contents are not touched here.
void sif_shell_groups_release() { prepared = false; }

void sif_shell_groups_test_reset() { prepared = false; }
