/*
 * Runs the menu pages for lap records and season earnings and offers finished laps to the tables
 * behind them. Each session hook finds the track, the driver's name and the best time, and passes
 * them through one common check that inserts the lap, fills the page texts and shows the page. The
 * texts go to the shell store, while the track on show is kept in a small static state shared by
 * stepping, filling and clearing. The shown class lives only in the store, so it has to be written
 * there before the page is filled or the track records are exported.
 */
#include "GameStructure/sif_lap_records.h"

#include <algorithm>
#include <string>

#include "GameStructure/sif.h"
#include "career/garage.h"
#include "career/hiscores.h"
#include "career/results.h"
#include "career/results_text.h"
#include "career/series.h"
#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "race/race_results.h"
#include "shell/input_hook.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The page name addresses buttons and controls; the section name below addresses the texts in the
// shell store. The two are not interchangeable.
constexpr const char* kPage = "BestTimes";
constexpr const char* kSection = "best time";
// Numbers of language texts, looked up through qsshell_text when a page is prepared.
constexpr int kTextTitle = 299, kTextBack = 55, kTextNewRecord = 389, kTextContinue = 131;
constexpr int kTextResetQuestion = 127, kTextOk = 441, kTextCancel = 84;
constexpr int kColourNormal = 1, kColourNew = 2;
constexpr int kThisGame = 2;  // the game ID of this game's tracks
constexpr const char* kNoRecordText = "--.--";
constexpr const char* kMoneyPage = "BestMoney";
constexpr const char* kMoneySection = "best money";
constexpr int kTextBestMoney = 390, kTextBestMoney2 = 391;

// The records page's state while it shows: the track on show, and whether
// the next preparation keeps it.
struct RecordsPage {
  // A catalogue index. It can lie outside the catalogue until a step or a fill clamps it.
  int shown_track = 0;
  // Set by step_class and used up by the next sif_prepare_lap_records, so it lasts for one
  // preparation only.
  int keep_track = 0;
} page;

// Menus without the page (a network-only menu file, tests) keep the
// records and the texts all the same.
bool page_exists() { return qsshell_page_has_button(kPage, "pbReset") != 0; }

// Each call pushes and pops its own section, so callers need not have one open, and marks the
// store as changed. Without a shell store the text is dropped.
void set_text(const char* section, const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, section);
  store_set_string(s, key, text);
  store_pop_section(s);
  qsshell_set_store_changed();
}

// The shown class; written back as class 0's name when missing.
std::string shown_class() {
  Store* s = qsshell_store();
  if (!s) return carlist_get_class_name(0);
  store_push_section(s, kSection);
  // An empty text names no class either.
  const char* name = store_get_string(s, "class", nullptr);
  // The pointer may be null or lead to an empty text, so null is tested first.
  const bool missing = !name || !*name;
  // Copied before the write below and the pop, so the result does not depend on text the store
  // owns.
  std::string out = missing ? carlist_get_class_name(0) : name;
  if (missing) store_set_string(s, "class", out.c_str());
  store_pop_section(s);
  return out;
}

// Marks one row as new and sets the others back to normal. A value that is no row, such as -1,
// clears the mark.
void colour_rows(int marked) {
  if (!page_exists()) return;
  for (int r = 0; r < kHiscoreRows; ++r) {
    const int set = r == marked ? kColourNew : kColourNormal;
    for (const char* pattern : {"strBestTimeName_%d", "strBestTimeSkin_%d", "strBestTime_%d"})
      qsshell_set_control_colour(kPage, format_temp(pattern, r), set);
  }
}

// The reset button is usable only while the shown class has records on the shown track, so this
// has to run after either of them changes.
void enable_reset() {
  if (!page_exists()) return;
  qsshell_set_button_enabled(kPage, "pbReset",
                             hiscores_has_lap_records(shown_class().c_str(), page.shown_track));
}

bool track_of_this_game(int track) { return gamelink_get_track_game_id(track) == kThisGame; }

// Steps the shown track by `step` (+1 or -1) to the next track of this
// game, wrapping; stays when there is none.
void step_track(int step) {
  if (tracklist_count <= 0) return;
  // The clamp gives the search a valid start even when the stored index no longer fits the
  // catalogue.
  const int start = std::clamp(page.shown_track, 0, tracklist_count - 1);
  // Runs up to the full count, so the last try is the starting track itself; if that is the only
  // one of this game, it is chosen again.
  for (int i = 1; i <= tracklist_count; ++i) {
    // The remainder of a negative number is negative in C++, hence the added count. With 5 tracks,
    // start 0 and step -1, the first try is -1 % 5 = -1, then -1 + 5 = 4, the last track.
    const int t = ((start + step * i) % tracklist_count + tracklist_count) % tracklist_count;
    if (track_of_this_game(t)) {
      page.shown_track = t;
      break;
    }
  }
  sif_fill_lap_records_page();
  enable_reset();
}

void step_class(int step) {
  const int n = carlist_get_class_count();
  if (n <= 0) return;
  int c = carlist_find_class(shown_class().c_str());
  // A class name the catalogue does not know goes to class 0 in either direction. Otherwise the
  // step wraps: with 4 classes, 0 - 1 becomes 3 and 3 + 1 becomes 0.
  c = c < 0 ? 0 : ((c + step) % n + n) % n;
  set_text(kSection, "class", carlist_get_class_name(c));
  // Has to be set before the preparation, which would otherwise go back to track 0 on each change
  // of class.
  page.keep_track = 1;
  sif_prepare_lap_records();
}

// The time as text, or the placeholder when the class has no record on the track.
const char* best_text(const char* class_name, int track) {
  const int best = hiscores_track_record(class_name, track);
  return best == kNoLapTime ? kNoRecordText : results_format_time(best);
}

// The display name of the current garage car's skin, "" without a car.
std::string garage_skin_name() {
  const GarageCar* car = garage_current_car();
  if (!car || !car->skin) return "";
  const int skin = skinlist_find_skin(car->skin);
  return skin >= 0 ? skinlist_get_display_name(skin) : "";
}

// The list's best time, or kNoLapTime when no lap in it counts.
int fastest_lap(const PlayerLapList& list) {
  const int i = results_find_best_lap_index(&list);
  return i < 0 ? kNoLapTime : list.times[size_t(i)];
}

// A track named by the game store's "track choice" (fatal when missing).
int chosen_track() {
  if (!main_store) ETRACE_FATAL("missing track choice?");
  // The key is the store's root's, whatever section a caller left current.
  store_push_section(main_store, "");
  const char* folder = store_get_string(main_store, "track choice", nullptr);
  // Copied before the pop; after it the store's pointer is only compared with null, not read.
  const std::string track = folder ? folder : "";
  store_pop_section(main_store);
  if (!folder) ETRACE_FATAL("missing track choice?");
  return tracklist_find_track(track.c_str());
}

int event_track() {
  return tracklist_find_track(series_event_track(career.current_series, career.current_event));
}

// The common end of the session hooks. An unknown track ends the offer here, while a session
// without a lap passes kNoLapTime on and leaves the decision to the table.
void offer(int track, const char* name, int time) {
  if (track < 0) return;
  sif_check_lap_record(track, name, garage_skin_name().c_str(), time);
}

}  // namespace

void sif_prepare_lap_records() {
  set_text(kSection, "page title", qsshell_text(kTextTitle));
  set_text(kSection, "pop message", qsshell_text(kTextBack));
  // Opening the page starts at track 0; only a change of class arrives with the flag set.
  if (page.keep_track)
    page.keep_track = 0;
  else
    page.shown_track = 0;
  sif_fill_lap_records_page();
  if (page_exists()) {
    colour_rows(-1);
    for (const char* b : {"pbPrevTrack", "pbNextTrack", "pbPrevClass", "pbNextClass"})
      qsshell_set_button_visible(kPage, b, 1);
    for (const char* c : {"bmpPrevTrack", "bmpNextTrack"}) qsshell_set_control_visible(kPage, c, 1);
  }
  enable_reset();
}

void sif_next_lap_records_track() { step_track(+1); }
void sif_prev_lap_records_track() { step_track(-1); }
void sif_next_lap_record_class() { step_class(+1); }
void sif_prev_lap_record_class() { step_class(-1); }

// Clears nothing itself: the records go only when OK calls sif_reset_lap_records_confirmed, and
// Cancel has no function.
void sif_reset_lap_records() {
  qsshell_question_box(qsshell_text(kTextResetQuestion), qsshell_text(kTextOk),
                       qsshell_text(kTextCancel), sif_reset_lap_records_confirmed, nullptr);
}

// Reads the class and track when OK is pressed, not when the question was asked. The page and the
// exported texts are rewritten after the clearing so that they show the empty table.
void sif_reset_lap_records_confirmed() {
  hiscores_clear_lap_records(shown_class().c_str(), page.shown_track);
  sif_fill_lap_records_page();
  sif_export_track_records();
  if (page_exists()) qsshell_set_button_enabled(kPage, "pbReset", 0);
}

void sif_fill_lap_records_page() {
  const std::string cls = shown_class();
  // Also protects the clamp below: with no tracks its upper limit would be -1, under the lower
  // limit 0, which std::clamp does not allow.
  if (tracklist_count <= 0) return;
  page.shown_track = std::clamp(page.shown_track, 0, tracklist_count - 1);
  set_text(kSection, "track name", tracklist_get_display_name(page.shown_track));
  for (int r = 0; r < kHiscoreRows; ++r) {
    set_text(kSection, format_temp("best time name_%d", r),
             hiscores_record_name(cls.c_str(), page.shown_track, r));
    set_text(kSection, format_temp("best time skin_%d", r),
             hiscores_record_skin(cls.c_str(), page.shown_track, r));
    set_text(kSection, format_temp("best time_%d", r),
             hiscores_record_time_text(cls.c_str(), page.shown_track, r));
  }
}

void sif_export_track_records() {
  const std::string cls = shown_class();
  for (int t = 0; t < tracklist_count; ++t) {
    const char* section = tracklist_names[size_t(t)].c_str();
    set_text(section, "track record lap", best_text(cls.c_str(), t));
    // The names of vehicle types 0 to 2 are used as class names in the lookup, so each line shows
    // the record held under that name, or "name: --.--" without one.
    for (int type = 0; type < 3; ++type) {
      const char* type_name = carlist_get_vehicle_type_name(type);
      const std::string line = std::string(type_name) + ": " + best_text(type_name, t);
      set_text(section, format_temp("track record %d", type), line.c_str());
    }
  }
}

void sif_check_lap_record(int track, const char* name, const char* skin, int time) {
  // The lap counts for the class of the current garage car, whatever class the page last showed;
  // without a car there is nothing to file it under.
  if (garage_current_index() < 0) return;
  const std::string cls = carlist_get_class_name(garage_car_class(garage_current_index()));
  const int row = hiscores_insert_lap_record(cls.c_str(), track, name, skin, time);
  // A lap that missed the table leaves the page, its class and its track as they were.
  if (row < 0) return;
  set_text(kSection, "page title", qsshell_text(kTextNewRecord));
  set_text(kSection, "pop message", qsshell_text(kTextContinue));
  // Class and track must be set before the fill and the export below, since both read the class
  // back from the store.
  set_text(kSection, "class", cls.c_str());
  page.shown_track = track;
  sif_fill_lap_records_page();
  if (page_exists()) {
    colour_rows(row);
    for (const char* c : {"bmpPrevTrack", "bmpNextTrack"}) qsshell_set_control_visible(kPage, c, 0);
    for (const char* b : {"pbPrevTrack", "pbNextTrack"}) qsshell_set_button_enabled(kPage, b, 0);
    for (const char* b : {"pbNextClass", "pbPrevClass"}) {
      // The new row belongs to one class and track, so stepping away is blocked;
      // sif_prepare_lap_records shows the class buttons again.
      qsshell_set_button_enabled(kPage, b, 0);
      qsshell_set_button_visible(kPage, b, 0);
    }
  }
  sif_export_track_records();
  // Pushed last, when texts, colours and buttons are already in place.
  if (page_exists()) qsshell_push_page(qsshell_find_page(kPage));
}

void sif_fill_best_money_page() {
  for (int r = 0; r < kHiscoreRows; ++r) {
    const int year = hiscores_money_year(r), money = hiscores_money_amount(r);
    set_text(kMoneySection, format_temp("best money name_%d", r), hiscores_money_name(r));
    // A negative year marks a row without an entry and gives an empty text.
    const std::string year_text = year >= 0 ? std::to_string(year) : "";
    set_text(kMoneySection, format_temp("best money year_%d", r), year_text.c_str());
    // -1 is the table's "no row"; the table takes no amount below 1.
    set_text(kMoneySection, format_temp("best money_%d", r),
             money >= 0 ? sif_format_money(money) : "");
  }
}

int sif_offer_season_earnings(const char* name, int year, int money) {
  const int row = hiscores_insert_season_earnings(name, year, money);
  if (row < 0) return -1;
  set_text(kMoneySection, "page title", qsshell_text(kTextBestMoney));
  set_text(kMoneySection, "page title 2", qsshell_text(kTextBestMoney2));
  set_text(kMoneySection, "pop message", qsshell_text(kTextContinue));
  sif_fill_best_money_page();
  // Menus without the page keep the table all the same.
  if (!qsshell_page_has_control(kMoneyPage, "strBestMoney_0")) return row;
  for (int r = 0; r < kHiscoreRows; ++r)
    for (const char* pattern : {"strBestMoneyName_%d", "strBestMoneyYear_%d", "strBestMoney_%d"})
      qsshell_set_control_colour(kMoneyPage, format_temp(pattern, r),
                                 r == row ? kColourNew : kColourNormal);
  qsshell_push_page(qsshell_find_page(kMoneyPage));
  return row;
}

// Takes the name from the shell store's "player data", unlike the other hooks, which use the
// career's player name. A missing name or track choice is fatal.
void sif_check_quick_race_record() {
  const int track = chosen_track();
  Store* s = qsshell_store();
  const char* name = nullptr;
  if (s) {
    store_push_section(s, "player data");
    name = store_get_string(s, "player name", nullptr);
    store_pop_section(s);
  }
  if (!name) ETRACE_FATAL("missing player name?");
  const std::string player = name;
  offer(track, player.c_str(), fastest_lap(quick_race_lap_list));
}

void sif_check_practice_record() {
  offer(event_track(), career.player_name, fastest_lap(practice_lap_list));
}

void sif_check_qualifying_record() {
  int best = kNoLapTime;
  // Times of 0 or less are no laps and are skipped: 0, 2150 and 2132 give 2132. The search starts
  // from kNoLapTime, so that value has to lie above real lap times.
  for (int32_t t : qualify_record.times)
    if (t > 0) best = std::min<int>(best, t);
  offer(event_track(), career.player_name, best);
}

void sif_check_heat_record() {
  offer(event_track(), career.player_name, fastest_lap(heat_lap_list));
}

void sif_check_main_record() {
  offer(event_track(), career.player_name, fastest_lap(main_lap_list));
}

// Shares the practice lap list with the event practice, but takes the track from "track choice"
// because no event names one.
void sif_check_non_event_practice_record() {
  offer(chosen_track(), career.player_name, fastest_lap(practice_lap_list));
}

// Swaps the arguments: the table wants the class first.
int sif_track_record(int track, const char* class_name) {
  return hiscores_track_record(class_name, track);
}

void sif_install_lap_record_commands() {
  named_functions_install_command("sif_prepare_lap_records", sif_prepare_lap_records);
  named_functions_install_command("sif_next_lap_records_track", sif_next_lap_records_track);
  named_functions_install_command("sif_prev_lap_records_track", sif_prev_lap_records_track);
  named_functions_install_command("sif_next_lap_record_class", sif_next_lap_record_class);
  named_functions_install_command("sif_prev_lap_record_class", sif_prev_lap_record_class);
  named_functions_install_command("sif_reset_lap_records", sif_reset_lap_records);
}

void sif_lap_records_test_reset() { page = RecordsPage{}; }
