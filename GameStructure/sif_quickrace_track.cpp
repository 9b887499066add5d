/*
 * Fills the quick race's menu pages by reading track, race and career data and writing texts and
 * indices into the shell store. The track page keeps its choice twice, as the track group's index
 * and as the remembered number; stepping and preparing update them together and then decide
 * whether the player may continue. Paid practice checks the price against the career's money
 * before it changes anything. The results and lap lists are windows of eight rows over longer
 * lists: the scroll commands move a first row kept in one shared state, then rewrite the whole
 * window. The prepare functions set that first row, so they run before scrolling.
 */
#include "GameStructure/sif_quickrace_track.h"

#include <string>

#include "GameStructure/sif.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/results_text.h"
#include "catalogue/gamelink.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "devices/sndhand.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kTrackGroup = "quick race track";
constexpr const char* kPracticeGroup = "practice track";
constexpr const char* kResultsPage = "QuickRaceResults";
constexpr const char* kCelebrationButton = "pbWinningAnimation";
constexpr int kRows = 8;
constexpr int kOwnGame = 2;
constexpr int kTextLapRow = 292, kTextNoMoney = 769, kTextOk = 441;
constexpr unsigned kInitialColour = 32;

// The pages' state while they show: the first rows of the results and lap
// times lists.
struct ListsPage {
  // Both are zero-based offsets into the full lists; a window shows the entries from here up to
  // here + kRows - 1. They outlive a page visit until a prepare function or the test reset sets
  // them again.
  int results_first = 0;
  int laps_first = 0;
} page;

// A name without an installed command is passed over silently, so the caller's remaining steps
// still run.
void call_named(const char* name) {
  if (ShellCommandFn f = named_command(name)) f();
}

// For callers that cannot go on without the shell store. The list writers and the wetness and
// practice commands ask qsshell_store directly and return quietly when there is none.
Store* shell() {
  Store* s = qsshell_store();
  if (!s) ETRACE_FATAL("sections not found for group is %s", kTrackGroup);
  return s;
}

// The section list of a group, fatal when missing.
std::vector<std::string> group_sections(Store* s, const char* group) {
  // The names are copied into the list before the section is closed, and the fatal check waits
  // until after the pop so that the section is not left open. A group that exists with no entries
  // gives an empty list, which callers must handle.
  store_push_section(s, "group sections");
  int count = 0;
  const char* const* names = store_get_string_array(s, group, &count, nullptr);
  std::vector<std::string> list;
  if (names) list.assign(names, names + count);
  store_pop_section(s);
  if (!names) ETRACE_FATAL("sections not found for group is %s", group);
  return list;
}

void set_group_index(Store* s, const char* group, int index) {
  store_push_section(s, "group index");
  store_set_int(s, group, index);
  store_pop_section(s);
  qsshell_set_store_changed();
}

// Does not mark the store as changed; both callers also call set_group_index, which does.
void set_track_number(Store* s, int number) {
  store_push_section(s, "quick race info");
  store_set_int(s, "quick race number", number);
  store_pop_section(s);
}

// The continue button and the track name's colour: a track with a terrain
// file can be raced.
void continue_state(const std::string& track) {
  // The empty name, passed when there are no tracks, is ruled out before the terrain check is
  // asked.
  const bool raceable = !track.empty() && gamelink_track_has_terrain_file(track.c_str()) != 0;
  qsshell_set_button_enabled("QuickRaceTrack", "pbContinue", raceable);
  career_neighbours().set_control_colour_flags("QuickRaceTrack", "txtTrackName", raceable ? 1 : 2,
                                               raceable ? kInitialColour : 0);
}

bool own_track(const std::string& folder) {
  // The index is negative for an unknown folder, and the test order keeps that value away from the
  // game id lookup.
  const int index = tracklist_find_track(folder.c_str());
  return index >= 0 && gamelink_get_track_game_id(index) == kOwnGame;
}

// Moves at least one place in the given direction and goes on until it meets a track of kOwnGame
// or is back where it began. If no other track qualifies, the starting one is selected again,
// whatever its game.
void step_track(int by) {
  Store* s = shell();
  store_push_section(s, "group index");
  // The largest int marks a missing index, so a stored negative number is not taken for missing;
  // it is handled below by starting from 0.
  const int start = store_get_int(s, kTrackGroup, 0x7FFFFFFF);
  store_pop_section(s);
  if (start == 0x7FFFFFFF)
    ETRACE_FATAL(by > 0 ? "index for group %s not found" : "index not found for group %s not found",
                 kTrackGroup);
  const std::vector<std::string> tracks = group_sections(s, kTrackGroup);
  const int count = int(tracks.size());
  // Also keeps the modulo below from dividing by zero.
  if (count == 0) return;
  const int first = start >= 0 && start < count ? start : 0;
  int index = first;
  // Adding count before the second modulo keeps a backward step in range: with 5 tracks, index 0
  // and by -1, the remainder is -1, then 4, the last track.
  do index = ((index + by) % count + count) % count;
  while (index != first && !own_track(tracks[size_t(index)]));
  set_group_index(s, kTrackGroup, index);
  set_track_number(s, index);
  continue_state(tracks[size_t(index)]);
}

// The row texts of the results list from `results_first` on.
void write_result_rows() {
  Store* s = qsshell_store();
  if (!s) return;
  const CareerNeighbours& n = career_neighbours();
  const int count = n.quick_race_result_count();
  const int player = n.quick_race_player_row();
  store_push_section(s, "quick race results");
  for (int row = 0; row < kRows; ++row) {
    // With results_first 3, row 7 shows entry 10, whose position text is 11.
    const int r = page.results_first + row;
    int race_time = kNoTime, best_lap = kNoTime, laps = 0, number = 0;
    const char* name = "";
    // Past the end of the results the entry is not asked for, and the row gets empty texts that
    // wipe what an earlier scroll position left there.
    const bool have =
        r < count && n.quick_race_result(r, &race_time, &best_lap, &laps, &name, &number);
    if (have) {
      // A best lap of 0 counts as no lap, and a driver without a lap has no race time either: a
      // race time of 95000 with best lap 0 shows DNF in both columns.
      if (best_lap == 0) best_lap = kNoTime;
      if (best_lap == kNoTime || race_time == 0) race_time = kNoTime;
    }
    const auto time_text = [](int t) {
      return t == kNoTime ? std::string("DNF") : std::string(results_format_time(t));
    };
    // Keys and texts are copied out of the shared format buffer first.
    const auto put = [s, row](const char* key, const std::string& text) {
      const std::string field = format_temp(key, row);
      store_set_string(s, field.c_str(), text.c_str());
    };
    put("pos %d", have ? std::to_string(r + 1) : "");
    // A name "Ann" with number 12 gives "Ann (12)"; a null name leaves only the bracketed number.
    put("driver %d",
        have ? std::string(name ? name : "") + " (" + std::to_string(number) + ")" : "");
    put("best lap %d", have ? time_text(best_lap) : "");
    put("laps %d", have ? std::to_string(laps) : "");
    put("race time %d", have ? time_text(race_time) : "");
    // The colour is set again for empty and ordinary rows too, because scrolling moves the
    // player's entry to another row and the old one must lose its highlight.
    const int colour_set = have && r == player ? 2 : 1;
    for (const char* control :
         {"strPos%d", "strDriver%d", "strBestLap%d", "strLaps%d", "strRaceTime%d"}) {
      const std::string control_name = format_temp(control, row);
      n.set_control_colour_flags(kResultsPage, control_name.c_str(), colour_set, kInitialColour);
    }
  }
  store_pop_section(s);
  qsshell_set_store_changed();
}

void write_lap_rows() {
  Store* s = qsshell_store();
  if (!s) return;
  const CareerNeighbours& n = career_neighbours();
  const int laps = n.quick_race_lap_count();
  const std::string label = career_text(kTextLapRow);
  store_push_section(s, "quick race results");
  for (int row = 0; row < kRows; ++row) {
    const int lap = page.laps_first + row;
    std::string text;
    // Rows past the last lap keep the empty text, which clears a lap shown there before.
    if (lap < laps) {
      const int t = n.quick_race_lap_time(lap);
      const std::string time = t == kNoTime || t <= 0 ? "DNF" : results_format_time(t);
      // Laps count from 0 but are shown from 1: with laps_first 2, row 0 holds lap index 2 and
      // shows number 3.
      text = format_temp("%s %d - %s", label.c_str(), lap + 1, time.c_str());
    }
    const std::string key = format_temp("time %d", row);
    store_set_string(s, key.c_str(), text.c_str());
  }
  store_pop_section(s);
  qsshell_set_store_changed();
}

}  // namespace

// Puts the four groups of tuning settings back through the garage reset calls before choosing the
// track. After each reset the matching tuning page is prepared and the sliders refreshed, so that
// they follow the new values.
void sif_prepare_quick_race_track() {
  garage_reset_wheels();
  call_named("sif_prepare_tuning_wheels");
  career_neighbours().refresh_sliders();
  garage_reset_suspension();
  call_named("sif_prepare_tuning_suspension");
  career_neighbours().refresh_sliders();
  garage_reset_weights();
  call_named("sif_prepare_tuning_chassis");
  career_neighbours().refresh_sliders();
  garage_reset_gears_unclamped();
  call_named("sif_prepare_tuning_performance");
  career_neighbours().refresh_sliders();

  Store* s = shell();
  const std::vector<std::string> tracks = group_sections(s, kTrackGroup);
  set_group_index(s, kTrackGroup, 0);
  store_push_section(s, "quick race info");
  // The default of -1 fails the range check below, so a first visit takes the same path as a
  // number that no longer fits.
  const int remembered = store_get_int(s, "quick race number", -1);
  store_pop_section(s);
  // A number out of range (a track removed since) selects the first track.
  int index = remembered;
  if (index < 0 || index >= int(tracks.size())) {
    index = 0;
    set_track_number(s, 0);
  }
  set_group_index(s, kTrackGroup, index);
  // With no tracks the index is 0 but has no entry; the empty name turns the continue button off
  // instead.
  continue_state(tracks.empty() ? std::string() : tracks[size_t(index)]);
}

void sif_next_quick_race_track() { step_track(1); }
void sif_prev_quick_race_track() { step_track(-1); }

void sif_quick_race_wetness() {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "quick race info");
  // The value may be held as a float or as an int: -1 from the float read leads to the int read,
  // whose default is 50.
  float percent = store_get_float(s, "track wetness", -1.0f);
  if (percent == -1.0f) percent = float(store_get_int(s, "track wetness", 50));
  float wetness = percent * 0.01f;
  // Written as a negated comparison so that a NaN also becomes 0. A stored 35 gives 0.35, and 140
  // is held at 1.
  if (!(wetness >= 0.0f)) wetness = 0.0f;
  if (wetness > 1.0f) wetness = 1.0f;
  store_set_string(s, "track wetness string", water_wetness_text(wetness));
  store_pop_section(s);
  qsshell_set_store_changed();
}

void sif_enter_non_event_practice() {
  Store* s = qsshell_store();
  if (!s) return;
  const std::string folder = group_current_section(s, kPracticeGroup);
  const int track = tracklist_get_track_index(folder.c_str());
  Store* track_store = tracklist_stores[size_t(track)];
  store_push_section(track_store, "");
  const int cost = store_get_int(track_store, "practice cost", 0);
  store_pop_section(track_store);
  // A negative price would pay the player for practising.
  if (cost < 0) ETRACE_FATAL("practice cost for track %s is negative (%d)", folder.c_str(), cost);
  // A price equal to the player's money is accepted and leaves 0. Refusal comes before the track
  // choice or the money is touched.
  if (cost > career.money) {
    career_neighbours().notice(kTextNoMoney, kTextOk);
    sndhand_announce_ui("not enough money");
    return;
  }
  store_push_section(main_store, "");
  store_set_string(main_store, "track choice", folder.c_str());
  store_pop_section(main_store);
  career.money -= cost;
  // The shell shows its own money text, which does not follow career.money, so it is rewritten
  // before the next page opens.
  store_push_section(s, "player data");
  store_set_string(s, "money", sif_format_money(career.money));
  store_pop_section(s);
  qsshell_set_store_changed();
  qsshell_push_page(qsshell_find_page("PracticeMenu"));
}

void sif_prepare_quick_race_results() {
  const CareerNeighbours& n = career_neighbours();
  const int count = n.quick_race_result_count();
  const int player = n.quick_race_player_row();
  // Scrolls just far enough to put the player on the eighth row: player row 9 of 12 gives first
  // row 2, showing 2 to 9. A player within the first eight, or a row outside the results, starts
  // the list at the top.
  page.results_first = player > 7 && player < count ? player - 7 : 0;
  write_result_rows();
  // A results page that offers the winner's celebration offers it to a
  // player who won: first, with a race time.
  if (qsshell_page_has_button(kResultsPage, kCelebrationButton)) {
    int race_time = kNoTime, best_lap = kNoTime, laps = 0, number = 0;
    const char* name = "";
    // Row 0 is the winner's. A time of 0 counts as none here, as it does in the list.
    const bool won = player == 0 && count > 0 &&
                     n.quick_race_result(0, &race_time, &best_lap, &laps, &name, &number) &&
                     race_time != kNoTime && race_time > 0 && best_lap != kNoTime && best_lap > 0;
    qsshell_set_button_visible(kResultsPage, kCelebrationButton, won ? 1 : 0);
  }
}

void sif_quick_race_results_up() {
  if (page.results_first > 0) --page.results_first;
  write_result_rows();
}

void sif_quick_race_results_down() {
  // Stops once the last result is on the last row: 10 results allow a first row of at most 2, and
  // 8 or fewer never scroll.
  if (page.results_first + kRows < career_neighbours().quick_race_result_count())
    ++page.results_first;
  write_result_rows();
}

void sif_prepare_quick_race_lap_times() {
  page.laps_first = 0;
  write_lap_rows();
}

void sif_quick_race_lap_times_up() {
  if (page.laps_first > 0) --page.laps_first;
  write_lap_rows();
}

void sif_quick_race_lap_times_down() {
  // The same limit as for the results, taken from the lap count, so a full window stays full.
  if (page.laps_first + kRows < career_neighbours().quick_race_lap_count()) ++page.laps_first;
  write_lap_rows();
}

int sif_quick_race_results_first() { return page.results_first; }
int sif_quick_race_lap_times_first() { return page.laps_first; }

// Only the offsets are reset; row texts already in the store stay until a list is written again.
void sif_quickrace_track_test_reset() { page = ListsPage{}; }
