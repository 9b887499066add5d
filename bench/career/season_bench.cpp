// A whole career season simulated without the player: every event of every
// demo series (heats, mains, qualifying and points of fields of 55 drivers)
// on the demo data. "season_ms" is milliseconds a season on one core; the
// career runs this when the player enters or skips an event, so it must
// stay well below what a player would notice (at most 50).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "career/career_state.h"
#include "career/series.h"
#include "career/series_sessions.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_world.h"
#include "tests/support/fatal.h"
#include "tools/mkdemo/demo.h"

namespace {

void BM_SimulateSeason(benchmark::State& state) {
  TempDir dir;
  demo_world_write_race(dir.path());
  demo_world_write(dir.path(), {demo_write_career});
  ScopedChdir in_dir(dir.path());
  Store* saved = main_store;
  main_store = store_create();
  tracklist_init();
  carlist_init();
  skinlist_init();
  shop_init();
  series_init();
  career.year = 2002;
  career.car_number = 7;
  series_load_career();
  series_seed_random(1);
  series_setup_drivers();

  double ms = 0.0;
  int seasons = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    series_build_schedules();
    series_reset_season();
    career.day = 365;
    series_simulate_other_events();
    series_sort_standings();
    ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++seasons;
  }
  state.counters["season_ms"] = ms / seasons;
  state.counters["series"] = series_count();

  series_release();
  shop_free();
  skinlist_free();
  carlist_free();
  tracklist_free();
  store_free(main_store);
  main_store = saved;
}
BENCHMARK(BM_SimulateSeason)->Unit(benchmark::kMillisecond);

}  // namespace
