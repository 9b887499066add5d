/*
 * Keeps the career's series in one file-wide list of slots, each pairing the data store of a
 * series with the record that changes as the season runs. The slots have to be filled first;
 * building schedules and setting up drivers then loop over whatever slots exist and turn store
 * data into events and a driver field. Sorting turns the points and qualifying times in those
 * records into standings. The lap functions instead start from the current series, event and race
 * length held in the career. Callers name a series by its index in the list, which shifts when
 * series are dropped.
 */
#include "career/series.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "career/calendar.h"
#include "career/career_state.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "core/random.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// The slot owns its store, but through a plain pointer without a destructor: whoever removes a
// slot must call store_free, and moving a slot simply hands the pointer on.
struct SeriesSlot {
  std::string name;
  Store* store = nullptr;
  Series record;
};
std::vector<SeriesSlot> slots;

// The ability formula in setup_series_drivers has 1/58 written out as a constant, so it has to
// change together with this count.
constexpr int kStoreDrivers = 59;  // "driver 0" .. "driver 58" of a series store
constexpr int kLastEventDay = 290;
constexpr int kFirstEventDay = 20;
constexpr int kMaxLaps = 100;
constexpr int kNumberDraws = 100000;  // car-number draws before the draw is given up
constexpr float kDifficulty[3] = {0.65f, 0.86f, 1.0f};
// Indexed by opponent level. No entry may exceed kStoreDrivers, since left_out_drivers works with
// the difference.
constexpr int kDriversByLevel[3] = {55, 59, 47};

bool valid(int index) { return index >= 0 && index < int(slots.size()); }

// Reads with a section pushed and popped again.
struct Section {
  Section(Store* s, const char* name) : store(s) { store_push_section(store, name); }
  ~Section() { store_pop_section(store); }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  Store* store;
};

int read_int(Store* store, const char* section, const char* key, int def) {
  Section s(store, section);
  return store_get_int(store, key, def);
}

// The clamp to 0..2 lets callers index the three-entry tables above with the result; a missing
// option counts as 0.
int game_logic_option(const char* key) {
  Section s(main_store, "game logic options");
  return std::clamp(store_get_int(main_store, key, 0), 0, 2);
}

void load_store(Store* store, const std::string& path) {
  store_set_filename(store, path.c_str());
  if (store_load(store) != 0)
    ETRACE_FATAL("Error loading series store %s: %s", path.c_str(),
                 store_error_text(store_get_error(store)));
  // A load leaves the last section of the file current.
  store_set_section(store, "");
}

// The Saturday on or before `day` within the same year; -1 when that
// would be before day 0.
int back_to_saturday(int year, int day) {
  // A Saturday gives 0 and stays where it is. The + 7 keeps the remainder from going negative when
  // the weekday's number is below kSaturday's. The result can fall below 0 early in the year, so
  // callers have to check it.
  const int back = (calendar_weekday(year, day) - kSaturday + 7) % 7;
  return day - back;
}

// Works from the end of the season to its start: the last event is fixed, the others are spaced
// evenly before it, then all but the last are moved by random whole weeks. Every step is a
// multiple of 7 days, so events stay on Saturdays.
void build_schedule(int index) {
  SeriesSlot& slot = slots[size_t(index)];
  Series& s = slot.record;
  Store* store = slot.store;
  const char* name = slot.name.c_str();
  const int year = career.year;
  s.events.clear();
  s.num_events = 0;
  const int n = read_int(store, "", "num events", -1);
  if (n <= 0) ETRACE_FATAL("number of events in series '%s' is invalid or missing (%d)", name, n);
  s.events.resize(size_t(n));
  for (int k = 0; k < n; ++k) {
    Section sec(store, format_temp("event %d", k));
    const char* track = store_get_string(store, "track", nullptr);
    if (!track) ETRACE_FATAL("event %d in series '%s' is missing its track", k, name);
    s.events[size_t(k)] = SeriesEvent{0, track, store_get_int(store, "award points", 1)};
  }
  s.num_events = n;

  // The last event on the Saturday on or before day 290; the others
  // stepped back evenly towards day 20 (a one-event series has no step).
  s.events[size_t(n - 1)].day = back_to_saturday(year, kLastEventDay);
  if (n > 1) {
    float d = float(s.events[size_t(n - 1)].day);
    // With three events and the last on day 287, the step is (287 - 20) / 2 = 133.5, giving 153.5
    // and 20 before the move to Saturdays. d itself is never rounded, so the Saturday shifts don't
    // add up from event to event.
    const float step = (d - float(kFirstEventDay)) / float(n - 1);
    for (int k = n - 2; k >= 0; --k) {
      d -= step;
      int day = d >= 0.0f ? int(d) : -1;
      // With a step under 7 days two events can land on the same Saturday; the loop below then
      // moves the earlier one back a week at a time until the order is strict.
      if (day >= 0) day = back_to_saturday(year, day);
      if (day >= 0)
        while (day >= s.events[size_t(k + 1)].day) day -= 7;
      // Stepping back past the start of the year would wrap into the year
      // before.
      if (day < 1) ETRACE_FATAL("too many events in series '%s' to fit into a year!", name);
      s.events[size_t(k)].day = day;
    }
  }

  // Whole weeks of jitter for every event but the last, first later than
  // day 20 and the previous event, then on or before day 290 and before the
  // next event. The second adjustment may undo the first; when it would
  // take the event before the first day of the year (next events crowded
  // at the start of the year) the event keeps its unjittered day, which
  // lies before the next event and after the previous one.
  for (int k = 0; k + 1 < n; ++k) {
    // Both numbers are drawn for every event, in separate initialisers, so the order of the draws
    // is fixed and each event uses up the same number of them.
    const int r1 = game_rand(), r2 = game_rand();
    // The first event moves 0 to 3 weeks later; the others move -4 to +4 weeks, with small shifts
    // the likeliest because two draws are added.
    const int weeks = k == 0 ? r1 % 3 + r2 % 2 : r2 % 5 + r1 % 5 - 4;
    const int unjittered = s.events[size_t(k)].day;
    int day = unjittered + 7 * weeks;
    while (day < kFirstEventDay || (k > 0 && day <= s.events[size_t(k - 1)].day)) day += 7;
    while (day > kLastEventDay || day >= s.events[size_t(k + 1)].day) day -= 7;
    if (day < 0) day = unjittered;
    s.events[size_t(k)].day = day;
  }
  s.next_event = 0;
}

// Store indexes left out at an opponent level: k = 59 - m of them, spread
// evenly.
std::vector<bool> left_out_drivers(int m) {
  // For m = 55, k is 4 and the step 59 / 5 = 11.8, so drivers 11, 23, 35 and 47 are left out. For
  // m = 59, k is 0 and nobody is.
  std::vector<bool> out(kStoreDrivers, false);
  const int k = kStoreDrivers - m;
  const float step = float(kStoreDrivers) / float(k + 1);
  for (int j = 1; j <= k; ++j) {
    const int i = int(step * float(j));
    if (i >= 0 && i < kStoreDrivers) out[size_t(i)] = true;
  }
  return out;
}

// Rebuilds the field of one series from its store and resets the player's entry. It reads the
// player's name and car number from the career, so those must be set before.
void setup_series_drivers(int index, int m, float difficulty, const std::vector<bool>& left_out) {
  SeriesSlot& slot = slots[size_t(index)];
  Series& s = slot.record;
  Store* store = slot.store;
  const char* name = slot.name.c_str();
  float best = 0.0f, worst = 1.0f;
  {
    Section sec(store, "drivers");
    best = store_get_float(store, "best ability", 0.0f);
    worst = store_get_float(store, "worst ability", 1.0f);
  }
  bool used[100] = {};
  // Reserved before any driver is handled, so that no drawn number equals the player's.
  if (career.car_number >= 0 && career.car_number < 100) used[career.car_number] = true;
  s.drivers.clear();
  s.drivers.reserve(size_t(m));
  for (int l = 0; l < kStoreDrivers; ++l) {
    if (left_out[size_t(l)]) continue;
    Section sec(store, format_temp("driver %d", l));
    SeriesDriver d{};
    const char* driver_name = store_get_string(store, "name", nullptr);
    if (!driver_name) ETRACE_FATAL("series '%s' is missing driver %d's name", name, l);
    d.name = driver_name;
    int number = store_get_int(store, "number", -1);
    // A number from 0 to 99 in the store is taken as it stands; only a missing or out-of-range one
    // is drawn. At most 59 of the 100 numbers are taken at a draw (the player's and 58 drivers'),
    // so the limit on draws is reached only if the generator keeps repeating itself.
    if (number < 0 || number > 99) {
      int draws = 0;
      do {
        if (++draws > kNumberDraws) ETRACE_FATAL("Car number selection is not working!");
        number = game_rand() % 100;
      } while (used[number]);
    }
    used[number] = true;
    d.car_number = number;
    const char* car = store_get_string(store, "car", nullptr);
    if (!car) ETRACE_FATAL("series '%s' is missing driver %d's car", name, l);
    // Checked here so that a wrong car name stops at setup, with the series and driver named.
    if (shop_find_car(car) < 0)
      ETRACE_FATAL("series '%s' has driver %d with a non-existent shop car '%s'", name, l, car);
    d.shop_car_name = car;
    if (const char* sponsor = store_get_string(store, "sponsor", nullptr)) d.sponsor = sponsor;
    d.points = 0;
    d.qualifying_time = kNoLapTime;
    // Runs in a straight line from best at driver 0 to worst at driver 58, with difficulty applied
    // once to the best end and twice to the worst. Best 1.0, worst 0.8 and difficulty 0.65 give
    // 0.65 and 0.8 * 0.65 * 0.65 = 0.338. l is the store index, so leaving drivers out does not
    // change the ability of the rest.
    d.ability =
        (best + (worst * difficulty - best) * float(l) * 0.01724138f) * difficulty;  // l / 58
    s.drivers.push_back(std::move(d));
  }
  s.driver_count = int(s.drivers.size());
  s.player = SeriesDriver{};
  s.player.name = career.player_name;
  s.player.car_number = career.car_number;
  s.player.ability = 0.0f;
  s.player.points = 0;
  s.player.qualifying_time = kNoLapTime;
  s.events_entered = 0;
  // The standings hold pointers to the drivers just replaced, so they must not outlive them.
  s.standings.clear();
  s.session_list.clear();
  s.player_place = -1;
}

// 20 laps become 7, 10, 15 or 20 for settings 0 to 3. Setting 0 rounds up; 1 and 2 round down, so
// a single lap would become 0 without the final max.
int shortened(int n) {
  int laps = n;
  switch (career.series_race_length) {
    case 0: laps = (n + 2) / 3; break;
    case 1: laps = n / 2; break;
    case 2: laps = n * 3 / 4; break;
    default: laps = n; break;
  }
  return std::max(laps, 1);
}

// The current event's section of the current series; null without one.
Store* current_event_store() {
  if (!valid(career.current_series)) return nullptr;
  return slots[size_t(career.current_series)].store;
}

// Without a current series the answer is 1, which passes the callers' checks. A missing key gives
// -1, which they treat as fatal.
int event_laps(const std::string& key) {
  Store* store = current_event_store();
  if (!store) return 1;
  const std::string section = format_temp("event %d", career.current_event);
  return read_int(store, section.c_str(), key.c_str(), -1);
}

const char* current_name() {
  return valid(career.current_series) ? slots[size_t(career.current_series)].name.c_str() : "";
}

}  // namespace

// Leaves one unnamed slot with an empty store, so index 0 is valid before any series is loaded.
// series_listed_count hides this placeholder and series_add replaces it.
void series_init() {
  series_release();
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Insufficient memory");
  slots.push_back(SeriesSlot{"", store, Series{}});
}

void series_release() {
  for (SeriesSlot& s : slots)
    if (s.store) store_free(s.store);
  slots.clear();
}

int series_count() { return int(slots.size()); }
int series_listed_count() {
  return slots.size() == 1 && slots[0].name.empty() ? 0 : int(slots.size());
}
const char* series_name(int index) { return valid(index) ? slots[size_t(index)].name.c_str() : ""; }
Store* series_store(int index) { return valid(index) ? slots[size_t(index)].store : nullptr; }
Series* series_get_record(int index) {
  return valid(index) ? &slots[size_t(index)].record : nullptr;
}

// The list takes over the store and frees it later; the caller must not. The returned index holds
// until the list is next changed.
int series_add(const char* name, Store* store) {
  if (slots.size() == 1 && slots[0].name.empty() && slots[0].record.num_events == 0) {
    if (slots[0].store) store_free(slots[0].store);
    slots.clear();
  }
  slots.push_back(SeriesSlot{name ? name : "", store, Series{}});
  return int(slots.size()) - 1;
}

// A missing or empty list returns 0 with the present slots untouched, since they are released only
// once the names have been read. From there on, a series that fails to load is fatal.
int series_load_career() {
  Store* list = store_create();
  if (!list) ETRACE_FATAL("Insufficient memory");
  const std::string list_path = format_temp("%scareer\\series.str", data_dir);
  store_set_filename(list, list_path.c_str());
  if (store_load(list) != 0) {
    store_free(list);
    return 0;
  }
  int n = 0;
  const char* const* names = store_get_string_array(list, "series", &n, nullptr);
  if (!names || n <= 0) {
    store_free(list);
    return 0;
  }
  series_release();
  for (int i = 0; i < n; ++i) {
    // The name becomes part of a file path below, so it is checked before the path is built.
    if (!path_name_is_safe(names[i])) ETRACE_FATAL("Unknown series: %s", names[i]);
    Store* store = store_create();
    if (!store) ETRACE_FATAL("Insufficient memory");
    load_store(store, format_temp("%scareer\\series\\%s.str", data_dir, names[i]));
    slots.push_back(SeriesSlot{names[i], store, Series{}});
  }
  store_free(list);
  // series_keep_only moves the slots, names included, while it still compares against the names
  // passed in, so it gets copies. The pointers are taken after the last copy is added, because a
  // growing vector would move the strings. Keeping every series here serves to work out the
  // purses.
  std::vector<std::string> copies;
  for (const SeriesSlot& s : slots) copies.push_back(s.name);
  std::vector<const char*> kept;
  for (const std::string& c : copies) kept.push_back(c.c_str());
  series_keep_only(kept.data(), int(kept.size()));
  return int(slots.size());
}

// Matches names without regard to case and keeps the slots' own order, not that of the names. The
// remaining series close up, so an index taken before the call may mean another series after it.
void series_keep_only(const char* const* names, int n) {
  std::vector<SeriesSlot> kept;
  for (SeriesSlot& s : slots) {
    bool keep = false;
    for (int i = 0; i < n && !keep; ++i) keep = strcasecmp(s.name.c_str(), names[i]) == 0;
    if (keep)
      kept.push_back(std::move(s));
    else if (s.store)
      store_free(s.store);
  }
  slots = std::move(kept);
  for (SeriesSlot& s : slots) {
    // The award for first place counts once, the four amounts once per event: an award of 5000 and
    // two events worth 1000 each make 7000. A missing amount counts as 0.
    int purse = read_int(s.store, "awards", "position 0 money", 0);
    const int events = read_int(s.store, "", "num events", 0);
    for (int e = 0; e < events; ++e) {
      Section sec(s.store, format_temp("event %d", e));
      for (const char* key : {"qualifying prize money", "heat money maximum",
                              "A main money maximum", "appearance money"})
        purse += store_get_int(s.store, key, 0);
    }
    s.record.purse = purse;
  }
}

// Has to run before the schedules and drivers are made for the seed to affect them, as the jitter
// and the car numbers come from game_rand.
void series_seed_random(uint32_t seed) {
  game_srand(seed);
  random_seed(seed);
}

void series_build_schedules() {
  for (int i = 0; i < series_count(); ++i) build_schedule(i);
}

void series_free_schedules() {
  for (SeriesSlot& s : slots) {
    s.record.events.clear();
    s.record.num_events = 0;
  }
}

// Copies the two options into the career first, so that the stored levels match the field built
// from them. Every series leaves out the same store indexes.
void series_setup_drivers() {
  career.opponent_level = game_logic_option("career opponents");
  career.career_difficulty = game_logic_option("career difficulty");
  const int m = kDriversByLevel[career.opponent_level];
  const std::vector<bool> left_out = left_out_drivers(m);
  for (int i = 0; i < series_count(); ++i)
    setup_series_drivers(i, m, kDifficulty[career.career_difficulty], left_out);
}

// Uses the same selection as series_setup_drivers, so it tells the size of the field at a level
// without building it.
int series_drivers_at_level(int opponent_level) {
  const std::vector<bool> left_out =
      left_out_drivers(kDriversByLevel[std::clamp(opponent_level, 0, 2)]);
  return int(std::count(left_out.begin(), left_out.end(), false));
}

void series_free_drivers() {
  for (SeriesSlot& s : slots) {
    s.record.drivers.clear();
    s.record.standings.clear();
    s.record.session_list.clear();
    s.record.driver_count = 0;
    s.record.player_place = -1;
  }
}

const char* series_display_name(int index) {
  if (!valid(index)) return "";
  Store* store = slots[size_t(index)].store;
  Section sec(store, "display names");
  // The names fall back in turn: the current language, then English, then the series' own name.
  // English is fetched first because it is the default for the second lookup.
  const char* english = store_get_string(store, "english", slots[size_t(index)].name.c_str());
  return store_get_string(store, language_get_name(), english);
}

int series_class(int index) {
  if (!valid(index)) return -1;
  Store* store = slots[size_t(index)].store;
  Section root(store, "");
  const char* class_name = store_get_string(store, "class", nullptr);
  if (!class_name) ETRACE_FATAL("series '%s' has no class", slots[size_t(index)].name.c_str());
  return carlist_find_class(class_name);
}

int series_is_class(int index, int car_class) { return series_class(index) == car_class ? 1 : 0; }

// Reads the store rather than the record, so it also works before the schedules are built.
int series_num_events(int index) {
  return valid(index) ? read_int(slots[size_t(index)].store, "", "num events", 0) : 0;
}

const char* series_event_track(int index, int event) {
  if (!valid(index)) return "";
  Store* store = slots[size_t(index)].store;
  Section sec(store, format_temp("event %d", event));
  return store_get_string(store, "track", "");
}

// Strictly later: an event on `day` itself is skipped. It returns the first match in list order
// and so relies on the events being sorted by day.
int series_next_event_after(int index, int day) {
  if (!valid(index)) return -1;
  const Series& s = slots[size_t(index)].record;
  for (int e = 0; e < int(s.events.size()); ++e)
    if (s.events[size_t(e)].day > day) return e;
  return -1;
}

// Counts over all series from each one's next event on, so events already passed are left out,
// while those on `day` itself are included.
int series_count_events_until(int day) {
  int count = 0;
  for (const SeriesSlot& slot : slots) {
    const Series& s = slot.record;
    for (int e = s.next_event; e < int(s.events.size()); ++e)
      if (s.events[size_t(e)].day <= day) ++count;
  }
  return count;
}

int series_find(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < series_count(); ++i)
    if (strcasecmp(slots[size_t(i)].name.c_str(), name) == 0) return i;
  return -1;
}

int series_get(const char* name) {
  const int i = series_find(name);
  if (i < 0) ETRACE_FATAL("Unknown series: %s", name ? name : "");
  return i;
}

// The player is listed only after entering an event; until then player_place stays -1. The list
// points into the drivers and the slot itself, so it must be sorted again after either is moved or
// rebuilt.
void series_sort_standings() {
  for (SeriesSlot& slot : slots) {
    Series& s = slot.record;
    s.standings.clear();
    for (SeriesDriver& d : s.drivers) s.standings.push_back(&d);
    if (s.events_entered > 0) s.standings.push_back(&s.player);
    const SeriesDriver* player = &s.player;
    // The player's key in the qualifying pass is below every time.
    const auto key = [player](const SeriesDriver* d) -> int64_t {
      return d == player ? -1 : int64_t(d->qualifying_time);
    };
    // Sorting by time first and by points second works because the second sort is stable: drivers
    // level on points keep their order by time. With its key of -1, the player comes first among
    // equals.
    std::stable_sort(s.standings.begin(), s.standings.end(),
                     [&](const SeriesDriver* a, const SeriesDriver* b) { return key(a) < key(b); });
    std::stable_sort(
        s.standings.begin(), s.standings.end(),
        [](const SeriesDriver* a, const SeriesDriver* b) { return a->points > b->points; });
    s.player_place = -1;
    for (int p = 0; p < int(s.standings.size()); ++p)
      if (s.standings[size_t(p)] == player) s.player_place = p;
  }
}

// Keeps the schedule, the drivers and their qualifying times; only points and progress go back to
// zero.
void series_reset_season() {
  for (SeriesSlot& slot : slots) {
    Series& s = slot.record;
    for (SeriesDriver& d : s.drivers) d.points = 0;
    s.player.points = 0;
    s.next_event = 0;
    s.events_entered = 0;
  }
}

int series_practice_laps() {
  const int n = event_laps("practise laps");
  if (n <= 0)
    ETRACE_FATAL("practise laps for event %d of series '%s' is missing or negative (%d)",
                 career.current_event, current_name(), n);
  // The limit applies to the laps in the store, before they are shortened.
  if (n > kMaxLaps)
    ETRACE_FATAL("practise laps for event %d of series '%s' is too large (%d)",
                 career.current_event, current_name(), n);
  return shortened(n);
}

int series_heat_laps() {
  const int n = event_laps("heat laps");
  if (n <= 0)
    ETRACE_FATAL("heat laps for event %d of series '%s' is missing or negative (%d)",
                 career.current_event, current_name(), n);
  if (n > kMaxLaps)
    ETRACE_FATAL("heat laps for event %d of series '%s' is too large (%d)", career.current_event,
                 current_name(), n);
  return shortened(n);
}

int series_main_laps() {
  const int main = std::clamp(career.current_main, 0, 3);
  // current_main 0 to 3 selects the A to D main, so 1 reads the key "B main laps".
  const char letter = char('A' + main);
  const int n = event_laps(std::string(1, letter) + " main laps");
  if (n <= 0)
    ETRACE_FATAL("main laps for the %c main of event %d of series '%s' is missing or negative (%d)",
                 letter, career.current_event, current_name(), n);
  if (n > kMaxLaps)
    ETRACE_FATAL("main laps for the %c main of event %d of series '%s' is too large (%d)", letter,
                 career.current_event, current_name(), n);
  return shortened(n);
}

float series_race_length_multiplier() {
  switch (career.series_race_length) {
    case 0: return 3.0f;
    case 1: return 2.0f;
    case 2: return 1.3333334f;
    case 3: return 1.0f;
    default: ETRACE_FATAL("invalid series_race_length in series_race_length_multiplier()");
  }
}

Series* series_current() { return series_get_record(career.current_series); }

// The pointer leads into the record's event list and is good only until the schedule is rebuilt or
// freed.
const SeriesEvent* series_current_event() {
  const Series* s = series_current();
  if (!s || career.current_event < 0 || career.current_event >= int(s->events.size()))
    return nullptr;
  return &s->events[size_t(career.current_event)];
}

// The career's trace goes to a function that prints nothing in this build.
void series_debug_print() {}

// Leaves no slots at all, not even the placeholder that series_init adds.
void series_test_reset() { series_release(); }
