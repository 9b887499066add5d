#include "tests/race/race_fixture.h"

#include <filesystem>

#include "FilePacker/pack_int.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/gamelink.h"
#include "core/catalogue/tracklist.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_demo.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"

RaceTest::RaceTest() : saved_main_store(main_store) {
  main_store = store_create();
  car_test_reset();
  car_grip_test_reset();
  car_set_neighbours(nullptr);
  linked_track_flag = 0;
  const struct {
    const char* folder;
    const char* class_name;
  } kCars[] = {
      {"demo", "Pro Stock"}, {"latemodel", "Late Model"}, {"modified", "Concept Modified"}};
  for (const auto& car : kCars)
    write(std::string("cars/") + car.folder + "/car.str",
          std::string("class = ") + car.class_name +
              "\r\n\r\n[display names]\r\n\r\nenglish = " + car.folder + "\r\n");
  write("global_cars/params.str", car_demo_params_text(car_demo_global_params()));
  write("global_cars/graphs.str", car_demo_global_graphs());
  write("sfx/cars/ps.str", car_demo_class_graphs(0));
  write("sfx/cars/lm.str", car_demo_class_graphs(1));
  write("misc/car_misc.str", car_demo_misc());
  for (const CarDemoCar& car : car_demo_cars())
    if (std::filesystem::exists(dir.file(std::string("data/cars/") + car.folder)))
      write(std::string("cars/") + car.folder + "/data/default/params.str", car.params);
  write("tracks/oval/track.str", "length = 0.25\r\n\r\n[Grip]\r\n\r\n" + car_demo_oval_grip_keys());
  write("tracks/oval/preview/preview.qs2", "model");
  write("tracks/oval/graphst/terrain.txt", car_demo_oval_terrain());
  write("misc/default_grip.str", car_demo_default_grip());
  write("misc/default_terrain.txt", car_demo_default_terrain());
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
