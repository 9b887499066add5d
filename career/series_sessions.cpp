/*
 * Takes one series event through its stages: drivers are put into groups and slots, a group is
 * listed into session_list, and sorted result tables decide mains, promotion and points. A
 * driver's session_group is the group he races in now, while main records where his results have
 * sent him; series_enter_mains copies the second into the first. Heats therefore come first, then
 * the main grids once, then the mains from the last to the first. The current series, event, heat
 * and main are read from the career record, so they must be set before the stage that uses them.
 */
#include "career/series_sessions.h"

#include <algorithm>
#include <vector>

#include "career/career_state.h"
#include "career/results.h"
#include "career/series.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "store/store.h"

namespace {

struct LevelSizes {
  int practice_groups, practice_group_size;
  int heats, heat_cars;
  int into_mains_per_heat;  // the first places of a heat that go to the mains, per main
  int promoted;             // from a lower main
  int first_promoted_slot;
};
// In each row heats times heat_cars equals the field with the player (56, 60, 48), and
// first_promoted_slot equals heats times into_mains_per_heat. At level 2, three heats send four
// drivers each to a main, which fills slots 0 to 11, so promoted drivers start at slot 12. Change
// these numbers together.
constexpr LevelSizes kLevels[3] = {
    {7, 8, 7, 8, 1, 1, 7},
    {10, 6, 5, 12, 2, 2, 10},
    {6, 8, 3, 16, 4, 4, 12},
};
constexpr int kMains = 4;
constexpr int kMaxQualifyingForMains = 100;

// The message passed in must hold one %d, which receives the bad level.
const LevelSizes& sizes(const char* fatal) {
  const int level = career.opponent_level;
  if (level < 0 || level > 2) ETRACE_FATAL(fatal, level);
  return kLevels[level];
}

// The career owns its drivers; the session's result tables only point at
// them read-only.
SeriesDriver* owned(const SeriesDriver* d) { return const_cast<SeriesDriver*>(d); }

Series& current() {
  Series* s = series_current();
  if (!s) ETRACE_FATAL("Unknown series: %d", career.current_series);
  return *s;
}

// The drivers (and the player) of a session group, by slot.
void list_group(int group) {
  Series& s = current();
  std::vector<SeriesDriver*> members;
  for (SeriesDriver& d : s.drivers)
    if (d.session_group == group) members.push_back(&d);
  if (s.player.session_group == group) members.push_back(&s.player);
  // On equal slots the computer drivers keep their record order and the player, added last, comes
  // after them.
  std::stable_sort(members.begin(), members.end(),
                   [](const SeriesDriver* a, const SeriesDriver* b) { return a->slot < b->slot; });
  s.session_list = std::move(members);
}

struct Awards {
  int maximum, difference, minimum;
};

Awards read_awards(const char* what) {
  Store* store = series_store(career.current_series);
  const char* name = series_name(career.current_series);
  // A missing key reads as -1, so the checks below catch absent and negative values alike; zero is
  // accepted.
  Awards a{-1, -1, -1};
  store_push_section(store, "awards");
  const std::string key(what);
  a.maximum = store_get_int(store, (key + " points maximum").c_str(), -1);
  a.difference = store_get_int(store, (key + " points difference").c_str(), -1);
  a.minimum = store_get_int(store, (key + " points minimum").c_str(), -1);
  store_pop_section(store);
  if (a.maximum < 0)
    ETRACE_FATAL("%s points maximum for series %s is missing or negative", what, name);
  if (a.difference < 0)
    ETRACE_FATAL("%s points difference for series %s is missing or negative", what, name);
  if (a.minimum < 0)
    ETRACE_FATAL("%s points minimum for series %s is missing or negative", what, name);
  return a;
}

// Having no current event counts as no points. The award functions ask this before read_awards, so
// an event without points does not need the award keys.
bool event_awards_points() {
  const SeriesEvent* ev = series_current_event();
  return ev && ev->award_points != 0;
}

// The entry at place p of a sorted table.
const SessionResult& at_place(const SessionResultTable& t, int p) { return t.entries[t.order[p]]; }

// Computer drivers may always score; the player needs player_scores as well. When he is skipped
// his place still counts, so the drivers behind him do not move up in points.
bool may_score(const Series& s, const SeriesDriver* d) {
  return d != &s.player || career.player_scores != 0;
}

}  // namespace

int series_practice_group_count() {
  return sizes("series_opponent_level is %d, should be 0, 1 or 2").practice_groups;
}

int series_practice_group_size() {
  return sizes("series_opponent_level is %d, should be 0, 1 or 2").practice_group_size;
}

void series_assign_practice_groups() {
  Series& s = current();
  const int groups = series_practice_group_count(), size = series_practice_group_size();
  s.session_count = groups;
  s.practice_group_size = size;
  std::vector<SeriesDriver*> pool;
  for (SeriesDriver& d : s.drivers) pool.push_back(&d);
  pool.push_back(&s.player);
  for (int k = 0; k < groups; ++k)
    for (int l = 0; l < size; ++l) {
      // Groups times size must not exceed the computer drivers plus the player, or the pool runs
      // dry here.
      if (pool.empty()) ETRACE_FATAL("error in assigning practise sessions");
      const size_t r = size_t(game_rand()) % pool.size();
      pool[r]->session_group = k;
      pool[r]->slot = l;
      // Erasing the drawn driver is what keeps him from being drawn twice.
      pool.erase(pool.begin() + long(r));
    }
}

void series_list_practice_group() { list_group(current().player.session_group); }

void series_assign_qualifying_order(int with_player) {
  Series& s = current();
  std::vector<SeriesDriver*> pool;
  for (SeriesDriver& d : s.drivers) pool.push_back(&d);
  if (with_player == 1) pool.push_back(&s.player);
  // The count is taken before the draws because the pool shrinks with each one.
  const size_t count = pool.size();
  s.session_list.clear();
  for (size_t j = 0; j < count; ++j) {
    if (pool.empty()) ETRACE_FATAL("error in assigning practise sessions");
    const size_t r = size_t(game_rand()) % pool.size();
    pool[r]->slot = int(j);
    s.session_list.push_back(pool[r]);
    pool.erase(pool.begin() + long(r));
  }
}

void series_assign_heats() {
  const LevelSizes& z = sizes("invalid series_opponent_level in series_assign_heats() (%d)");
  Series& s = current();
  const int h = z.heats, q = qualifying_results.count;
  for (int j = 0; j < h; ++j) {
    // When the field is short, the last heat gives up one place so that its slots stay filled from
    // 0. At level 1 without the player q is 59: heat 4 takes places 4, 9 up to 54, which is 11
    // drivers, and its fastest gets slot 10 instead of 11.
    const int size = (j == h - 1 && q < h * z.heat_cars) ? z.heat_cars - 1 : z.heat_cars;
    for (int k = 0, place = j; place < q && k < size; ++k, place += h) {
      SeriesDriver* d = qualifying_results.entries[place].driver;
      d->session_group = j;
      d->slot = size - 1 - k;
    }
  }
  s.session_count = h;
}

void series_list_heat() { list_group(career.current_heat); }

void series_assign_mains() {
  const LevelSizes& z = sizes("invalid series_oppponent_level (%d) in series_assign_mains()");
  const SessionResultTable& t = heat_results;
  const int count = std::clamp(t.count, 0, kCarSlots);
  // Everyone in this heat loses his main first, so those who finish too low for a main do not keep
  // one from earlier.
  for (int i = 0; i < count; ++i)
    if (t.entries[i].driver) owned(t.entries[i].driver)->main = kNoSessionGroup;
  // With two a heat, places 0 and 1 get main 0, places 2 and 3 main 1, and so on to places 6 and 7
  // in main 3. Only this heat's drivers are touched, so it runs once after every heat.
  for (int p = 0; p < count && p < kMains * z.into_mains_per_heat; ++p)
    if (const SeriesDriver* d = at_place(t, p).driver) owned(d)->main = p / z.into_mains_per_heat;
}

void series_set_main_grids() {
  Series& s = current();
  // Entries are taken by index and not through an order table, so the list must already be in
  // qualifying order.
  const QualifyingList& q = qualifying_results;
  if (q.count > kMaxQualifyingForMains) ETRACE_FATAL("Over 100 drivers in qualifying...?");
  for (int i = 0; i < q.count; ++i) {
    SeriesDriver* d = q.entries[i].driver;
    // Drivers without a main lose their heat's group and slot; otherwise a heat number such as 2
    // would be taken for main 2 when the mains are listed.
    if (d->main < 0 || d->main >= kMains) {
      d->slot = -1;
      d->session_group = kNoSessionGroup;
    }
  }
  for (int j = 0; j < kMains; ++j) {
    int next = 0;
    for (int i = 0; i < q.count; ++i) {
      SeriesDriver* d = q.entries[i].driver;
      if (d->main != j) continue;
      d->session_group = j;
      d->slot = next++;
    }
  }
  s.session_count = kMains;
}

void series_list_main() { list_group(career.current_main); }

void series_compute_main_promotion() {
  const LevelSizes& z =
      sizes("invalid series_opponent_level in series_compute_main_promotion() (%d)");
  // The A main has no main above it to promote to.
  if (career.current_main <= 0) return;
  const SessionResultTable& t = main_results;
  const int count = std::clamp(t.count, 0, kCarSlots);
  int slot = z.first_promoted_slot;
  for (int p = 0; p < count && p < z.promoted; ++p) {
    const SessionResult& r = at_place(t, p);
    // A finisher without a time is passed over and not replaced by a lower place, and the slots
    // stay consecutive because slot only advances on a promotion.
    if (r.race_time == kNoLapTime || !r.driver) continue;
    SeriesDriver* d = owned(r.driver);
    // Only main changes here; session_group waits for series_enter_mains. The points step compares
    // main with the main just run to see who was promoted.
    d->main = career.current_main - 1;
    d->slot = slot++;
  }
}

void series_enter_mains() {
  Series& s = current();
  for (SeriesDriver& d : s.drivers) d.session_group = d.main;
  s.player.session_group = s.player.main;
}

void series_award_heat_points() {
  if (!event_awards_points()) return;
  Series& s = current();
  const Awards a = read_awards("heat");
  const SessionResultTable& t = heat_results;
  const int count = std::clamp(t.count, 0, kCarSlots);
  for (int p = 0; p < count; ++p) {
    const SeriesDriver* d = at_place(t, p).driver;
    if (!d || !may_score(s, d)) continue;
    // With a maximum of 50, a difference of 5 and a minimum of 10, place 0 gets 50, place 3 gets
    // 35, and from place 8 on everyone gets 10.
    owned(d)->points += std::max(a.maximum - p * a.difference, a.minimum);
  }
}

void series_award_main_points() {
  if (!event_awards_points()) return;
  Series& s = current();
  const Awards a = read_awards("mains");
  const SessionResultTable& t = main_results;
  const int count = std::clamp(t.count, 0, kCarSlots);
  const int main = career.current_main;
  for (int p = 0; p < count; ++p) {
    const SeriesDriver* d = at_place(t, p).driver;
    if (!d || !may_score(s, d)) continue;
    const bool player = d == &s.player;
    // Places count only in the A main. In a lower main, drivers who stay get the minimum and
    // promoted ones get nothing yet, so promotion must be computed before this runs.
    if (main == 0) {
      owned(d)->points += std::max(a.maximum - p * a.difference, a.minimum);
    } else if (d->main == main) {
      owned(d)->points += a.minimum;
      if (player) s.pending_points = 0;
    } else if (player) {
      // Promoted: the points of the next main decide; this main's minimum
      // is kept in case the player goes no further.
      s.pending_points = a.minimum;
    }
  }
}

void series_simulate_heat(int heat) {
  career.current_heat = heat;
  series_list_heat();
  results_generate_heat();
  results_sort_heat();
  series_award_heat_points();
  series_assign_mains();
}

// The order matters: promotion changes main, the points read it, and entering the mains last lets
// the next series_list_main find the promoted drivers.
void series_simulate_main(int main) {
  career.current_main = main;
  series_list_main();
  results_generate_main();
  results_sort_main();
  if (main != 0) series_compute_main_promotion();
  series_award_main_points();
  series_enter_mains();
}

void series_player_heat_done() {
  results_sort_heat();
  series_award_heat_points();
  series_assign_mains();
}

void series_player_main_done() {
  results_sort_main();
  if (career.current_main != 0) series_compute_main_promotion();
  series_award_main_points();
}

// Borrows the career's current series, event, heat and main, because the stage functions read them
// there, and puts them back at the end.
void series_simulate_other_events() {
  const int saved_series = career.current_series, saved_event = career.current_event;
  const int saved_heat = career.current_heat, saved_main = career.current_main;
  for (int i = 0; i < series_count(); ++i) {
    Series* s = series_get_record(i);
    while (s->next_event < int(s->events.size()) &&
           s->events[size_t(s->next_event)].day <= career.day) {
      career.current_series = i;
      // The event is marked as run before its stages start, which also moves the loop on.
      career.current_event = s->next_event++;
      // Group -1 matches no heat or main, so the player is never listed in these sessions.
      s->player.session_group = s->player.slot = s->player.main = -1;
      series_assign_qualifying_order(0);
      results_generate_qualifying();
      series_assign_heats();
      // session_count is the number of heats here; series_set_main_grids replaces it with the
      // number of mains only after this loop.
      for (int h = 0; h < s->session_count; ++h) series_simulate_heat(h);
      series_set_main_grids();
      // Runs from D down to A because each main's promoted drivers must join the next before it is
      // listed.
      for (int m = kMains - 1; m >= 0; --m) series_simulate_main(m);
    }
  }
  career.current_series = saved_series;
  career.current_event = saved_event;
  career.current_heat = saved_heat;
  career.current_main = saved_main;
}
