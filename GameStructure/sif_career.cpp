#include "GameStructure/sif_career.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameStructure/sif.h"
#include "GameStructure/sif_career_entry.h"
#include "GameStructure/sif_event.h"
#include "GameStructure/sif_season.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/career_session.h"
#include "career/garage.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "platform/time.h"
#include "race/race_results.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr int kStartingMoney[3] = {10000, 7500, 5000};  // dollars, by career difficulty
constexpr int kTextJanuary = 282, kTextNoSeriesEntered = 192;

int game_logic_option(const char* key, int top) {
  store_push_section(main_store, "game logic options");
  const int v = std::clamp(store_get_int(main_store, key, 0), 0, top);
  store_pop_section(main_store);
  return v;
}

// The race shop's cheapest car (the first of equal prices), -1 when none
// has a price.
int cheapest_race_shop_car() {
  int best = -1, best_cost = 0;
  for (int entry : shop_catalogue.race_shop) {
    const int cost = shop_car_cost(entry);
    if (cost < 0) continue;
    if (best < 0 || cost < best_cost) {
      best = entry;
      best_cost = cost;
    }
  }
  return best;
}

void write_player_data() {
  Store* shell = qsshell_store();
  if (!shell) return;
  store_push_section(shell, "player data");
  store_set_string(shell, "money", sif_format_money(career.money));
  char date[64];
  std::snprintf(date, sizeof date, "%d%s %s %d", career.day + 1, "st", career_text(kTextJanuary),
                career.year);
  store_set_string(shell, "date", date);
  store_set_string(shell, "player name", career.player_name);
  store_set_string(shell, "player number", std::to_string(career.car_number).c_str());
  store_set_string(shell, "enter series message", career_text(kTextNoSeriesEntered));
  store_pop_section(shell);
  qsshell_set_store_changed();
}

void read_player() {
  std::string name = "Player";
  int number = 0;
  if (Store* shell = qsshell_store()) {
    store_push_section(shell, "player data");
    if (const char* typed = store_get_string(shell, "player name", nullptr); typed && *typed)
      name = typed;
    const char* digits = store_get_string(shell, "player number", nullptr);
    number = digits ? std::atoi(digits) : store_get_int(shell, "player number", 0);
    store_pop_section(shell);
  }
  std::snprintf(career.player_name, sizeof career.player_name, "%s", name.c_str());
  career.car_number = std::clamp(number, 0, 99);
}

}  // namespace

void sif_begin_career() { sif_begin_career_seeded(plat::tick_count()); }

namespace {
// A series record with its lists as indexes (the player's entry is the
// driver count), so that it can be put back into another copy of the list.
struct KeptSeries {
  Series record;
  std::vector<int> standings, session_list;
};
struct KeptCareer {
  bool kept = false;
  CareerState state;
  std::vector<KeptSeries> series;
} kept_career;

std::vector<int> indexes_of(const Series& s, const std::vector<SeriesDriver*>& list) {
  std::vector<int> out;
  for (const SeriesDriver* d : list)
    out.push_back(d == &s.player ? int(s.drivers.size()) : int(d - s.drivers.data()));
  return out;
}

std::vector<SeriesDriver*> pointers_of(Series& s, const std::vector<int>& list) {
  std::vector<SeriesDriver*> out;
  for (int i : list)
    out.push_back(i >= 0 && i < int(s.drivers.size()) ? &s.drivers[size_t(i)] : &s.player);
  return out;
}
}  // namespace

void sif_career_test_keep() {
  kept_career.kept = true;
  kept_career.state = career;
  kept_career.series.clear();
  for (int i = 0; i < series_count(); ++i) {
    const Series& s = *series_get_record(i);
    kept_career.series.push_back({s, indexes_of(s, s.standings), indexes_of(s, s.session_list)});
  }
}

void sif_career_test_put_back() {
  if (!kept_career.kept) return;
  career = kept_career.state;
  for (int i = 0; i < series_count() && i < int(kept_career.series.size()); ++i) {
    const KeptSeries& k = kept_career.series[size_t(i)];
    Series& s = *series_get_record(i);
    s = k.record;
    s.standings = pointers_of(s, k.standings);
    s.session_list = pointers_of(s, k.session_list);
    // The tracks are texts of the series' store as it is now.
    for (int e = 0; e < int(s.events.size()); ++e)
      s.events[size_t(e)].track = series_event_track(i, e);
  }
  series_seed_random(1);
  results_test_reset();
  race_results_clear_career_tables();
  prize_test_reset();
  water_test_reset();
  sif_season_test_reset();
  sif_event_test_reset();
}

void sif_clear_career_leftovers() {
  career_session_clear();
  sif_season_clear_pages();
  sif_event_clear_pages();
}

void sif_begin_career_seeded(uint32_t seed) {
  sif_forget_loaded_career();
  // A new career starts from a clean record: no event, sponsor, appeal,
  // series entered or highlights of the last one.
  career = CareerState{};
  read_player();
  career.opponent_level = game_logic_option("career opponents", 2);
  career.career_difficulty = game_logic_option("career difficulty", 2);
  career.series_race_length = game_logic_option("career race length", 3);
  career.money = kStartingMoney[career.career_difficulty];
  career.year = kCareerFirstYear;
  series_init();
  // One seed for the whole new career: the schedules' jitter and the
  // drivers' numbers draw from it.
  series_seed_random(seed);
  // Nothing of an earlier career's sessions, prizes or pages is left; the
  // texts loaded with the menus stay.
  sif_clear_career_leftovers();
  if (series_load_career() > 0) {
    series_build_schedules();
    series_setup_drivers();
    series_sort_standings();
  }
  sponsor_init();
  sponsor_load_list();

  garage_clear();
  const int first_car = cheapest_race_shop_car();
  garage_add_car(first_car >= 0 ? first_car : shop_catalogue.race_shop.front());
  // The garage pages show the new car's sections.
  sif_export_garage_cars();
  write_player_data();
  sif_prepare_for_garage_car();
}
