// The network rolling start on the demo oval: rows and lanes from the grid
// positions, the front row on the line at the green, the wrap before the
// lap's start, the single lane, bounded grid positions, a lane without
// ground, and the formation driven by forces to the line.
#include "Multiplayer/net_rolling_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "catalogue/tracklist.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_step.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"
#include "tests/race/oval_world.h"
#include "tests/support/fatal.h"

namespace {

constexpr float kM = kDemoUnitsPerMetre;
int grid_of_slot[16];
int grid_position(int slot) { return grid_of_slot[slot]; }

class NetRollingStart : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<OvalWorld>(6, kControlNone);
    saved_ = thread_context()->current_store;
    thread_context()->current_store = main_store;
    LT_test_reset();
    LT_Init();
    nre_rolling_start_test_reset();
    for (int i = 0; i < 16; ++i) grid_of_slot[i] = i + 1;
    static const NetRollingStartNeighbours hooks{.grid_position = grid_position,
                                                 .slot_racing = nullptr};
    nre_rolling_start_set_neighbours(&hooks);
  }
  void TearDown() override {
    nre_rolling_start_test_reset();
    LT_Kill();
    LT_test_reset();
    thread_context()->current_store = saved_;
    world_.reset();
  }
  // Changes one key of the oval's "rolling start" section.
  static void set(const char* key, float value) {
    Store* s = tracklist_stores[size_t(tracklist_get_track_index("oval"))];
    store_push_section(s, "rolling start");
    if (std::string(key) == "car width")
      store_set_int(s, key, int(value));
    else
      store_set_float(s, key, value);
    store_pop_section(s);
  }
  std::unique_ptr<OvalWorld> world_;
  Store* saved_ = nullptr;
};

TEST_F(NetRollingStart, ThreeLanesFillRowsAndTheFrontRowIsOnTheLineAtTheGreen) {
  set("car width", 3);
  nre_rolling_start_setup();
  ASSERT_EQ(nre_rolling_start_lanes(), 3);
  const float green = nre_rolling_start_time();
  for (int slot = 0; slot < 6; ++slot) nre_rolling_start_car(1, slot, green);
  // The demo oval's start line is at x = 0 on the south straight (heading +x).
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_NEAR(cars[slot].position.x, 0.0f, 0.5f * kM) << "front row, slot " << slot;
    EXPECT_NEAR(cars[slot + 3].position.x, -12.0f * kM, 0.5f * kM) << "second row";
  }
  // Lanes 0, 1, 2 side by side across the track, the second row behind each.
  EXPECT_GT(std::fabs(cars[0].position.z - cars[1].position.z), 2.0f * kM);
  EXPECT_GT(std::fabs(cars[1].position.z - cars[2].position.z), 2.0f * kM);
  for (int slot = 0; slot < 3; ++slot)
    EXPECT_NEAR(cars[slot].position.z, cars[slot + 3].position.z, 0.2f * kM) << slot;
  // Rolling at the start speed, level, upright.
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_GT(cars[slot].momentum.x, 0.0f);
    EXPECT_GT(cars[slot].up.y, 0.95f);
  }
}

TEST_F(NetRollingStart, DistancesBeforeTheLapsStartWrapToItsEnd) {
  nre_rolling_start_setup();
  // Race time 0 with the front row 6 s x 40 m/s behind the line: before the
  // lane's control point 0, so near the end of its lap.
  for (int slot = 0; slot < 6; ++slot) {
    const float d = nre_rolling_start_distance(slot, 0.0f);
    EXPECT_GE(d, 0.0f);
    EXPECT_LT(d, 1000.0f * kM);
  }
  set("time", 600.0f);  // far back: several laps of wrap
  nre_rolling_start_setup();
  const float d = nre_rolling_start_distance(0, 0.0f);
  EXPECT_GE(d, 0.0f);
  EXPECT_LT(d, 1000.0f * kM);
}

TEST_F(NetRollingStart, OneLaneRunsDownTheMiddle) {
  set("car width", 1);
  set("left fraction", 0.2f);
  set("right fraction", 0.8f);
  nre_rolling_start_setup();
  nre_rolling_start_car(1, 0, nre_rolling_start_time());
  const Vector3 single = cars[0].position;
  // Two lanes both on the middle line put their front car at the same place.
  set("car width", 2);
  set("left fraction", 0.5f);
  set("right fraction", 0.5f);
  nre_rolling_start_setup();
  nre_rolling_start_car(1, 0, nre_rolling_start_time());
  EXPECT_NEAR(cars[0].position.x, single.x, 1e-3f);
  EXPECT_NEAR(cars[0].position.z, single.z, 1e-3f);
  // And that is not where a lane at the left fraction would be.
  set("left fraction", 0.2f);
  nre_rolling_start_setup();
  nre_rolling_start_car(1, 0, nre_rolling_start_time());
  EXPECT_GT(std::fabs(cars[0].position.z - single.z), 1.0f * kM);
}

TEST_F(NetRollingStart, GridPositionsAreHeldToSixteenAndTheSnapshots) {
  nre_rolling_start_setup();
  grid_of_slot[0] = 0;
  grid_of_slot[1] = -40;
  grid_of_slot[2] = 1000;
  grid_of_slot[3] = 1;
  grid_of_slot[4] = 16;
  // 0 and below are the pole; far beyond 16 the last row (the demo track
  // has a snapshot for each of the 16 rows), whose snapshot placing loads.
  EXPECT_EQ(nre_rolling_start_distance(0, 6.0f), nre_rolling_start_distance(3, 6.0f));
  EXPECT_EQ(nre_rolling_start_distance(1, 6.0f), nre_rolling_start_distance(3, 6.0f));
  EXPECT_EQ(nre_rolling_start_distance(2, 6.0f), nre_rolling_start_distance(4, 6.0f));
  nre_rolling_start_car(1, 2, 6.0f);
  EXPECT_TRUE(car_state_is_finite(cars[2]));
}

TEST_F(NetRollingStart, ALanePointWithoutGroundLeavesTheCarUntouched) {
  set("car width", 2);
  set("left fraction", 40.0f);  // far outside the oval's model
  set("right fraction", 41.0f);
  nre_rolling_start_setup();
  const CarState before = cars[0];
  nre_rolling_start_car(0, 0, 1.0f);
  nre_rolling_start_car(1, 1, 1.0f);
  EXPECT_EQ(cars[0].force.x, before.force.x);
  EXPECT_EQ(cars[0].force.z, before.force.z);
  EXPECT_EQ(cars[0].torque.y, before.torque.y);
}

TEST_F(NetRollingStart, BrokenParametersAreFatal) {
  struct Case {
    const char* key;
    float value;
    const char* message;
  };
  for (const Case& c :
       {Case{"speed", -1.0f, "rolling start speed for track oval missing or negative"},
        Case{"time", -2.0f, "rolling start time for track oval missing or negative"},
        Case{"car width", 11.0f,
             "rolling start car width for track oval is invalid (found 11, must be between 1 "
             "and 10)"}}) {
    set(c.key, c.value);
    EXPECT_FATAL(nre_rolling_start_setup(), c.message);
    set(c.key, std::string(c.key) == "car width" ? 2.0f : 6.0f);
  }
}

TEST_F(NetRollingStart, TheFormationDrivesTheCarsToTheLineByForces) {
  nre_rolling_start_setup();
  for (int slot = 0; slot < 6; ++slot) nre_rolling_start_car(1, slot, 0.0f);
  const float green = nre_rolling_start_time();
  int frame = 0;
  for (; float(frame) / 57.0f < green; ++frame) {
    for (int slot = 0; slot < 6; ++slot) nre_rolling_start_car(0, slot, float(frame) / 57.0f);
    world_->frame();
    LT_Update();
  }
  for (int slot = 0; slot < 6; ++slot) ASSERT_TRUE(car_state_is_finite(cars[slot])) << slot;
  // Two abreast near the line, rows 12 m apart.
  EXPECT_NEAR(cars[0].position.x, 0.0f, 6.0f * kM);
  EXPECT_NEAR(cars[0].position.x, cars[1].position.x, 2.0f * kM);
  EXPECT_NEAR(cars[0].position.x - cars[2].position.x, 12.0f * kM, 3.0f * kM);
  for (int slot = 0; slot < 6; ++slot) EXPECT_GT(cars[slot].up.y, 0.95f) << slot;
}

}  // namespace
