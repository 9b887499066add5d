/*
 * Takes the player through one career event: practice, qualifying, heats, mains, appearance money
 * and the pages that close the event or the series. Button commands launch a race, push a page or
 * simulate sessions, and they hand over to each other through the shared indices
 * career.current_heat, which counts up, and career.current_main, which counts down. With
 * event_format 1 the heats and mains stop at a page one by one; with 0 those without the player
 * are mostly simulated on the way. A prize page sits between a results page and the next step, and
 * its OK command pays before moving on.
 */
#include "GameStructure/sif_event.h"

#include <algorithm>
#include <string>

#include "GameStructure/career_pages.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_prize.h"
#include "GameStructure/sif_season.h"
#include "GameStructure/sif_sponsors.h"
#include "career/calendar.h"
#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "catalogue/carlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "devices/sndhand.h"
#include "race/race_results.h"
#include "shell/message_box.h"
#include "shell/named_functions.h"
#include "shell/race_launch.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kTextOf = 436, kTextLap = 292, kTextSkipBefore = 631, kTextSkipAfter = 630;
constexpr int kTextMain = 344, kTextSkipToMain = 632, kTextSkipMains = 626, kTextOk = 441;
constexpr int kTextHeatPlacing = 780, kTextMainPlacing = 779, kTextSeriesPlacing = 778;
constexpr int kTextSponsorPays = 649, kTextPosition = 272;
constexpr int kTextSkipRestQuestion = 627, kTextBoxOk = 768, kTextBoxCancel = 395;
// Mains are numbered 0 to 3 and shown as A to D. They run from 3 down to 0, so an index below 0
// means that none is left.
constexpr int kMains = 4;

// The water truck's movie through the menu shell's player.
void play_movie(const char* path) {
  if (qsshell_neighbours().play_movie) qsshell_neighbours().play_movie(path);
}

// The offsets are list indices of the first row shown. laps_offset is shared by the practice, heat
// and main lap time pages, so their prepare commands set it to 0 before filling the rows.
struct EventPages {
  int practice_offset = 0;
  int order_offset = 0;
  int results_offset = 0;
  int heat_offset = 0;
  int main_offset = 0;
  int laps_offset = 0;
  int reported_series = -1;  // the series-over page's series
  std::string skip_page;     // the page the skip question was asked on
  int appearance_total = 0;
} ev;

// A missing series is reported as fatal here, so callers use the reference without a check of
// their own. It follows career.current_series, so it must be fetched again when that index
// changes.
Series& current() {
  Series* s = series_current();
  if (!s) ETRACE_FATAL("Unknown series: %d", career.current_series);
  return *s;
}

// Both numbers are shown as given, so callers add one to a zero-based index: practice group 0 of 3
// is passed as 1 and 3.
std::string of_text(int a, int b) { return format_temp("%d %s %d", a, career_text(kTextOf), b); }

// The cast drops the fraction: 15 laps at a multiplier of 0.5 give 7.
int full_laps(int laps) { return int(series_race_length_multiplier() * float(laps)); }

void wet_and_wind(CareerSection& info) {
  info.text("track wetness", water_career_wetness_text(water_wetness()));
  info.text("wind", water_wind_text(water_wind()));
}

int vehicle_type_of_series() {
  return carlist_vehicle_type_from_name(
      carlist_get_class_name(series_class(career.current_series)));
}

// Falls back to type 0 when there is no current car or the car list does not know it. The result
// indexes career.sponsor and career.commitment, so it must not be negative.
int garage_vehicle_type() {
  const GarageCar* g = garage_current_car();
  const int car = g && g->car ? carlist_find_car(g->car) : -1;
  return car >= 0 ? carlist_get_vehicle_type(car) : 0;
}

// The same session_group field is read as the practice group, then as the heat and at last as the
// main, so this answer makes sense only while the heats are being run.
bool player_in_heat(int heat) { return current().player.session_group == heat; }

// Turns a main outside 0 to 3 into -1, which callers take as the player having no main to drive.
int player_main() {
  const int m = current().player.main;
  return m >= 0 && m < kMains ? m : -1;
}

// The player's practice group dries for the cars that practise in it.
void dry_practice_groups(int from, int to, bool own_group_without_player) {
  // Works on groups from `from` up to but not including `to`. Preparing practice covers the groups
  // ahead of the player's, skipping practice his own, and preparing qualifying those after it;
  // overlapping ranges would dry the track twice for one group. With the player sitting out, a
  // group of 8 dries as 7 cars.
  const Series& s = current();
  const int laps = full_laps(series_practice_laps());
  for (int g = from; g < to; ++g)
    water_dry_track(
        s.practice_group_size - (own_group_without_player && g == s.player.session_group ? 1 : 0),
        laps);
}

// A session list with a computer driver in it (a page reached without an
// event in progress has none, and is left alone).
bool has_computer_driver() {
  const Series& s = current();
  for (const SeriesDriver* d : s.session_list)
    if (d != &s.player) return true;
  return false;
}

// Simulating a session makes it the current one; these go on to the next.
void simulate_heat(int heat, bool dry) {
  // series_list_heat takes no argument, so the index has to be in career before the call for this
  // heat's drivers to be listed.
  career.current_heat = heat;
  series_list_heat();
  if (has_computer_driver()) {
    series_simulate_heat(heat);
    if (dry) water_dry_track(heat_results.count, full_laps(series_heat_laps()));
  }
  // The step is taken even when nothing was simulated, since the callers' loops on current_heat
  // end only through it.
  career.current_heat = heat + 1;
}

void simulate_heat_and_dry(int heat) { simulate_heat(heat, true); }

// Mirrors simulate_heat but leaves current_main one lower. Simulating main 0 therefore leaves -1,
// and the loops that run out the remaining mains set it back to 0 before the event is finished.
void simulate_main(int main, bool dry) {
  career.current_main = main;
  series_list_main();
  if (has_computer_driver()) {
    series_simulate_main(main);
    if (dry) water_dry_track(main_results.count, full_laps(series_main_laps()));
  }
  career.current_main = main - 1;
}

void launch(const char* mode, const char* page) { qsshell_request_race(mode, page); }

// The repair question before a session: asked once an event.
void with_repair_question(void (*confirmed)()) { sif_ask_repair_question(confirmed); }

// Fills one screen of a result table, reaching the drivers through t.order, so row order is
// placing order and not entry order. Rows past the end are written as empty text, which clears
// what an earlier, longer table left there.
void fill_rows(const char* section, const SessionResultTable& t, int offset, bool mains,
               const char* page) {
  const Series& s = current();
  CareerSection rows(section);
  for (int i = 0; i < kCareerRows; ++i) {
    // Place in the whole table: offset 3 and row 2 give entry 5, shown as position 6.
    const int p = offset + i;
    const bool have = p < t.count;
    const SessionResult* r = have ? &t.entries[t.order[p]] : nullptr;
    const SeriesDriver* d = r ? r->driver : nullptr;
    rows.text(format_temp("pos %d", i), have ? std::to_string(p + 1) : "");
    rows.text(format_temp("driver %d", i),
              d ? std::string(format_temp("%s (%d)", d->name.c_str(), d->car_number)) : "");
    rows.text(format_temp("best lap %d", i), r ? career_time_or(r->best_lap, "DNF") : "");
    rows.text(format_temp("laps %d", i), r ? std::to_string(std::max(r->laps, 0)) : "");
    rows.text(format_temp("race time %d", i), r ? career_time_or(r->race_time, "DNF") : "");
    std::string main;
    if (d && !mains) {
      // Index 0 becomes A and 3 becomes D; a main outside that range means the driver did not
      // qualify for one.
      main = d->main >= 0 && d->main < kMains ? std::string(1, char('A' + d->main)) : "DNQ";
    } else if (d && mains) {
      // The main a driver was promoted to; nothing for the others.
      if (d->main >= 0 && d->main < kMains && d->main != d->session_group)
        main = std::string(1, char('A' + d->main));
    }
    rows.text(format_temp("main %d", i), main);
    // The row number is put into each control name, so row 2 colours strPos2, strDriver2 and so
    // on, and the player's whole row stands out.
    for (const char* c :
         {"strPos%d", "strDriver%d", "strBestLap%d", "strLaps%d", "strRaceTime%d", "strMain%d"})
      career_row_colour(page, format_temp(c, i), d == &s.player);
  }
}

// A lap is tested against both the list's count and kLapListSize, so a count larger than the array
// cannot lead to a read past its end. Laps are shown from 1, and rows without a lap are cleared.
void fill_laps(const char* section, const PlayerLapList& list) {
  CareerSection rows(section);
  for (int i = 0; i < kCareerRows; ++i) {
    const int lap = ev.laps_offset + i;
    rows.text(format_temp("time %d", i),
              lap < list.count && lap < kLapListSize
                  ? std::string(format_temp("%s %d - %s", career_text(kTextLap), lap + 1,
                                            career_time_or(list.times[lap], "DNF").c_str()))
                  : "");
  }
}

// The texts are written before the page is pushed, so that it opens with them. Nothing is paid
// here: the amount waits until the page's OK command calls sif_prize_pay_pending, which is why
// callers return straight after this call.
void start_prize_page(const char* section, const char* page, int amount,
                      const std::string& placing) {
  {
    CareerSection info(section);
    info.text("prize money", sif_format_money(amount));
    info.text("placing", placing);
  }
  career_push_page(page);
  sif_prize_start(amount);
}

// `place` counts from 1, so that the ordinal suffix fits the number shown. A main_letter of 0
// leaves the third argument out, as the heat and series texts need no letter.
std::string placing_text(int text, int place, char main_letter) {
  char out[128];
  if (main_letter)
    career_format(
        out, sizeof out, career_text(text),
        {CareerArg(place), CareerArg(calendar_ordinal_suffix(place)), CareerArg(main_letter)});
  else
    career_format(out, sizeof out, career_text(text),
                  {CareerArg(place), CareerArg(calendar_ordinal_suffix(place))});
  return out;
}

// Moves on to the next main down. Format 1 stops at its page whoever drives in it, while format 0
// stops only at the player's and simulates what is left. For a player who drove main 1 and was not
// promoted, main 0 is simulated and the event ends.
void after_main_results() {
  series_enter_mains();
  career.current_main -= 1;
  if (career.current_main < 0) {
    sif_finish_event();
    return;
  }
  // player_main is read only now, after the main just run, because a promotion gives the player a
  // new main; a driver promoted from main 2 to 1 gets the page of main 1 next.
  if (career.event_format == 1 || career.current_main == player_main()) {
    sif_goto_main_page();
    return;
  }
  for (int m = career.current_main; m >= 0; --m) simulate_main(m, false);
  career.current_main = 0;
  sif_finish_event();
}

// Leads from the last heat to the first main worth showing. The grids are set first, because the
// player's main, read further down, depends on them.
void after_heats() {
  series_set_main_grids();
  const SeriesEvent* e = series_current_event();
  const int track = e ? tracklist_find_track(e->track) : -1;
  int show = 0;
  if (track >= 0) {
    Store* ts = tracklist_stores[size_t(track)];
    // The push is matched by a pop, so the shared track store goes back to the section it was in.
    store_push_section(ts, "");
    show = store_get_int(ts, "show watertruck", 0);
    store_pop_section(ts);
  }
  const int pm = player_main();
  // Only tracks that ask for it get the truck. Format 1 shows its movie; format 0 passes no player
  // for the movie, and leaves the truck out when the player has no main.
  if (show) {
    if (career.event_format == 1)
      water_truck(play_movie);
    else if (pm >= 0)
      water_truck(nullptr);
  }
  career.current_main = kMains - 1;
  if (career.event_format == 1) {
    sif_goto_main_page();
    return;
  }
  // Without a main for the player, format 0 has nothing to stop for: all four are simulated and
  // the event is finished.
  if (pm < 0) {
    for (int m = kMains - 1; m >= 0; --m) simulate_main(m, false);
    career.current_main = 0;
    sif_finish_event();
    return;
  }
  // A player in main 1 has mains 3 and 2 simulated, drying the track for him, and then gets the
  // page of main 1.
  for (int m = kMains - 1; m > pm; --m) simulate_main(m, true);
  career.current_main = pm;
  sif_goto_main_page();
}

}  // namespace

// --- Practice ----------------------------------------------------------------------

void sif_prepare_practice() {
  // The truck runs before the earlier groups dry the track, so their laps act on the watered
  // surface.
  water_truck(nullptr);
  series_assign_practice_groups();
  series_list_practice_group();
  const Series& s = current();
  CareerSection info("practice info");
  info.text("session number", of_text(s.player.session_group + 1, s.session_count));
  // Has to come before wet_and_wind, so that the page shows the track as the player will find it:
  // in group index 2, he comes after groups 0 and 1 have dried it.
  dry_practice_groups(0, s.player.session_group, false);
  info.text("num laps", std::to_string(series_practice_laps()));
  wet_and_wind(info);
}

// A negative index means there is no best lap; DNF is then written and the list is not read.
void sif_show_practice_best_lap() {
  const int best = results_find_best_lap_index(&practice_lap_list);
  CareerSection r("practice results");
  r.text("best lap time", best >= 0 ? career_time_or(practice_lap_list.times[best], "DNF") : "DNF");
}

void sif_prepare_practice_lap_times() {
  ev.laps_offset = 0;
  fill_laps("practice results", practice_lap_list);
}
void sif_practice_lap_times_up() {
  ev.laps_offset = career_scroll(ev.laps_offset, -1, practice_lap_list.count);
  fill_laps("practice results", practice_lap_list);
}
void sif_practice_lap_times_down() {
  ev.laps_offset = career_scroll(ev.laps_offset, 1, practice_lap_list.count);
  fill_laps("practice results", practice_lap_list);
}

// The player's group still practises, one car short. The repair limits are lowered before
// sif_prepare_qualifying is called, because that function stores them for a later return from hot
// laps.
void sif_skip_practice() {
  const Series& s = current();
  dry_practice_groups(s.player.session_group, s.player.session_group + 1, true);
  if (GarageCar* g = garage_current_car()) {
    // Skipping lets a part be repaired to at most 0.1 above its present condition, never beyond 1:
    // 0.75 gives a limit of 0.85, and 0.95 gives 1.
    g->engine_repair_limit = std::min(g->engine_condition + 0.1f, 1.0f);
    g->gearbox_repair_limit = std::min(g->gearbox_condition + 0.1f, 1.0f);
    g->chassis_repair_limit = std::min(garage_chassis_condition(*g) + 0.1f, 1.0f);
  }
  sif_prepare_qualifying();
}

void sif_goto_hot_laps() {
  // Makes the next sif_prepare_qualifying put the stored repair limits back and return early, so
  // that hot laps neither draw a new qualifying order nor dry the track a second time.
  career.restore_repair_maxima = 1;
  with_repair_question(sif_goto_hot_laps_confirmed);
}
void sif_goto_hot_laps_confirmed() { launch("event practice", "EventPracticeResults"); }

// --- Qualifying --------------------------------------------------------------------

void sif_prepare_qualifying() {
  GarageCar* g = garage_current_car();
  if (career.restore_repair_maxima) {
    // A negative value stands for a limit that was never stored, which would mean hot laps were
    // reached before qualifying had been prepared.
    for (float m : career.saved_repair_maxima)
      if (m < 0.0f) ETRACE_FATAL("Maximum repair conditions have not been set.");
    if (g) {
      g->engine_repair_limit = career.saved_repair_maxima[0];
      g->chassis_repair_limit = career.saved_repair_maxima[1];
      g->gearbox_repair_limit = career.saved_repair_maxima[2];
    }
    career.restore_repair_maxima = 0;
    return;
  }
  Series& s = current();
  dry_practice_groups(s.player.session_group + 1, s.session_count, false);
  series_assign_qualifying_order(1);
  // Clears the times of an earlier event. The 0 in `extra` stands for a session that is not
  // skipped; the skip commands set it to 1.
  qualify_record = QualifyRecord{{kNoLapTime, kNoLapTime, kNoLapTime}, 0};
  int player = 0;
  for (int i = 0; i < int(s.session_list.size()); ++i)
    if (s.session_list[size_t(i)] == &s.player) player = i;
  CareerSection info("qualifying info");
  info.text("order", of_text(player + 1, int(s.session_list.size())));
  // One car for three laps is counted for each place up to and including the player's own: fifth
  // in the order, index 4, gives five drying steps. It precedes wet_and_wind, so the page shows
  // the result.
  for (int i = 0; i <= player; ++i) water_dry_track(1, 3);
  info.text("prize money", sif_format_money(prize_qualifying_money()));
  wet_and_wind(info);
  // Stored as engine, chassis, gearbox, the same order in which the restoring branch above reads
  // them.
  if (g) {
    career.saved_repair_maxima[0] = g->engine_repair_limit;
    career.saved_repair_maxima[1] = g->chassis_repair_limit;
    career.saved_repair_maxima[2] = g->gearbox_repair_limit;
  }
}

namespace {
void fill_order_rows();
void fill_order() { fill_order_rows(); }
}  // namespace

void sif_prepare_qualifying_order() {
  const Series& s = current();
  const int count = int(s.session_list.size());
  int player = 0;
  for (int i = 0; i < count; ++i)
    if (s.session_list[size_t(i)] == &s.player) player = i;
  // Puts the player on the fifth row where the list allows it: index 10 in a long list gives
  // offset 6. Near the top the offset stays 0, and near the end it stops at the last full screen.
  ev.order_offset = std::clamp(player - 4, 0, std::max(count - kCareerRows, 0));
  fill_order();
}

namespace {
void fill_order_rows() {
  const Series& s = current();
  CareerSection info("qualifying info");
  for (int i = 0; i < kCareerRows; ++i) {
    const int p = ev.order_offset + i;
    const SeriesDriver* d = p < int(s.session_list.size()) ? s.session_list[size_t(p)] : nullptr;
    info.text(
        format_temp("driver %d", i),
        d ? std::string(format_temp("%d - %s (%d)", p + 1, d->name.c_str(), d->car_number)) : "");
    career_row_colour("QualifyingOrder", format_temp("strDriver%d", i), d == &s.player);
  }
}
}  // namespace

void sif_qualifying_order_up() {
  ev.order_offset = career_scroll(ev.order_offset, -1, int(current().session_list.size()));
  fill_order_rows();
}
void sif_qualifying_order_down() {
  ev.order_offset = career_scroll(ev.order_offset, 1, int(current().session_list.size()));
  fill_order_rows();
}

// The commands here come in pairs: the first goes through the repair question and hands over its
// _confirmed partner, which does the launch. Calling the partner directly leaves the question out.
void sif_goto_qualifying() { with_repair_question(sif_goto_qualifying_confirmed); }
void sif_goto_practice() { with_repair_question(sif_goto_practice_confirmed); }
void sif_goto_practice_confirmed() { launch("non event practice", "NonEventPracticeResults"); }
void sif_goto_qualifying_confirmed() { launch("event qualify", "PlayersQualifyingResults"); }

void sif_show_qualifying_laps() {
  CareerSection r("qualifying results");
  r.text("lap 1 time", career_time_or(qualify_record.times[1], "DNF"));
  r.text("lap 2 time", career_time_or(qualify_record.times[2], "DNF"));
}

namespace {
// Entries are read by place directly, without the order table that heats and mains use. The heat
// column comes from session_group, so the rows must not be filled before series_assign_heats has
// run.
void fill_qualifying_rows() {
  const Series& s = current();
  const QualifyingList& q = qualifying_results;
  CareerSection r("qualifying results");
  for (int i = 0; i < kCareerRows; ++i) {
    const int p = ev.results_offset + i;
    const SeriesDriver* d = p < q.count ? q.entries[p].driver : nullptr;
    r.text(format_temp("pos %d", i), d ? std::to_string(p + 1) : "");
    r.text(format_temp("driver %d", i),
           d ? std::string(format_temp("%s (%d)", d->name.c_str(), d->car_number)) : "");
    r.text(format_temp("best lap %d", i), d ? career_time_or(q.entries[p].time, "DNQ") : "");
    r.text(format_temp("heat %d", i), d ? std::to_string(d->session_group + 1) : "");
    for (const char* c : {"strPos%d", "strDriver%d", "strBestLap%d", "strHeat%d"})
      career_row_colour("OverallQualifyingResults", format_temp(c, i), d == &s.player);
  }
}
}  // namespace

void sif_prepare_overall_qualifying_results() {
  results_generate_qualifying();
  series_assign_heats();
  // A place is noted only for a session that was not skipped. player_place counts from 0, so the
  // winner is noted as 1.
  if (qualify_record.extra == 0) results_note_qualifying_place(qualifying_results.player_place + 1);
  ev.results_offset = std::clamp(qualifying_results.player_place - 4, 0,
                                 std::max(qualifying_results.count - kCareerRows, 0));
  fill_qualifying_rows();
}

void sif_overall_qualifying_results_up() {
  ev.results_offset = career_scroll(ev.results_offset, -1, qualifying_results.count);
  fill_qualifying_rows();
}
void sif_overall_qualifying_results_down() {
  ev.results_offset = career_scroll(ev.results_offset, 1, qualifying_results.count);
  fill_qualifying_rows();
}

// Applies the same repair limits as skipping practice. `extra` has to be set before the results
// are prepared, or a qualifying place would be noted for a session the player did not drive.
void sif_skip_qualifying() {
  if (GarageCar* g = garage_current_car()) {
    g->engine_repair_limit = std::min(g->engine_condition + 0.1f, 1.0f);
    g->gearbox_repair_limit = std::min(g->gearbox_condition + 0.1f, 1.0f);
    g->chassis_repair_limit = std::min(garage_chassis_condition(*g) + 0.1f, 1.0f);
  }
  qualify_record.extra = 1;
  sif_prepare_overall_qualifying_results();
}

void sif_overall_qualifying_results_continue() {
  // A player_place below 0 is treated as 0, so 20 results then give 19 drying steps; an empty list
  // gives -1 and the loop does not run.
  const int after = qualifying_results.count - 1 - std::max(qualifying_results.player_place, 0);
  for (int i = 0; i < after; ++i) water_dry_track(1, 3);
  const Series& s = current();
  // Being first is not enough for the prize: the entry must also hold a lap time, as a driver
  // without one can still head the list.
  if (qualifying_results.count > 0 && qualifying_results.entries[0].driver == &s.player &&
      qualifying_results.entries[0].time != kNoLapTime) {
    start_prize_page("qualifying results", "QualifyingPrizeMoney", prize_qualifying_money(), "");
    return;
  }
  sif_begin_heats();
}

void sif_qualifying_prize_money_ok() {
  sif_prize_pay_pending();
  sif_begin_heats();
}

void sif_begin_heats() {
  career.current_heat = 0;
  // A player in heat index 2 has heats 0 and 1 simulated and then gets the page of his own. The
  // test against session_count ends the loop if he is in none of them.
  if (career.event_format == 0)
    while (career.current_heat < current().session_count && !player_in_heat(career.current_heat))
      simulate_heat_and_dry(career.current_heat);
  sif_goto_heat_page();
}

// --- Heats -------------------------------------------------------------------------

void sif_goto_heat_page() {
  const Series& s = current();
  const int h = career.current_heat;
  {
    CareerSection info("heat info");
    info.text("num laps", std::to_string(series_heat_laps()));
    info.text("heat number", of_text(h + 1, s.session_count));
    info.text("prize money", sif_format_money(prize_heat(0, 1)));
    wet_and_wind(info);
    // The label tells which way sif_heat_skip_to_race will go: on to the player's heat while that
    // is still ahead, otherwise past the remaining heats.
    if (!player_in_heat(h))
      info.text("skip label",
                career_text(h < s.player.session_group ? kTextSkipBefore : kTextSkipAfter));
  }
  if (player_in_heat(h)) {
    sndhand_announce_ui("intro heat");
    career_push_page("PlayerHeat");
  } else {
    career_push_page("NonPlayerHeat");
  }
}

void sif_non_player_heat_continue() {
  simulate_heat_and_dry(career.current_heat);
  --career.current_heat;  // sif_next_heat moves on from it
  ev.heat_offset = 0;
  sif_update_heat_results();
  // The player drove no laps in this heat, so the lap times button and the line are turned off.
  // sif_show_player_heat_results turns them on again, as both cases share one page.
  career_control_visible("HeatResults", "bmpVertLine", false);
  career_button_enabled("HeatResults", "pbViewAllLapTimes", false);
}

void sif_show_player_heat_results() {
  ev.heat_offset = 0;
  sif_update_heat_results();
  career_control_visible("HeatResults", "bmpVertLine", true);
  career_button_enabled("HeatResults", "pbViewAllLapTimes", true);
}

void sif_update_heat_results() {
  fill_rows("heat results", heat_results, ev.heat_offset, false, "HeatResults");
}
void sif_heat_results_up() {
  ev.heat_offset = career_scroll(ev.heat_offset, -1, heat_results.count);
  sif_update_heat_results();
}
void sif_heat_results_down() {
  ev.heat_offset = career_scroll(ev.heat_offset, 1, heat_results.count);
  sif_update_heat_results();
}

// A prize below kPrizeMinimum gets no page and is not paid. When there is a page, its OK command
// makes the call to sif_next_heat, so this function must return before reaching it.
void sif_heat_results_continue() {
  if (player_in_heat(career.current_heat) && heat_results.player_place >= 0) {
    const int place = heat_results.player_place;
    const int amount = prize_heat(place, heat_results.count);
    if (amount >= kPrizeMinimum) {
      start_prize_page("heat results", "HeatPrizeMoney", amount,
                       placing_text(kTextHeatPlacing, place + 1, 0));
      return;
    }
  }
  sif_next_heat();
}

void sif_heat_prize_money_ok() {
  sif_prize_pay_pending();
  sif_next_heat();
}

// Expects current_heat to be the heat whose results were just shown. In format 0 with four heats
// and the player in index 1, it simulates 2 and 3, reaches 4 and goes on to the mains.
void sif_next_heat() {
  const Series& s = current();
  ++career.current_heat;
  if (career.event_format == 0)
    while (career.current_heat < s.session_count && !player_in_heat(career.current_heat))
      simulate_heat_and_dry(career.current_heat);
  if (career.current_heat < s.session_count) {
    sif_goto_heat_page();
    return;
  }
  after_heats();
}

namespace {
// The starting grid page of the session just listed: a row a driver, the
// player's row coloured.
void write_starting_grid(const char* page) {
  const Series& s = current();
  CareerSection grid("starting grid");
  // The grid page has 16 rows: drivers beyond that are not shown, and unused rows are cleared.
  for (int i = 0; i < 16; ++i) {
    const SeriesDriver* d = i < int(s.session_list.size()) ? s.session_list[size_t(i)] : nullptr;
    grid.text(
        format_temp("driver %d", i),
        d ? std::string(format_temp("%d - %s (%d)", i + 1, d->name.c_str(), d->car_number)) : "");
    career_row_colour(page, format_temp("strDriver%d", i), d == &s.player);
  }
}
}  // namespace

void sif_prepare_heat_grid() {
  // session_list may still hold the drivers of a simulated heat, so it is listed again before the
  // grid is written from it.
  series_list_heat();
  write_starting_grid("HeatGrid");
}

void sif_goto_heat_grid() { with_repair_question(sif_goto_heat_grid_confirmed); }
void sif_goto_heat_grid_confirmed() {
  // Format 1 stops at the grid page, while format 0 launches the race straight away; either way
  // the heat's drivers are listed first.
  if (career.event_format == 1) {
    sif_prepare_heat_grid();
    career_push_page("HeatGrid");
    return;
  }
  series_list_heat();
  launch("event heat", "HeatResults");
}

void sif_heat_skip_to_race() {
  const Series& s = current();
  // With the player's heat ahead, only the heats before it are simulated: from heat 0 with the
  // player in 2, heats 0 and 1 are run. Otherwise the rest, the one on the page included, are run
  // and the mains begin at index 3.
  if (career.current_heat < s.player.session_group) {
    while (career.current_heat < s.player.session_group) simulate_heat_and_dry(career.current_heat);
    sif_goto_heat_page();
    return;
  }
  while (career.current_heat < s.session_count) simulate_heat_and_dry(career.current_heat);
  series_set_main_grids();
  career.current_main = kMains - 1;
  sif_goto_main_page();
}

void sif_prepare_heat_lap_times() {
  ev.laps_offset = 0;
  fill_laps("heat results", heat_lap_list);
}
void sif_heat_lap_times_up() {
  ev.laps_offset = career_scroll(ev.laps_offset, -1, heat_lap_list.count);
  fill_laps("heat results", heat_lap_list);
}
void sif_heat_lap_times_down() {
  ev.laps_offset = career_scroll(ev.laps_offset, 1, heat_lap_list.count);
  fill_laps("heat results", heat_lap_list);
}
void sif_prepare_main_lap_times() {
  ev.laps_offset = 0;
  fill_laps("main results", main_lap_list);
}
void sif_main_lap_times_up() {
  ev.laps_offset = career_scroll(ev.laps_offset, -1, main_lap_list.count);
  fill_laps("main results", main_lap_list);
}
void sif_main_lap_times_down() {
  ev.laps_offset = career_scroll(ev.laps_offset, 1, main_lap_list.count);
  fill_laps("main results", main_lap_list);
}

// --- Mains -------------------------------------------------------------------------

void sif_goto_main_page() {
  const int m = career.current_main;
  // The clamp keeps the letter within A to D even if the index has run out of range.
  const char letter = char('A' + std::clamp(m, 0, 3));
  {
    CareerSection info("main info");
    info.text("num laps", std::to_string(series_main_laps()));
    info.text("main", format_temp("%c %s", letter, career_text(kTextMain)));
    // The prize rule pays every main from the A main's maximum: the page
    // shows the most this main pays, nothing when it pays no prize.
    const int money = prize_main_best(m);
    info.text("prize money", money >= kPrizeMinimum ? sif_format_money(money) : "");
    wet_and_wind(info);
    // Mains count down, so a lower number is still to come: a player in main 1 is ahead while main
    // 3 is on the page. Only then is there a difference between skipping to his main and skipping
    // the remainder, so only then are the remainder controls shown.
    const bool player_to_come = player_main() >= 0 && player_main() < m;
    if (player_main() != m)
      info.text("skip label", career_text(player_to_come ? kTextSkipToMain : kTextSkipMains));
    career_control_visible("NonPlayerMain", "txtSkipRemainder", player_to_come);
    career_button_enabled("NonPlayerMain", "pbSkipRemainder", player_to_come);
  }
  if (player_main() == m) {
    if (m == 0) sndhand_announce_ui("intro a");
    career_push_page("PlayerMain");
  } else {
    career_push_page("NonPlayerMain");
  }
}

void sif_non_player_main_continue() {
  simulate_main(career.current_main, true);
  ++career.current_main;  // its results page goes on from it
  ev.main_offset = 0;
  sif_update_main_results();
  career_control_visible("MainResults", "bmpVertLine", false);
  career_button_enabled("MainResults", "pbViewAllLapTimes", false);
  // txtMain belongs to the column of promotions, and there is no main above 0 to be promoted to.
  career_control_visible("MainResults", "txtMain", career.current_main != 0);
}

void sif_prepare_main_results() {
  ev.main_offset = 0;
  sif_update_main_results();
  career_control_visible("MainResults", "bmpVertLine", true);
  career_button_enabled("MainResults", "pbViewAllLapTimes", true);
  career_control_visible("MainResults", "txtMain", career.current_main != 0);
}

void sif_update_main_results() {
  fill_rows("main results", main_results, ev.main_offset, true, "MainResults");
}
void sif_main_results_up() {
  ev.main_offset = career_scroll(ev.main_offset, -1, main_results.count);
  sif_update_main_results();
}
void sif_main_results_down() {
  ev.main_offset = career_scroll(ev.main_offset, 1, main_results.count);
  sif_update_main_results();
}

void sif_main_results_continue() {
  const Series& s = current();
  // Tests session_group, the main just driven, and not player_main, which may already give the
  // main the player was promoted to.
  if (s.player.session_group == career.current_main && main_results.player_place >= 0) {
    const int place = main_results.player_place;
    const int amount = prize_main(career.current_main, place);
    if (amount >= kPrizeMinimum) {
      start_prize_page("main results", "MainPrizeMoney", amount,
                       placing_text(kTextMainPlacing, place + 1, char('A' + career.current_main)));
      return;
    }
  }
  after_main_results();
}

void sif_main_prize_money_ok() {
  sif_prize_pay_pending();
  after_main_results();
}

void sif_prepare_main_grid() {
  series_list_main();
  write_starting_grid("MainGrid");
}

void sif_goto_main_grid() { with_repair_question(sif_goto_main_grid_confirmed); }
void sif_goto_main_grid_confirmed() {
  // As with the heats, format 1 shows the grid page first, while format 0 lists the drivers and
  // launches at once.
  if (career.event_format == 1) {
    sif_prepare_main_grid();
    career_push_page("MainGrid");
    return;
  }
  series_list_main();
  launch("event main", "MainResults");
}

void sif_main_skip_to_race() {
  const int pm = player_main();
  // From main 3 with the player in 1, mains 3 and 2 are simulated and his page opens. If his main
  // is not ahead, the loop below runs through main 0 and leaves -1, which is put back to 0.
  if (pm >= 0 && pm < career.current_main) {
    while (career.current_main > pm) simulate_main(career.current_main, true);
    sif_goto_main_page();
    return;
  }
  while (career.current_main >= 0) simulate_main(career.current_main, true);
  career.current_main = 0;
  sif_finish_event();
}

// --- The end of an event -------------------------------------------------------------

void sif_finish_event() {
  const Series& s = current();
  // A player who took part in nothing gets no appearance or sponsor money, and no sponsor
  // commitment is used up.
  if (!s.took_part) {
    sif_update_event_over();
    career_push_page("EventOver");
    return;
  }
  const int appearance = prize_appearance();
  const int t = garage_vehicle_type();
  const int sponsor = career.sponsor[t];
  int sponsor_money = 0;
  {
    CareerSection info("appearance info");
    info.text("appearance money", sif_format_money(appearance));
    if (sponsor >= 0) {
      sponsor_money = sponsor_series_money(sponsor, t);
      char text[128];
      career_format(text, sizeof text, career_text(kTextSponsorPays),
                    {CareerArg(sponsor_display_name(sponsor))});
      info.text("sponsor message", text);
      info.text("sponsor money", sif_format_money(sponsor_money));
      // One event of the commitment to the sponsor of this vehicle type is used up.
      career.commitment[t] -= 1;
    } else {
      info.text("sponsor message", "");
      info.text("sponsor money", "");
    }
  }
  // The page has two layouts for the appearance money: the High controls leave room for the
  // sponsor's lines, and the Mid ones stand alone without a sponsor.
  for (const char* c :
       {"txtAppearanceMoneyHigh", "strAppearanceMoneyHigh", "strSponsorMoney", "strSponsorPaysYou"})
    career_control_visible("AppearanceMoney", c, sponsor >= 0);
  for (const char* c : {"txtAppearanceMoneyMid", "strAppearanceMoneyMid"})
    career_control_visible("AppearanceMoney", c, sponsor < 0);
  career_push_page("AppearanceMoney");
  // Both sums are started as one amount, so 500 for appearing and 1,000 from the sponsor are paid
  // together as 1,500.
  sif_prize_start(appearance + sponsor_money);
}

void sif_appearance_money_ok() {
  sif_prize_pay_pending();
  sif_update_event_over();
  career_push_page("EventOver");
}

void sif_update_event_over() {
  const Series& s = current();
  const SeriesEvent* e = series_current_event();
  CareerSection info("event info");
  info.text("series", series_display_name(career.current_series));
  info.text("series 2", "");
  if (e) {
    info.text("event date",
              format_temp("%s,", calendar_weekday_name(calendar_weekday(career.year, e->day))));
    // The calendar counts days of the month from 0, and the suffix has to fit the number shown.
    const int dom = calendar_day_of_month(career.year, e->day) + 1;
    info.text(
        "event date 2",
        format_temp("%d%s %s, %d", dom, calendar_ordinal_suffix(dom),
                    calendar_month_name(calendar_month_of_day(career.year, e->day)), career.year));
    const int track = tracklist_find_track(e->track);
    info.text("track", track >= 0 ? tracklist_get_display_name(track) : e->track);
  }
  info.text("event number", of_text(career.current_event + 1, s.num_events));
  info.text("vehicle class", carlist_get_class_name(series_class(career.current_series)));
  info.text("best result", results_outcome_text());
  info.text("total winnings", sif_format_money(career.event_winnings));
  // Shows only what this event brought: 120 points now against 95 at entry give 25.
  info.text("championship points", std::to_string(s.player.points - s.points_at_entry));
}

void sif_event_over_continue() {
  if (GarageCar* g = garage_current_car())
    g->engine_repair_limit = g->chassis_repair_limit = g->gearbox_repair_limit = 1.0f;
  const int t = vehicle_type_of_series();
  sponsor_end_of_contract(t);
  const Series& s = current();
  // current_event counts from 0, so index 9 of 10 events is the last. The standings are sorted
  // before the series pages read the player's place.
  if (career.current_event + 1 >= s.num_events) {
    series_sort_standings();
    if (!sif_begin_series_over(0))
      ETRACE_FATAL("just had last event for a series, but haven't entered any series??");
    return;
  }
  {
    CareerSection p("player data");
    p.text("current series", "");
  }
  sif_prepare_for_garage_car();
  if (qsshell_page_on_stack("SeasonMenu")) qsshell_back_to_page("SeasonMenu");
  sponsor_build_offers(t);
  // The sponsor page opens only when the offers have changed and the player owns a car. It is
  // prepared before it is pushed, and the message box comes on top of it.
  if (sponsor_offers_changed(t) && garage_count() > 0) {
    sif_prepare_sponsors();
    career_push_page("Sponsorship");
    qsshell_message_box(career_text(787), career_text(kTextOk), nullptr);
  }
}

// Reports the first series from `first` on in which the player entered an event, and returns 1
// once its page is pushed, or 0 when none is left. The continue commands call it again from the
// next index, so the series are reported one after another until 0 starts the new season.
int sif_begin_series_over(int first) {
  for (int i = first; i < series_count(); ++i) {
    const Series* s = series_get_record(i);
    if (!s || s->events_entered <= 0) continue;
    ev.reported_series = i;
    {
      CareerSection info("series info");
      info.text("series", series_display_name(i));
      info.text("vehicle class", carlist_get_class_name(series_class(i)));
      info.text("events entered", of_text(s->events_entered, s->num_events));
      info.text("series points", std::to_string(s->player.points));
      // driver_count leaves the player out, so one is added: place index 2 among 19 others reads
      // as 3 of 20.
      info.text("position", of_text(s->player_place + 1, s->driver_count + 1));
    }
    {
      CareerSection list("series list");
      list.number("button selected", i);
    }
    const int place = s->player_place + 1;
    career.highlights.push_back(format_temp("%d - %d%s %s %s", career.year, place,
                                            calendar_ordinal_suffix(place),
                                            career_text(kTextPosition), series_display_name(i)));
    career_push_page("SeriesOver");
    return 1;
  }
  return 0;
}

void sif_series_over_continue() {
  const int i = ev.reported_series;
  const Series* s = series_get_record(i);
  const int saved = career.current_series;
  // prize_series takes only the place, so the reported series is made the current one for the call
  // and the earlier index is put back straight after.
  career.current_series = i;
  const int amount = s ? prize_series(s->player_place) : 0;
  career.current_series = saved;
  if (s && amount >= kPrizeMinimum) {
    start_prize_page("series results", "SeriesPrizeMoney", amount,
                     placing_text(kTextSeriesPlacing, s->player_place + 1, 0));
    return;
  }
  if (!sif_begin_series_over(i + 1)) sif_new_season();
}

void sif_series_prize_money_ok() {
  sif_prize_pay_pending();
  const Series* s = series_get_record(ev.reported_series);
  // Only the series winner, place 0, gets the animation, and only if that command is installed.
  if (s && s->player_place == 0)
    if (ShellCommandFn win = named_command("ifStartWinningAnimation")) win();
  if (!sif_begin_series_over(ev.reported_series + 1)) sif_new_season();
}

// The page name is noted before the box opens, because the answer comes back through a callback
// without arguments that has to know where the event stood.
void sif_skip_remainder_prompt() {
  ev.skip_page = qsshell_current_page_name();
  qsshell_question_box(career_text(kTextSkipRestQuestion), career_text(kTextBoxOk),
                       career_text(kTextBoxCancel), sif_skip_remainder_prompt_yes, nullptr);
}

void sif_skip_remainder_prompt_yes() {
  if (ev.skip_page.empty()) ETRACE_FATAL("saved_page_name is NULL");
  Series& s = current();
  // Points still pending are added to the total and zeroed, so that they cannot be counted a
  // second time.
  s.player.points += s.pending_points;
  s.pending_points = 0;
  career.player_scores = 0;
  const std::string& page = ev.skip_page;
  // Runs the heats from `from` on, sets the grids from them and then runs the mains from 3 to 0.
  // Nothing dries the track here, as the player drives no more sessions in this event.
  const auto simulate_heats_and_mains = [&](int from) {
    for (int h = from; h < s.session_count; ++h) simulate_heat(h, false);
    series_set_main_grids();
    for (int m = kMains - 1; m >= 0; --m) simulate_main(m, false);
  };
  // The page tells how much of the event is left. Before qualifying is over, an order, results and
  // heats have to be made first; from a heat or main page the session on that page is included in
  // what is simulated.
  if (page == "PreEventInfo" || page == "PracticeSession" || page == "EventPracticeResults" ||
      page == "QualifyingSession") {
    series_assign_qualifying_order(1);
    qualify_record.extra = 1;
    results_generate_qualifying();
    series_assign_heats();
    simulate_heats_and_mains(0);
  } else if (page == "NonPlayerHeat" || page == "PlayerHeat" || page == "HeatGrid") {
    simulate_heats_and_mains(career.current_heat);
  } else if (page == "NonPlayerMain" || page == "PlayerMain" || page == "MainGrid") {
    for (int m = career.current_main; m >= 0; --m) simulate_main(m, false);
  } else {
    ETRACE_FATAL("Can't skip remainder of event from page '%s'", page.c_str());
  }
  // The loops leave -1 here. The noted page is cleared as well, so a further Yes without a new
  // question is caught as fatal.
  career.current_main = 0;
  ev.skip_page.clear();
  sif_finish_event();
}

// Replaces the whole page state, so the offsets return to 0, the reported series to -1 and the
// noted page to empty.
void sif_event_clear_pages() { ev = EventPages{}; }

void sif_event_test_reset() { sif_event_clear_pages(); }
