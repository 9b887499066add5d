/*
 * Draws the computer drivers' laps from the track's statistics, sorts the results into places, and
 * writes the event outcome text and the quick race report. Statistics loaded into the shared event
 * notes give each driver a mean and deviation, and laps are drawn around these, so a track must be
 * loaded before a pace is asked for. The heat and main generators leave their entries in slot
 * order; a separate sort call works out the places. A new career drops the event notes, while the
 * program's texts and clock outlive it.
 */
#include "career/results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "FilePacker/misc.h"
#include "FilePacker/pack_int.h"
#include "career/calendar.h"
#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/career_state.h"
#include "career/results_text.h"
#include "career/series.h"
#include "career/shop.h"
#include "catalogue/gamelink.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/random.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"

QualifyingList qualifying_results;

namespace {

constexpr float kFloorOfMean = 0.5f;  // no drawn lap below half the mean lap
constexpr float kFloorSeconds = 1.0f;
constexpr float kMinDifficulty = 0.01f;  // a race difficulty at or below 0 divides by this
constexpr int kTextSize = 128;

// The career's event in progress: the track's statistics and the outcome
// noted so far; cleared with the career's sessions.
struct EventNotes {
  // Written by results_load_ai_stats and read by results_driver_pace, so a pace belongs to
  // whichever track was loaded last.
  TrackAiStats stats;
  char outcome[256] = "";
} event;

// The program's: the texts loaded with the menus and the report's clock.
struct ProgramTexts {
  char entered[kTextSize] = "", practice_started[kTextSize] = "", practice_done[kTextSize] = "";
  char qualifying[kTextSize] = "", heat[kTextSize] = "", main[kTextSize] = "";
  // Null means std::time; a set function makes the report's date line predictable.
  std::time_t (*clock_now)() = nullptr;
} program;

float read_float(Store* s, const char* key, float def) { return store_get_float(s, key, def); }

// Every text buffer has kTextSize bytes, so a longer language text is cut at 127 characters.
void copy_text(char* out, int id) { std::snprintf(out, kTextSize, "%s", career_text(id)); }

const SeriesDriver* player_entry() {
  const Series* s = series_current();
  return s ? &s->player : nullptr;
}

struct Pace {
  float mean = 0.0f, sd = 0.0f;
};

// The ability is a separate argument because a main passes one altered by the spread modifier
// instead of the driver's own.
Pace driver_pace(const SeriesDriver* d, float ability) {
  Pace p;
  results_driver_pace(d->shop_car_name.c_str(), ability, &p.mean, &p.sd);
  return p;
}

// The series store's "drivers"/"spread modifier" (default 1).
float spread_modifier() {
  Store* store = series_store(career.current_series);
  if (!store) return 1.0f;
  store_push_section(store, "drivers");
  const float k = store_get_float(store, "spread modifier", 1.0f);
  store_pop_section(store);
  return k;
}

// Drives one whole drawn lap.
void whole_lap(SessionResult& e, const Pace& p) {
  // The smaller of best_lap and the new lap is kept, so best_lap must start at kNoLapTime, not 0,
  // or no drawn lap would ever replace it.
  const int32_t lap = results_draw_lap(p.mean, p.sd);
  e.race_time += lap;
  e.best_lap = std::min(e.best_lap, lap);
  e.laps += 1;
}

// Finishes the lap the car is on: the rest of a drawn lap.
void finish_lap(SessionResult& e, const Pace& p) {
  // Only the undriven part of the lap is drawn. At progress 2.25 the rest is 0.75; with 500
  // hundredths already on the lap and a drawn lap of 2000, the lap ends at 500 + 1500 = 2000 and
  // the race time grows by 1500. A progress below 0 counts as 0, which leaves a whole lap to
  // drive.
  const float position = std::max(e.race_progress, 0.0f);
  const float rest = std::floor(position) + 1.0f - position;
  const int32_t lap_end =
      e.current_lap_time + int32_t(float(results_draw_lap(p.mean, p.sd)) * rest);
  e.best_lap = std::min(e.best_lap, lap_end);
  e.race_time += lap_end - e.current_lap_time;
  e.laps += 1;
}

// Simulates a session without the player: the computer car with the smallest race time drives the
// next lap, until one has driven the full distance. The other computer cars then get one more lap
// each. The table is left unsorted.
void generate_session(SessionResultTable& table, int laps, bool main, const char* broken) {
  const Series* s = series_current();
  const SeriesEvent* ev = series_current_event();
  if (!s || !ev) ETRACE_FATAL("%s", broken);
  results_load_ai_stats(ev->track);
  const int count = int(s->session_list.size());
  if (count > kCarSlots) ETRACE_FATAL("%s", broken);
  const SeriesDriver* player = &s->player;
  // The strongest computer ability is the fixed point of the main's spread: ability becomes top *
  // (ability / top)^k. With top 1.0 and k 2, an ability of 0.5 drops to 0.25 while the top driver
  // keeps his; a k below 1 draws the field together instead.
  float top = 0.0f;
  for (const SeriesDriver* d : s->session_list)
    if (d != player) top = std::max(top, d->ability);
  const float k = main ? spread_modifier() : 1.0f;

  table = SessionResultTable{};
  table.count = count;
  Pace pace[kCarSlots];
  for (int i = 0; i < count; ++i) {
    const SeriesDriver* d = s->session_list[size_t(i)];
    SessionResult& e = table.entries[i];
    e.driver = d;
    e.best_lap = kNoLapTime;
    e.laps = 0;
    // The player stays in his slot with no laps and no time, and the lap loop below passes over
    // him.
    if (d == player) {
      e.race_time = kNoLapTime;
      continue;
    }
    e.race_time = 0;
    float ability = d->ability;
    // The two tests for values above 0 avoid a division by zero and a negative base in pow, which
    // gives NaN for a fractional k. Such a driver keeps his plain ability.
    if (main && top > 0.0f && ability > 0.0f) ability = top * std::pow(ability / top, k);
    pace[i] = driver_pace(d, ability);
  }
  // Ends because each drawn lap lasts at least one second, so the car that is behind in time is
  // overtaken by another sooner or later and lap counts keep rising.
  for (;;) {
    int next = -1;
    for (int i = 0; i < count; ++i) {
      if (table.entries[i].driver == player) continue;
      // The strict comparison gives the turn to the lower slot when times are equal, as they all
      // are at the start.
      if (next < 0 || table.entries[i].race_time < table.entries[next].race_time) next = i;
    }
    if (next < 0) ETRACE_FATAL("%s", broken);
    whole_lap(table.entries[next], pace[next]);
    if (table.entries[next].laps < laps) continue;
    // These cars have fewer than `laps` laps here, since the first to reach that number ends the
    // loop, so the extra lap cannot take them past the distance.
    for (int i = 0; i < count; ++i)
      if (i != next && table.entries[i].driver != player) whole_lap(table.entries[i], pace[i]);
    break;
  }
}

void sort_table(SessionResultTable& t) {
  const int count = std::clamp(t.count, 0, kCarSlots);
  for (int i = 0; i < count; ++i) {
    // A car without a lap has no time to show (never 0.00).
    if (t.entries[i].laps <= 0) t.entries[i].race_time = t.entries[i].best_lap = kNoLapTime;
  }
  // The player's slot is found before sorting because the entries themselves stay put;
  // results_sort_table fills `order` and returns the place belonging to that slot. The slot is -1
  // when he is not in the table.
  const SeriesDriver* player = player_entry();
  int player_slot = -1;
  for (int i = 0; i < count; ++i)
    if (t.entries[i].driver == player) player_slot = i;
  t.player_place = results_sort_table(t.entries, count, player_slot, t.order);
}

// "Www Mmm dd hh:mm:ss yyyy" of the local time, English names.
std::string date_line(std::time_t when) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&when, &t);
  char out[64];
  std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %d", kDays[std::clamp(t.tm_wday, 0, 6)],
                kMonths[std::clamp(t.tm_mon, 0, 11)], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return out;
}

// Pads on the right and never cuts, so a text longer than the width pushes the later columns of
// its row along.
std::string padded(const std::string& text, size_t width) {
  std::string s = text;
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string right(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string time_or_dnf(int32_t t) { return t == kNoLapTime ? "DNF" : results_format_time(t); }

// Gives an empty text for an entry outside the shop catalogue or a skin outside the skin list, so
// the report shows a blank car column.
std::string skin_display_of_shop_entry(int entry) {
  if (entry < 0 || entry >= shop_catalogue.count) return "";
  const int skin = shop_catalogue.skin_index[size_t(entry)];
  return skin >= 0 && skin < skinlist_count ? skinlist_get_display_name(skin) : "";
}

}  // namespace

void results_load_ai_stats(const char* track) {
  const int index = tracklist_get_track_index(track);
  Store* store = tracklist_stores[size_t(index)];
  // The cars' pace factor reads the difficulty of the game store's track.
  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", tracklist_names[size_t(index)].c_str());
  store_pop_section(main_store);

  const int game = gamelink_get_track_game_id(index);
  store_push_section(store, "AI lap times");
  TrackAiStats s;
  // For game 1 the stored best and worst means are first taken at three quarters and then scaled
  // by the simulation level: 1.1125 - level * 0.125. Level 0.8 gives 1.0125 and level 1 gives
  // 0.9875, so a higher level makes for shorter laps. Other games have their own "sim" means and
  // need no scaling.
  if (game == 1) {
    s.best_mean = read_float(store, "best mean", -1.0f) * 0.75f;
    s.worst_mean = read_float(store, "worst mean", -1.0f) * 0.75f;
    s.base_mean = read_float(store, "base mean", s.best_mean);
    store_push_section(main_store, "drive options");
    const float level = store_get_float(main_store, "simulation level", 0.8f);
    store_pop_section(main_store);
    const float scale = 1.1125f - level * 1.25f * 0.1f;
    s.best_mean *= scale;
    s.worst_mean *= scale;
  } else {
    s.best_mean = read_float(store, "best sim mean", -1.0f);
    s.worst_mean = read_float(store, "worst sim mean", -1.0f);
    s.base_mean = read_float(store, "base mean", s.best_mean);
  }
  s.race_difficulty = read_float(store, "race difficulty", 1.0f);
  s.best_sd = read_float(store, "best std dev", -1.0f);
  s.worst_sd = read_float(store, "worst std dev", -1.0f);
  store_pop_section(store);
  // Written as a negated comparison so that NaN is refused too; a missing key reads as -1 and
  // fails the same way.
  if (!(s.best_sd >= 0.0f))
    ETRACE_FATAL("best std dev AI time for track %s is missing or negative (%d)", track,
                 int(s.best_sd));
  if (!(s.worst_sd >= 0.0f))
    ETRACE_FATAL("worst std dev AI time for track %s is missing or negative (%d)", track,
                 int(s.worst_sd));
  // Assigned only after both checks, so event.stats never holds a half-read track.
  event.stats = s;
}

const TrackAiStats& results_ai_stats() { return event.stats; }

// The car's factor times the ability gives e, which is placed on a line between the track's means.
// Above difficulty 1 the line bends at the base mean: with worst 24, base 22, best 20 and
// difficulty 1.5, e = 0.5 gives 23 and e = 1.25 gives 21. Otherwise it runs straight from worst to
// best, reached when e equals the difficulty. The deviation always uses one straight line. Nothing
// is clamped, so an e above the difficulty goes beyond the best values.
void results_driver_pace(const char* shop_car, float ability, float* mean, float* deviation) {
  float factor = 1.0f;
  shop_car_ai_pace_factor(shop_get_car(shop_car), &factor);
  const float e = factor * ability;
  const TrackAiStats& stats = event.stats;
  const float r = stats.race_difficulty;
  const float r_div = r > kMinDifficulty ? r : kMinDifficulty;
  if (r > 1.0f && e > 1.0f)
    *mean = stats.base_mean + (e - 1.0f) / (r - 1.0f) * (stats.best_mean - stats.base_mean);
  else if (r > 1.0f)
    *mean = stats.worst_mean + e * (stats.base_mean - stats.worst_mean);
  else
    *mean = stats.worst_mean + e / r_div * (stats.best_mean - stats.worst_mean);
  *deviation = stats.worst_sd + e / r_div * (stats.best_sd - stats.worst_sd);
}

int32_t results_draw_lap(float mean, float deviation) {
  const float seconds = random_gaussian(mean, deviation) * shop_car_gearbox_damage_resistance();
  // The floor comes from the plain mean, before the gearbox factor. A mean of 20 s gives a floor
  // of 10 s, so a draw of 7.3 s becomes 1000 hundredths; a mean of 1.5 s gives the one-second
  // floor. A draw that is not finite also becomes the floor.
  const float floor = std::max(mean * kFloorOfMean, kFloorSeconds);
  const float lap = std::isfinite(seconds) ? std::max(seconds, floor) : floor;
  return int32_t(std::min(lap * 100.0f, float(kNoLapTime - 1)));
}

void results_generate_qualifying() {
  Series* s = series_current();
  const SeriesEvent* ev = series_current_event();
  if (!s || !ev) return;
  results_load_ai_stats(ev->track);
  QualifyingList& q = qualifying_results;
  // The list is emptied first, so calling this again for a later event replaces the old one.
  q.count = 0;
  q.player_place = -1;
  const SeriesDriver* player = &s->player;
  for (SeriesDriver* d : s->session_list) {
    if (q.count >= kQualifyingListSize)
      ETRACE_FATAL("Over %d drivers in qualifying", kQualifyingListSize);
    int32_t time = kNoLapTime;
    if (d == player) {
      // Only entries 1 and 2 of the record are compared. If one of them is kNoLapTime the other
      // wins, as no-time is the larger value.
      if (qualify_record.extra == 0)
        time = std::min(qualify_record.times[1], qualify_record.times[2]);
    } else {
      const Pace p = driver_pace(d, d->ability);
      time = results_draw_lap(p.mean, p.sd);
    }
    // Kept on the driver as well as in the list, because a saved game stores each driver's
    // qualifying time from there.
    d->qualifying_time = time;
    q.entries[q.count++] = QualifyingEntry{time, d};
  }
  std::stable_sort(
      q.entries, q.entries + q.count,
      [](const QualifyingEntry& a, const QualifyingEntry& b) { return a.time < b.time; });
  // The player is looked up only now, since sorting has moved the entries.
  for (int i = 0; i < q.count; ++i)
    if (q.entries[i].driver == player) q.player_place = i;
}

void results_generate_heat() {
  generate_session(heat_results, series_heat_laps(), false, "results_generate_heat() is broken");
}

void results_generate_main() {
  generate_session(main_results, series_main_laps(), true, "results_generate_main() is broken");
}

// Works in three steps: tidy each entry and decide who is still running, drive those cars to their
// end, then clear the running flags. The player's and driverless entries are never driven on.
// Without a current event no laps are drawn and the running cars simply stop.
void results_complete_player_session(SessionResult* entries, int count, int laps) {
  count = std::clamp(count, 0, kCarSlots);
  const SeriesEvent* ev = series_current_event();
  if (ev) results_load_ai_stats(ev->track);
  const SeriesDriver* player = player_entry();
  Pace pace[kCarSlots];
  bool someone_finished = false;
  for (int i = 0; i < count; ++i) {
    SessionResult& e = entries[i];
    const bool computer = e.driver && e.driver != player;
    if (e.laps < 0) {
      // Never crossed the line: no lap, no time, out of the race.
      e.laps = 0;
      if (computer) {
        e.race_time = 0;
        e.race_progress = 0.0f;
      }
      e.running = 0;
    } else if (computer && e.running && e.laps < laps) {
      // A car stopped in mid-race continues from its time at the end of the session, the base to
      // which the drawn laps are added.
      e.race_time = e.race_time_at_end;
    }
    if (!computer) e.running = 0;
    // Filled only for running computer cars. The code below reads pace[i] only where `running` is
    // set, so the two conditions must stay in step.
    if (computer && e.running) pace[i] = driver_pace(e.driver, e.driver->ability);
    if (computer && e.running && e.laps >= laps) e.running = 0;
    // Any entry with the full distance counts, the player's included; it decides whether the rest
    // finish just the lap they are on or race on.
    someone_finished = someone_finished || e.laps >= laps;
  }
  if (someone_finished || !ev) {
    for (int i = 0; i < count; ++i)
      if (entries[i].running && ev) finish_lap(entries[i], pace[i]);
  } else {
    // The same race by smallest time as in generate_session, but limited to running cars and
    // starting from where each one stood.
    for (;;) {
      int next = -1;
      for (int i = 0; i < count; ++i)
        if (entries[i].running && (next < 0 || entries[i].race_time < entries[next].race_time))
          next = i;
      if (next < 0) break;
      SessionResult& e = entries[next];
      // race_progress is never updated here, so this test separates the first, partly driven lap
      // from later ones. A car with 3 laps at progress 3.4 fails it and finishes the remaining
      // 0.6; it then has 4 laps, and 4 >= 3.4 sends it to whole laps.
      if (float(e.laps) >= e.race_progress)
        whole_lap(e, pace[next]);
      else
        finish_lap(e, pace[next]);
      if (e.laps < laps) continue;
      // The winner is left out; every other running car completes one more lap, partial or whole,
      // and the race is over.
      for (int i = 0; i < count; ++i) {
        if (i == next || !entries[i].running) continue;
        if (float(entries[i].laps) >= entries[i].race_progress)
          whole_lap(entries[i], pace[i]);
        else
          finish_lap(entries[i], pace[i]);
      }
      break;
    }
  }
  for (int i = 0; i < count; ++i) entries[i].running = 0;
}

void results_sort_heat() { sort_table(heat_results); }
void results_sort_main() { sort_table(main_results); }

int results_find_best_lap_index(const PlayerLapList* list) {
  const int count = std::clamp(list->count, 0, kLapListSize);
  if (count == 0) return -1;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (list->times[i] < list->times[best]) best = i;
  return best;
}

bool results_add_lap(PlayerLapList* list, int32_t hundredths) {
  if (list->count < 0 || list->count >= kLapListSize) return false;
  list->times[list->count++] = hundredths;
  return true;
}

// The outcome notes work from these copies; until this has run they are empty.
void results_load_texts() {
  copy_text(program.entered, 166);
  copy_text(program.practice_started, 194);
  copy_text(program.practice_done, 123);
  copy_text(program.qualifying, 495);
  copy_text(program.heat, 459);
  copy_text(program.main, 460);
}

void results_note_event_entered() {
  std::snprintf(event.outcome, sizeof event.outcome, "%s", program.entered);
}
void results_note_practice_started() {
  std::snprintf(event.outcome, sizeof event.outcome, "%s", program.practice_started);
}
void results_note_practice_completed() {
  std::snprintf(event.outcome, sizeof event.outcome, "%s", program.practice_done);
}

// The arguments go in the order place, ordinal suffix, and for a heat or main its number or letter
// third. The language texts depend on that order.
void results_note_qualifying_place(int place) {
  career_format(event.outcome, sizeof event.outcome, program.qualifying,
                {CareerArg(place), CareerArg(calendar_ordinal_suffix(place))});
}

void results_note_heat_place(int heat, int place) {
  career_format(event.outcome, sizeof event.outcome, program.heat,
                {CareerArg(place), CareerArg(calendar_ordinal_suffix(place)), CareerArg(heat)});
}

// Main 1 becomes the letter B; numbers outside 0 to 3 are clamped to A or D so that no other
// character can appear.
void results_note_main_place(int main, int place) {
  career_format(event.outcome, sizeof event.outcome, program.main,
                {CareerArg(place), CareerArg(calendar_ordinal_suffix(place)),
                 CareerArg(char('A' + std::clamp(main, 0, 3)))});
}

const char* results_outcome_text() { return event.outcome; }

void results_write_quick_race_report() {
  const char* kName = "qr_results.txt";
  const std::string stars(80, '*');
  const std::time_t now = program.clock_now ? program.clock_now() : std::time(nullptr);
  std::string out = "\nQuick race session ended at: " + date_line(now) + "\n\n";

  store_push_section(main_store, "");
  const std::string track = store_get_string(main_store, "track data source", "");
  store_pop_section(main_store);
  // A track that is not in the list is reported under its stored name instead of a display name.
  const int track_index = tracklist_find_track(track.c_str());
  out += "Track\n-----\n";
  out += std::string("Name   : ") +
         (track_index >= 0 ? tracklist_get_display_name(track_index) : track.c_str()) + "\n\n";

  const QuickRaceResultTable& q = quick_race_results;
  const int count = std::clamp(q.count, 0, kCarSlots);
  // The player's row: the entry at the player's place (the only one in a
  // race of one car).
  const int player_slot = count < 2 ? 0 : q.order[std::clamp(q.player_place, 0, count - 1)];
  out += "Player\n------\n";
  if (count > 0) {
    const QuickRaceResult& p = q.entries[std::clamp(player_slot, 0, count - 1)];
    out += std::string("Name   : ") + p.name + "\n";
    out += "Number : " + std::to_string(p.number) + "\n";
    out += "Car    : " + skin_display_of_shop_entry(p.shop_entry) + "\n";
  }
  out += "\nRace Results\n------------\n";
  out += "POS | DRIVER               | CAR                  | BEST LAP |  RACE TIME | LAPS\n";
  out += std::string(80, '-') + "\n";
  for (int place = 0; place < count; ++place) {
    // `order` turns the place into a slot. The slot is clamped so that a bad value cannot index
    // outside the entries in use.
    const QuickRaceResult& r = q.entries[std::clamp(q.order[place], 0, count - 1)];
    char pos[16], laps[16];
    std::snprintf(pos, sizeof pos, "%3d", place + 1);
    std::snprintf(laps, sizeof laps, "%3d", r.result.laps);
    out += std::string(pos) + " | " +
           padded(std::string(r.name) + " (" + std::to_string(r.number) + ")", 20) + " | " +
           padded(skin_display_of_shop_entry(r.shop_entry), 20) + " | " +
           right(time_or_dnf(r.result.best_lap), 8) + " | " +
           right(time_or_dnf(r.result.race_time), 10) + " | " + laps + "\n";
  }
  out += "\nPlayer's Lap Times\n------------------\nLAP |   LAP TIME\n----------------\n";
  const int lap_count = std::clamp(quick_race_lap_list.count, 0, kLapListSize);
  for (int i = 0; i < lap_count; ++i) {
    char lap[16];
    std::snprintf(lap, sizeof lap, "%3d", i + 1);
    out += std::string(lap) + " | " + right(time_or_dnf(quick_race_lap_list.times[i]), 10) + "\n";
  }
  out += "\n" + stars + "\n";
  // Appended to the old report, in CR LF lines as the game's text files are;
  // a disk that takes nothing more is told and the race's pages go on.
  own_file_append_report(kName, misc_text_crlf(stars + "\n"), misc_text_crlf(out));
}

void results_set_clock(std::time_t (*now)()) { program.clock_now = now; }

void results_clear_career() {
  qualifying_results = QualifyingList{};
  // The cleared list has 0 here, which would mean first place, so "not listed" has to be set
  // separately.
  qualifying_results.player_place = -1;
  event = EventNotes{};
}

void results_test_reset() {
  results_clear_career();
  program = ProgramTexts{};
}
