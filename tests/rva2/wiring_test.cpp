// The wiring of neighbours: each record reaches the module it names.
#include <gtest/gtest.h>

#include <cstring>

#include "core/path.h"
#include "devices/sndhand.h"
#include "race/car.h"
#include "race/car_grip.h"
#include "rva2/wiring.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

class SoundWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_store_ = main_store;
    main_store = store_create();
    saved_count_ = car_count;
    wiring_sound_neighbours();
  }
  void TearDown() override {
    sndhand_set_neighbours(nullptr);
    store_free(main_store);
    main_store = saved_store_;
    car_count = saved_count_;
    for (CarState& c : cars) c.motion_mode = kMotionSimulated;
    for (TerrainType& t : terrain_types) t.sound_1 = t.sound_2 = t.sound_3 = 0;
  }
  Store* saved_store_ = nullptr;
  int saved_count_ = 0;
};

}  // namespace

TEST_F(SoundWiring, DataFolderAndTheGameStoresCarDataSource) {
  const SndhandNeighbours* n = sndhand_neighbours();
  EXPECT_STREQ(n->data_dir(), data_dir);
  EXPECT_EQ(n->has_car_data_source(), 0);
  store_set_string(main_store, "car data source", "sprint");
  EXPECT_EQ(n->has_car_data_source(), 1);
  // A key of that name in another section does not count.
  store_free(main_store);
  main_store = store_create();
  store_set_section(main_store, "elsewhere");
  store_set_string(main_store, "car data source", "sprint");
  EXPECT_EQ(n->has_car_data_source(), 0);
}

TEST_F(SoundWiring, CarsAndTheirMotionComeFromTheRace) {
  const SndhandNeighbours* n = sndhand_neighbours();
  car_count = 3;
  cars[1].motion_mode = kMotionPath;
  EXPECT_EQ(n->car_count(), 3);
  EXPECT_EQ(n->car_motion_mode(0), kMotionSimulated);
  EXPECT_EQ(n->car_motion_mode(1), kMotionPath);
  // A slot outside the table is out of the running.
  EXPECT_EQ(n->car_motion_mode(-1), kMotionOut);
  EXPECT_EQ(n->car_motion_mode(kCarSlots), kMotionOut);
}

TEST_F(SoundWiring, TerrainSoundsAreTheSlideCrashAndRollLines) {
  const SndhandNeighbours* n = sndhand_neighbours();
  terrain_types[4].sound_1 = 5;
  terrain_types[4].sound_2 = 2;
  terrain_types[4].sound_3 = 0;
  int slide = -1, crash = -1, roll = -1;
  ASSERT_EQ(n->terrain_sounds(4, &slide, &crash, &roll), 1);
  EXPECT_EQ(slide, 5);
  EXPECT_EQ(crash, 2);
  EXPECT_EQ(roll, 0);
  EXPECT_EQ(n->terrain_sounds(-1, &slide, &crash, &roll), 0);
  EXPECT_EQ(n->terrain_sounds(kTerrainTypes, &slide, &crash, &roll), 0);
}
