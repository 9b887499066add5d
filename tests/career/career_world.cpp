/*
 * Puts each test into a fresh game state over one shared set of demo data. The constructor enters
 * the demo folder and swaps in a new main store before it loads anything, then brings up the pack
 * layer, the catalogues, the shop and the series. The destructor frees them and puts the saved
 * store back. Seasons are built on top of this by the tests that need one.
 */
#include "tests/career/career_world.h"

#include <cstdlib>

#include "FilePacker/pack_int.h"
#include "GameStructure/sif.h"
#include "career/calendar.h"
#include "career/results.h"
#include "career/series.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "race/car.h"
#include "race/race_results.h"
#include "store/main_store.h"
#include "store/store.h"

// Both statics are set up on the first call, so the builder runs once per program. If it fails,
// that test records a failure, but the path is still returned and later tests go on with it.
const std::string& CareerWorld::demo_folder() {
  static TempDir dir;
  static const std::string folder = [] {
    const std::string demo = dir.file("demo");
    const std::string command = "\"" RVA2_MKDEMO_PATH "\" \"" + demo + "\" >/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "mkdemo failed";
    return demo;
  }();
  return folder;
}

CareerWorld::CareerWorld() {
  in_demo = std::make_unique<ScopedChdir>(demo_folder());
  saved_store = main_store;
  main_store = store_create();
  car_test_reset();
  sif_test_reset();
  results_test_reset();
  race_results_test_reset();
  calendar_test_reset();
  fpi_init();
  tracklist_init();
  carlist_init();
  skinlist_init();
  shop_init();
  series_init();
  career.year = 2002;
  std::snprintf(career.player_name, sizeof career.player_name, "%s", "Player");
  career.car_number = 7;
  career.series_race_length = 3;
  series_load_career();
}

CareerWorld::~CareerWorld() {
  series_release();
  shop_free();
  skinlist_free();
  carlist_free();
  tracklist_free();
  car_test_reset();
  fpi_shutdown();
  sif_test_reset();
  results_test_reset();
  race_results_test_reset();
  if (main_store != saved_store) store_free(main_store);
  main_store = saved_store;
  // Left until last, so that the frees above still run inside the demo folder.
  in_demo.reset();
}

void CareerWorld::set_option(const char* key, int value) {
  store_push_section(main_store, "game logic options");
  store_set_int(main_store, key, value);
  store_pop_section(main_store);
}

// The options and the seed go in before the schedules and drivers are made, because both steps
// depend on them.
void CareerWorld::build_season(uint32_t seed, int level, int difficulty, int series) {
  set_option("career opponents", level);
  set_option("career difficulty", difficulty);
  series_seed_random(seed);
  series_build_schedules();
  series_setup_drivers();
  career.current_series = series;
  career.current_event = 0;
}
