#include "tests/race/race_fixture.h"

#include <filesystem>

#include "FilePacker/pack_int.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/gamelink.h"
#include "core/catalogue/tracklist.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/demo_world.h"

RaceTest::RaceTest() : saved_main_store(main_store) {
  main_store = store_create();
  car_test_reset();
  car_grip_test_reset();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  // The game's own cars, tracks and race data, as the demo builder writes them.
  demo_world_write_race(dir.path());
}

RaceTest::~RaceTest() {
  graph_free();
  carlist_free();
  tracklist_free();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  store_free(main_store);
  main_store = saved_main_store;
}

void RaceTest::write(const std::string& game_path, const std::string& bytes) {
  const std::filesystem::path path = dir.file("data/" + game_path);
  std::filesystem::create_directories(path.parent_path());
  write_file_text(path.string(), bytes);
}

void RaceTest::remove(const std::string& game_path) {
  std::filesystem::remove(dir.file("data/" + game_path));
}

void RaceTest::build_catalogues() {
  tracklist_init();
  carlist_init();
}

void RaceTest::choose_car(const std::string& car) {
  store_push_section(main_store, "");
  store_set_string(main_store, "car data source", car.c_str());
  store_pop_section(main_store);
}

void RaceTest::choose_track(const std::string& track) {
  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", track.c_str());
  store_pop_section(main_store);
}
