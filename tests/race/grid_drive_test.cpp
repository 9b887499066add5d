// The grid with the car physics: cars placed on the demo oval's grid roll
// off in formation behind the start line, then run a lap behind the yellow
// flag while lap tracking counts their laps, positions and finishes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_step.h"
#include "race/grid.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/race/oval_world.h"

namespace {

constexpr int kSecond = 57;

TEST(GridDrive, CarsRollOffInFormationAndTheirLapsAndFinishesAreTracked) {
  OvalWorld world(4, kControlNone);
  Store* saved_current = thread_context()->current_store;
  thread_context()->current_store = main_store;
  LT_test_reset();
  race_event_grid_test_reset();
  LT_Init();
  LT_SetRaceLaps(1);
  race_event_prepare_grid();
  race_event_place_cars(1, 0.0f);

  const float green = race_event_rolling_start_time();
  int frame = 0;
  for (; float(frame) / kSecond < green; ++frame) {
    race_event_place_cars(0, float(frame) / kSecond);
    world.frame();
    LT_Update();
  }
  for (int i = 0; i < car_count; ++i) ASSERT_TRUE(car_state_is_finite(cars[i])) << "car " << i;
  // Two abreast at the line, the second row 12 m behind, on the ground.
  EXPECT_NEAR(cars[0].position.x, 0.0f, 6.0f * kDemoUnitsPerMetre);
  EXPECT_NEAR(cars[0].position.x, cars[1].position.x, 2.0f * kDemoUnitsPerMetre);
  EXPECT_NEAR(cars[0].position.x - cars[2].position.x, 12.0f * kDemoUnitsPerMetre,
              3.0f * kDemoUnitsPerMetre);
  for (int i = 0; i < car_count; ++i) {
    EXPECT_LT(cars[i].position.y, 1.5f * kDemoUnitsPerMetre) << "car " << i;
    EXPECT_GT(cars[i].up.y, 0.95f) << "car " << i;
  }

  // A lap behind the pace car to the finish.
  race_event_build_formation();
  ASSERT_EQ(race_event_formation_count(), 4);
  race_event_start_formation(float(frame) / kSecond);
  bool all_finished = false;
  for (int f = 0; f < 60 * kSecond && !all_finished; ++f, ++frame) {
    race_event_formation_step(float(frame) / kSecond);
    world.frame();
    LT_Update();
    all_finished = true;
    for (int i = 0; i < car_count; ++i) all_finished = all_finished && LT_GetCarFinishPlace(i) >= 0;
  }
  ASSERT_TRUE(all_finished);
  for (int i = 0; i < car_count; ++i) ASSERT_TRUE(car_state_is_finite(cars[i])) << "car " << i;
  // They finish in formation order, a second or so apart.
  for (int k = 0; k < 4; ++k) {
    const int car = race_event_formation_car(k);
    EXPECT_EQ(LT_GetCarFinishPlace(car), k) << "formation position " << k;
    EXPECT_EQ(LT_GetCarRecord(car)->laps, 2);
    if (k > 0) {
      EXPECT_GT(LT_GetCarFinishTime(car), LT_GetCarFinishTime(race_event_formation_car(k - 1)));
    }
  }
  race_event_end_formation();
  race_event_free_grid();
  LT_Kill();
  LT_test_reset();
  thread_context()->current_store = saved_current;
}

}  // namespace
