#include "race/race_results.h"

#include <algorithm>
#include <cmath>

#include "core/etrace.h"
#include "core/hook_record.h"

PlayerLapList practice_lap_list, heat_lap_list, main_lap_list, quick_race_lap_list;
QualifyRecord qualify_record;
SessionResultTable heat_results, main_results;
QuickRaceResultTable quick_race_results;

namespace {

const char* no_track() { return nullptr; }
float half() { return 0.5f; }
int ten() { return 10; }
float unit() { return 1.0f; }
int none() { return 0; }
const SeriesDriver* no_driver(int) { return nullptr; }
int not_player(int) { return 0; }
float no_ability() { return 0.0f; }
void nothing() {}
const char* empty_name() { return ""; }
GarageCar* no_garage() { return nullptr; }
const char* no_sponsor() { return nullptr; }
const char* class_name(int car_class) {
  return car_class == 1 ? "Late Model" : car_class == 2 ? "Concept Modified" : "Pro Stock";
}
int32_t no_record(int, const char*) { return kNoLapTime; }
void no_place(int, int) {}
void no_drying(int, int) {}
void best_practice_lap() { results_find_best_lap(&practice_lap_list); }

const RaceCareerHooks kDefaults = {
    no_track,
    half,
    ten,
    ten,
    ten,
    unit,
    none,
    no_driver,
    not_player,
    no_ability,
    none,
    none,
    none,
    nothing,
    empty_name,
    no_garage,
    no_sponsor,
    none,
    class_name,
    no_record,
    nothing,
    nothing,
    no_place,
    no_place,
    nothing,
    nothing,
    nothing,
    no_drying,
    best_practice_lap,
    results_complete_table,
};
RaceCareerHooks hooks = kDefaults;

}  // namespace

void race_event_set_career_hooks(const RaceCareerHooks* given) {
  hook_record_install("RaceCareerHooks", &hooks, given, kDefaults);
}
const RaceCareerHooks& race_event_career_hooks() { return hooks; }

void results_clear_lap_list(PlayerLapList* list, int count) {
  for (int32_t& t : list->times) t = kNoLapTime;
  list->count = std::clamp(count, 0, kLapListSize);
  list->fastest = -1;
}

void results_find_best_lap(PlayerLapList* list) {
  list->fastest = -1;
  for (int i = 0; i < std::min(list->count, kLapListSize); ++i)
    if (list->times[i] != kNoLapTime &&
        (list->fastest < 0 || list->times[i] < list->times[list->fastest]))
      list->fastest = i;
}

namespace {

// A lap of a car that is still running, in hundredths: its pace so far
// (the race time over the laps driven); a car that drove too little of a
// lap to show a pace takes its best lap, else the slowest pace of the cars
// that finished. 0 when there is no pace to take.
int32_t running_lap(const SessionResult& e, const SessionResult* entries, int count) {
  if (e.race_progress >= 0.1f) return int32_t(double(e.race_time_at_end) / e.race_progress);
  if (e.best_lap != kNoLapTime && e.best_lap > 0) return e.best_lap;
  int32_t slowest = 0;
  for (int i = 0; i < count; ++i) {
    const SessionResult& f = entries[i];
    if (f.running || f.laps <= 0 || f.race_time == kNoLapTime || f.race_time <= 0) continue;
    slowest = std::max(slowest, f.race_time / f.laps);
  }
  return slowest;
}

int32_t add_time(int32_t a, int64_t b) {
  return int32_t(std::clamp<int64_t>(int64_t(a) + b, 0, kNoLapTime - 1));
}

// The car drives to the end of the lap it is on: the rest of the lap at
// `lap`, which also ends its race time.
void finish_current_lap(SessionResult& e, int32_t lap) {
  const float position = std::max(e.race_progress, 0.0f);
  const float rest = std::floor(position) + 1.0f - position;
  const int32_t lap_end = add_time(e.current_lap_time, int64_t(double(lap) * rest));
  e.best_lap = std::min(e.best_lap, lap_end);
  e.race_time = add_time(e.race_time, int64_t(lap_end) - e.current_lap_time);
  e.laps += 1;
}

// One more lap: the rest of the current one while the car is still on it,
// else a whole lap.
void drive_lap(SessionResult& e, int32_t lap) {
  if (float(e.laps) >= e.race_progress) {
    e.race_time = add_time(e.race_time, lap);
    e.best_lap = std::min(e.best_lap, lap);
    e.laps += 1;
  } else {
    finish_current_lap(e, lap);
  }
}

}  // namespace

void results_complete_table(SessionResult* entries, int count, int race_laps) {
  count = std::clamp(count, 0, kCarSlots);
  int32_t lap[kCarSlots] = {};
  bool someone_finished = false;
  for (int i = 0; i < count; ++i) {
    SessionResult& e = entries[i];
    if (e.laps < 0) {
      // Never crossed the line: the car never started its race, and ends
      // with no lap and no time.
      e.laps = 0;
      if (e.running) {
        e.race_time = 0;
        e.race_progress = 0.0f;
        e.running = 0;
      }
    } else if (e.running && e.laps < race_laps) {
      e.race_time = e.race_time_at_end;
    }
    someone_finished = someone_finished || (!e.running && e.laps >= race_laps);
  }
  for (int i = 0; i < count; ++i) {
    SessionResult& e = entries[i];
    if (!e.running) continue;
    lap[i] = running_lap(e, entries, count);
    // Without a pace the car keeps what it drove.
    if (lap[i] <= 0 || e.laps >= race_laps) e.running = 0;
  }

  if (someone_finished) {
    // The field takes the checkered flag on its next crossing of the line.
    for (int i = 0; i < count; ++i)
      if (entries[i].running) finish_current_lap(entries[i], lap[i]);
  } else {
    // Nobody finished (the player left early): the cars go on lap by lap
    // in the order they would cross the line, until the first completes
    // the race; the others then take the flag on their next crossing.
    for (;;) {
      int next = -1;
      for (int i = 0; i < count; ++i)
        if (entries[i].running && (next < 0 || entries[i].race_time < entries[next].race_time))
          next = i;
      if (next < 0) break;
      drive_lap(entries[next], lap[next]);
      if (entries[next].laps < race_laps) continue;
      for (int i = 0; i < count; ++i)
        if (i != next && entries[i].running) drive_lap(entries[i], lap[i]);
      break;
    }
  }
  for (int i = 0; i < count; ++i) entries[i].running = 0;
}

int results_sort_table(const SessionResult* entries, int count, int player, int* order) {
  count = std::clamp(count, 0, kCarSlots);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](int a, int b) {
    if (entries[a].laps != entries[b].laps) return entries[a].laps > entries[b].laps;
    return entries[a].race_time < entries[b].race_time;
  });
  for (int p = 0; p < count; ++p)
    if (order[p] == player) return p;
  return -1;
}

void race_results_clear_career_tables() {
  for (PlayerLapList* l : {&practice_lap_list, &heat_lap_list, &main_lap_list})
    results_clear_lap_list(l, 0);
  qualify_record = QualifyRecord{{kNoLapTime, kNoLapTime, kNoLapTime}, 0};
  heat_results = SessionResultTable{};
  main_results = SessionResultTable{};
}

void race_results_test_reset() {
  hooks = kDefaults;
  for (PlayerLapList* l :
       {&practice_lap_list, &heat_lap_list, &main_lap_list, &quick_race_lap_list})
    results_clear_lap_list(l, 0);
  qualify_record = QualifyRecord{{kNoLapTime, kNoLapTime, kNoLapTime}, 0};
  heat_results = SessionResultTable{};
  main_results = SessionResultTable{};
  quick_race_results = QuickRaceResultTable{};
}
