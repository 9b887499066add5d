// The demo data: every demo car loads its parameters and graphs, and the
// oval answers grip and terrain lookups.
#include <cmath>
#include <cstdlib>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/carlist.h"
#include "catalogue/gamelink.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/path.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "race/car_params.h"
#include "race/car_snapshot.h"
#include "race/graph.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"
#include "tools/demo/car_demo.h"
#include "tools/demo/terrain_demo.h"

namespace {

// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

TEST(DemoRace, CarsLoadAndTheOvalAnswersGripAndTerrain) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  ASSERT_EQ(std::system(("\"" MKDEMO_PATH "\" \"" + demo + "\" >/dev/null").c_str()), 0);
  ScopedChdir in_demo(demo);
  Store* saved = main_store;
  main_store = store_create();
  car_test_reset();
  car_grip_test_reset();
  fpi_init();
  tracklist_init();
  carlist_init();
  skinlist_init();
  graph_init();
  car_load_misc();
  EXPECT_FLOAT_EQ(gravity_force, 0.00302f * kM);

  store_push_section(main_store, "");
  store_set_string(main_store, "track data source", "oval");
  store_pop_section(main_store);
  update_linked_track_flag();
  EXPECT_EQ(linked_track_flag, 0);
  ASSERT_EQ(carlist_count, 3);
  for (int i = 0; i < carlist_count; ++i) {
    store_push_section(main_store, "");
    store_set_string(main_store, "car data source", carlist_names[size_t(i)].c_str());
    store_pop_section(main_store);
    car_load_params(i);
    graph_load_car(i);
    EXPECT_GT(cars[i].mass, 0.0f) << carlist_names[size_t(i)];
    EXPECT_GT(graph_lookup(i, kGraphRevPower, 5000.0f), 0.0f);
    // The car's own file overrides the global radii: both in world units
    // (0.33 m tyres), or the wheels hang short of the ground.
    for (const CarWheel& w : cars[i].wheels)
      EXPECT_NEAR(w.radius, 0.33f * kM, 0.01f) << carlist_names[size_t(i)];
  }
  EXPECT_EQ(cars[carlist_get_car_index("demo")].max_gear, 4);
  // Four gears and the final drive as the shop reads them; the class keeps
  // the late model in its first two.
  EXPECT_EQ(cars[carlist_get_car_index("latemodel")].num_gears, 4);
  EXPECT_EQ(cars[carlist_get_car_index("latemodel")].max_gear, 2);
  // The late model's class overlay gives it the flatter engine.
  EXPECT_FLOAT_EQ(graph_get(carlist_get_car_index("latemodel"), kGraphRevPower).vscale /
                      graph_get(carlist_get_car_index("demo"), kGraphRevPower).vscale,
                  0.042f / 0.038f);

  car_count = 3;
  car_init_race();
  car_load_terrain_data();
  // Dirt on the track, grass inside it, the wall outside: in that order of priority.
  EXPECT_GT(terrain_types[2].priority, terrain_types[1].priority);
  EXPECT_GT(terrain_types[1].priority, terrain_types[0].priority);
  EXPECT_GT(terrain_types[0].peak_grip, terrain_types[1].peak_grip);
  // The wet track's surfaces grip less the wetter they are: damp mud, wet
  // mud, standing water.
  EXPECT_GT(terrain_types[0].peak_grip, terrain_types[10].peak_grip);
  EXPECT_GT(terrain_types[10].peak_grip, terrain_types[8].peak_grip);
  EXPECT_GT(terrain_types[8].peak_grip, terrain_types[kTerrainDemoWater].peak_grip);
  // Across the south straight's middle (z from -60 to -76 m) and across the
  // east turn's apex (x from 160 to 176 m) the fraction runs 0 .. 1.
  float fraction = 0;
  const float groove = car_grip_at(0.0f, -60.0f * kM, &fraction);
  EXPECT_NEAR(fraction, 0.0f, 0.02f);
  const float cushion = car_grip_at(0.0f, -76.0f * kM, &fraction);
  EXPECT_NEAR(fraction, 1.0f, 0.02f);
  EXPECT_GT(groove, cushion);
  car_grip_at(168.0f * kM, 0.0f, &fraction);
  EXPECT_NEAR(fraction, 0.5f, 0.02f);
  // Where the straight meets the turn the linear rings stay within a third of the track width.
  car_grip_at(100.0f * kM, 68.0f * kM, &fraction);
  EXPECT_NEAR(fraction, 0.5f, 0.34f);

  // Every grid slot has its snapshot, on the track and facing along it.
  for (int slot = 0; slot < 16; ++slot) {
    CarSnapshot s;
    car_read_physics_snapshot(
        ("data\\tracks\\oval\\record\\car" + std::to_string(slot) + ".phy").c_str(), &s);
    EXPECT_FLOAT_EQ(s.vectors[2].x, 1.0f);
    EXPECT_LT(s.vectors[3].z, -60.0f * kM);
    EXPECT_GT(s.vectors[3].z, -76.0f * kM);
  }

  graph_free();
  skinlist_free();
  carlist_free();
  tracklist_free();
  fpi_shutdown();
  store_free(main_store);
  main_store = saved;
}

}  // namespace
