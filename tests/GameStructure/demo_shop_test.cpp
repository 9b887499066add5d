// The demo data's shop: every demo car can be chosen for a quick race, and
// the gears the shop reads are the ones the race loads and the garage keeps.
#include <cstdlib>
#include <set>
#include <string>

#include "FilePacker/pack_int.h"
#include "GameStructure/garage.h"
#include "GameStructure/shop.h"
#include "core/catalogue/carlist.h"
#include "core/catalogue/skinlist.h"
#include "core/catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_params.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"

namespace {

TEST(DemoShop, EveryDemoCarRacesAQuickRaceWithTheGearsTheRaceLoads) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  ASSERT_EQ(std::system(("\"" RVA2_MKDEMO_PATH "\" \"" + demo + "\" >/dev/null").c_str()), 0);
  ScopedChdir in_demo(demo);
  Store* saved = main_store;
  main_store = store_create();
  car_test_reset();
  fpi_init();
  tracklist_init();
  carlist_init();
  skinlist_init();
  shop_init();

  std::set<std::string> raced;
  for (int entry : shop_catalogue.quick_race) {
    garage_clear();
    garage_add_car(entry);
    const GarageCar& g = *garage_current_car();
    raced.insert(g.car);

    store_push_section(main_store, "");
    store_set_string(main_store, "car data source", g.car);
    store_pop_section(main_store);
    const int car = carlist_get_car_index(g.car);
    car_load_params(car);
    const CarState& c = cars[car];
    ASSERT_EQ(c.num_gears, 4) << g.car;
    float gears[4], final_drive = 0.0f;
    shop_car_gear_ratios(entry, gears, &final_drive);
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(gears[k], c.gears[k].rev_ratio) << g.car << " gear " << k + 1;
    EXPECT_FLOAT_EQ(final_drive, c.gears[4].rev_ratio) << g.car;
    // The garage's limits leave the car's own gearing as it is, so the
    // garage car drives as the car does.
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(g.gear_ratio[k], gears[k]) << g.car << " gear " << k + 1;
    EXPECT_FLOAT_EQ(g.final_drive, final_drive) << g.car;
    // A two-speed car keeps its first two gears; the others repeat 1.0.
    if (garage_is_two_gear_car(g)) {
      EXPECT_EQ(c.max_gear, 2) << g.car;
      EXPECT_FLOAT_EQ(gears[2], 1.0f) << g.car;
      EXPECT_FLOAT_EQ(gears[3], 1.0f) << g.car;
    }
  }
  std::set<std::string> all;
  for (int i = 0; i < carlist_count; ++i) all.insert(carlist_names[size_t(i)]);
  EXPECT_EQ(raced, all);

  garage_clear();
  shop_free();
  fpi_shutdown();
  store_free(main_store);
  main_store = saved;
}

}  // namespace
