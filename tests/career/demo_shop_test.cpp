// The demo data's shop: every demo car can be chosen for a quick race, and
// the gears the shop reads are the ones the race loads and the garage keeps.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "FilePacker/pack_int.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_params.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/fatal.h"

namespace {

// The demo data in a scratch folder with the catalogues and the shop
// loaded over it; everything loaded is freed again, so the next case starts
// with empty catalogues.
class DemoShop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("\"" RVA2_MKDEMO_PATH "\" \"" + demo_ + "\" >/dev/null").c_str()), 0);
    in_demo_ = std::make_unique<ScopedChdir>(demo_);
    main_store = store_create();
    car_test_reset();
    fpi_init();
    tracklist_init();
    carlist_init();
    skinlist_init();
    shop_init();
  }
  void TearDown() override {
    garage_clear();
    shop_free();
    skinlist_free();
    carlist_free();
    tracklist_free();
    car_test_reset();
    fpi_shutdown();
    if (main_store != saved_) store_free(main_store);
    main_store = saved_;
    in_demo_.reset();
  }
  TempDir dir_;
  const std::string demo_ = dir_.file("demo");
  std::unique_ptr<ScopedChdir> in_demo_;
  Store* saved_ = main_store;
};

TEST_F(DemoShop, EveryDemoCarRacesAQuickRaceWithTheGearsTheRaceLoads) {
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
}

}  // namespace
