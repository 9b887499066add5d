#include "race/race_results.h"

#include <algorithm>
#include <cmath>

#include "core/etrace.h"
#include "race/hook_defaults.h"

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
    no_track,          half,       ten,        ten,     ten,        unit,      none,
    no_driver,         not_player, no_ability, none,    none,       none,      nothing,
    empty_name,        no_garage,  no_sponsor, none,    class_name, no_record, nothing,
    nothing,           no_place,   no_place,   nothing, nothing,    nothing,   no_drying,
    best_practice_lap,
};
RaceCareerHooks hooks = kDefaults;

}  // namespace

void race_event_set_career_hooks(const RaceCareerHooks* given) {
  hook_record_install(&hooks, given, kDefaults);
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

void results_complete_table(SessionResult* entries, int count, int race_laps) {
  for (int i = 0; i < count; ++i) {
    SessionResult& e = entries[i];
    if (!e.running) continue;
    // The rest of the race at the pace so far.
    const float progress = e.race_progress > 0.01f ? e.race_progress : 0.01f;
    const double per_lap = double(e.race_time_at_end) / double(progress);
    e.race_time = int32_t(std::min(double(kNoLapTime - 1), per_lap * double(race_laps)));
    e.laps = race_laps;
    e.running = 0;
  }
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
