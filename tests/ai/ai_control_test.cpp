/*
 * Poses one or two cars on the demo oval's driving lines, without physics, and checks the
 * throttle, brake and steering their computer drivers answer with. The constructor loads the track
 * and sets up the drivers, pose() puts a car on a line, and step() runs line tracking and one
 * driver step. Some tests call tracking, pace, sensing and control separately, in that order, to
 * read the values passed between them. Time is a frame counter that step() moves on by one.
 */
#include "ai/ai_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_hooks.h"
#include "core/game_rand.h"
#include "race/car.h"
#include "tests/race/race_fixture.h"
#include "tests/support/demo_world.h"
#include "tools/demo/ai_demo.h"
#include "tools/mkdemo/demo.h"

namespace {

// The frame number the drivers read through the hook. Starting at 1000 keeps a test clear of the
// first 120 frames, in which a driver holds full throttle.
int test_frame = 1000;
int frame_now() { return test_frame; }

// Drivers on the demo oval's lines without physics: the tests pose the cars.
class AiControlTest : public RaceTest {
 protected:
  AiControlTest() {
    ai_test_reset();
    test_frame = 1000;
    AiNeighbours n{};
    n.physics_frame = frame_now;
    ai_set_neighbours(&n);
    demo_world_write(dir.path(), {demo_write_ai});  // the demo's computer drivers' data
    choose_track("oval");
    // Both cars are set up here, so a test that raises car_count to 2 again finds the second one
    // ready.
    car_count = 2;
    car_player = -1;
    build_catalogues();
    ai_load_params();
    ai_init_race();
    for (int car = 0; car < car_count; ++car) {
      CarState& c = cars[car];
      c.control_source = kControlComputer;
      c.mass = 130;
      c.inv_mass = 1 / c.mass;
      c.engine_power = 1;
      c.speed_blend = c.simulation_blend = 1;
      c.heading_alignment = 1;
      c.wheels_on_ground = 4;
      // These three feed the pace formula in ai_init_car_speed, so they are set before that call.
      // With all three at 1 the base pace is simply the ability.
      c.acceleration_reciprocal = c.player_simulation_blend = c.player_simulation_excess = 1;
      ai_init_car_speed(car, 1.0f);
    }
    car_count = 1;  // alone unless a test adds the second car
  }
  ~AiControlTest() override { ai_test_reset(); }

  // Car on line `line` at point i, `ahead` metres on, at `speed` m/step along the line.
  static void pose(int car, int line, int i, float speed, float ahead = 0) {
    const AiLinePoint& p = ai_lines[line].points[i];
    CarState& c = cars[car];
    c.position = {p.position.x + p.direction.x * ahead, p.position.y,
                  p.position.z + p.direction.z * ahead};
    c.forward = p.direction;
    c.up = {0, 1, 0};
    // The heading turned a quarter turn to the right: a car heading along +x has its right side
    // towards -z.
    c.right = {p.direction.z, 0, -p.direction.x};
    c.momentum = {p.direction.x * speed * c.mass, 0, p.direction.z * speed * c.mass};
    c.speed = speed;
    // The reset looks up the nearest line points from the position and heading, so it has to
    // follow the pose.
    ai_reset_car(car);
    ai_drivers[car].previous_right = c.right;
    ai_drivers[car].switch_timer = 1 << 30;  // no line change of its own
  }
  CarControls step(int car) {
    CarControls out{};
    ai_track_lines(car);
    ai_step(&out, car);
    // Fed back because the driver limits its steering change against this value, to 0.3 a step.
    cars[car].steer_input = out.steering;
    ++test_frame;
    return out;
  }
};

TEST_F(AiControlTest, ALoneCarNeverBrakesForCarsAheadNorChangesLines) {
  pose(0, 1, 10, 0.6f);
  const AiDriver& d = ai_drivers[0];
  for (int s = 0; s < 400; ++s) {
    step(0);
    ASSERT_EQ(d.car_ahead, -1);
    ASSERT_EQ(d.sense_closing, 0.0f);
    ASSERT_EQ(d.car_ahead_steer, 0.0f);
  }
  // Its line changes are only its own timed ones; with a far timer none.
  ai_drivers[0].switch_timer = 1 << 30;
  ai_drivers[0].switch_progress = 0;
  const int line = d.line_current;
  for (int s = 0; s < 400; ++s) {
    step(0);
    ASSERT_EQ(d.line_current, line);
    ASSERT_EQ(d.switch_progress, 0.0f);
  }
}

TEST_F(AiControlTest, ACarCloseBehindAnotherBrakesAndSeesItAhead) {
  car_count = 2;
  pose(0, 0, 20, 0.7f);
  pose(1, 0, 22, 0.3f);  // 10 m ahead, much slower
  ai_drivers[0].switch_timer = ai_drivers[1].switch_timer = 1 << 30;
  ai_track_lines(0);
  ai_update_pace(0);
  ai_sense(0);
  const AiDriver& d = ai_drivers[0];
  EXPECT_EQ(d.car_ahead, 1);
  // The distance is kept squared and in world units, so 10 m is 100 times the square of the units
  // per metre.
  EXPECT_NEAR(d.car_ahead_distance2, 100.0f * kDemoUnitsPerMetre * kDemoUnitsPerMetre, 1.0f);
  EXPECT_GT(d.brake_demand, 1.0f);
  CarControls out{};
  ai_control(&out, 0);
  EXPECT_EQ(out.throttle, 0.0f);
  EXPECT_GT(out.brake, 0.0f);
}

TEST_F(AiControlTest, ACarFacingBackwardsOnItsLineBrakes) {
  pose(0, 0, 20, 0.5f);
  CarState& c = cars[0];
  // Forward and right are both negated, which is a half turn about the up axis. The momentum
  // stays, so the car still moves along the line while it faces backwards.
  c.forward = {-c.forward.x, 0, -c.forward.z};
  c.right = {-c.right.x, 0, -c.right.z};
  ai_track_lines(0);
  ai_update_pace(0);
  ai_sense(0);
  EXPECT_NEAR(ai_drivers[0].brake_demand, 1.05f, 0.05f);
  CarControls out{};
  ai_control(&out, 0);
  EXPECT_EQ(out.throttle, 0.0f);
}

TEST_F(AiControlTest, FullThrottleForTheFirst120FramesAndLiftOffInTheAir) {
  // Facing backwards on the line, which calls for braking.
  pose(0, 0, 20, 0.5f);
  cars[0].forward = {-cars[0].forward.x, 0, -cars[0].forward.z};
  // step() reads the frame before it moves it on, so the first call below runs as frame 119 and
  // the second as frame 120.
  test_frame = 119;
  EXPECT_EQ(step(0).throttle, 1.0f);
  EXPECT_EQ(step(0).throttle, 0.0f) << "frame 120 follows the line";
  // Off the ground for 20 steps: no throttle.
  pose(0, 0, 40, 0.4f);
  // Two wheels down already count as off the ground. The throttle holds for 19 such steps, is cut
  // on the 20th, and returns on the first step with four wheels down.
  cars[0].wheels_on_ground = 2;
  for (int s = 0; s < 19; ++s) ASSERT_GT(step(0).throttle, 0.0f) << s;
  EXPECT_EQ(step(0).throttle, 0.0f);
  cars[0].wheels_on_ground = 4;
  EXPECT_GT(step(0).throttle, 0.0f);
}

TEST_F(AiControlTest, AStuckCarBacksOutWithMirroredSteeringThenDrivesOn) {
  pose(0, 0, 30, 0.0f);
  CarControls out = step(0);  // the first step notes the place
  for (int s = 0; s < 799; ++s) {
    out = step(0);
    ASSERT_GE(out.throttle, 0.0f) << s;
  }
  const AiDriver& d = ai_drivers[0];
  // The counter runs below zero while the car makes no progress and above zero while it backs out.
  // The first step set the reference place, so the 799 after it count down to -799.
  EXPECT_EQ(d.reverse_counter, -799);
  // The 800th step without progress starts 200 steps of backing out.
  for (int s = 0; s < 200; ++s) {
    // The mirrored steering would be a sudden swing, so the limit of 0.3 a step is checked across
    // the change into backing out too.
    const float before = cars[0].steer_input;
    out = step(0);
    ASSERT_EQ(out.throttle, -0.5f) << s;
    ASSERT_LE(std::fabs(out.steering - before), 0.3f + 1e-6f);
  }
  EXPECT_EQ(d.reverse_counter, 0);
  EXPECT_GE(step(0).throttle, 0.0f);
}

TEST_F(AiControlTest, BackingOutMirrorsTheSteering) {
  pose(0, 0, 30, 0.5f);
  AiDriver& d = ai_drivers[0];
  // Only the upright sensor: S = -0.765992 x up.y, here 0.2 to the left.
  d.sense_up_y = -0.2f / 0.765992f;
  CarControls out{};
  ai_control(&out, 0);
  EXPECT_NEAR(out.steering, 0.2f, 1e-4f);
  // steer_input is not fed back here, so -0.2 is limited against the same earlier steering as 0.2
  // was. Fed back, a change of 0.4 would run into the 0.3 limit.
  d.reverse_counter = 5;
  ai_control(&out, 0);
  EXPECT_NEAR(out.steering, -0.2f, 1e-4f);
  EXPECT_EQ(out.throttle, -0.5f);
  EXPECT_EQ(d.reverse_counter, 4);
}

TEST_F(AiControlTest, SteeringStaysWithinItsLimitsWhateverTheSensorsSay) {
  // A fixed seed makes the trials repeat, so a failing trial number means the same inputs on the
  // next run.
  game_srand(7);
  pose(0, 0, 60, 0.5f);
  AiDriver& d = ai_drivers[0];
  // Gives values from -10 to 10; the divisions below scale that down for the sensors with smaller
  // ranges.
  auto wild = [] { return (float(game_rand()) / 32767.0f - 0.5f) * 20.0f; };
  float last = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    d.sense_a_heading = wild();
    d.sense_b_heading = wild();
    d.sense_a_velocity = wild();
    d.sense_b_velocity = wild();
    d.sense_a_dir_velocity = wild();
    d.sense_b_dir_velocity = wild();
    d.sense_yaw = wild();
    d.sense_slip = wild();
    d.sense_up_y = wild() / 10;
    d.sense_front_slip = wild();
    d.sense_rear_slip = std::fabs(wild()) / 5;
    d.ray_steer = wild() / 40;
    d.wall_push = std::fabs(wild()) / 20;
    d.car_ahead_steer = wild() / 100;
    cars[0].front_slide_side = wild() > 0 ? 1.0f : -1.0f;
    cars[0].front_slip_sum = std::fabs(wild());
    // Every 50th trial starts from a random steering between -1 and 1, which may lie beyond 0.9.
    // The step limit is skipped for such a start, but the result must still come within 0.9.
    cars[0].steer_input = trial % 50 == 0 ? wild() / 10 : last;
    // Holds the driver out of backing out, where the throttle would be -0.5 and fail the range
    // check below.
    d.reverse_counter = 0;
    const float before = cars[0].steer_input;
    CarControls out{};
    ai_control(&out, 0);
    ASSERT_TRUE(std::isfinite(out.steering));
    ASSERT_LE(std::fabs(out.steering), 0.9f + 1e-6f) << trial;
    if (std::fabs(before) <= 0.9f) {
      ASSERT_LE(std::fabs(out.steering - before), 0.3f + 1e-6f) << trial;
    }
    ASSERT_GE(out.throttle, 0.0f);
    ASSERT_LE(out.throttle, 1.0f);
    ASSERT_GE(out.brake, 0.0f);
    ASSERT_LE(out.brake, 1.0f);
    last = out.steering;
  }
}

TEST_F(AiControlTest, ACarOnTheInfieldIsPushedBackOntoTheTrack) {
  pose(0, 0, 15, 0.5f);
  cars[0].position.z = -50.0f;  // 10 m into the infield
  ai_track_lines(0);
  // ai_sense puts its push into the car's force, so the force is zeroed first to see that push
  // alone.
  cars[0].force = {0, 0, 0};
  ai_sense(0);
  const AiDriver& d = ai_drivers[0];
  EXPECT_GT(d.wall_push, 0.0f);
  EXPECT_LE(d.wall_push, 0.75f);
  EXPECT_LT(cars[0].force.z, 0.0f) << "pushed towards the track, away from the infield";
  EXPECT_GE(d.brake_demand, d.wall_push);
  // On the track: nothing.
  pose(0, 0, 15, 0.5f);
  ai_track_lines(0);
  cars[0].force = {0, 0, 0};
  ai_sense(0);
  EXPECT_EQ(d.wall_push, 0.0f);
  EXPECT_EQ(cars[0].force.z, 0.0f);
}

TEST_F(AiControlTest, WithoutABoundaryLineNoPushHappens) {
  ai_lines[2].count = 0;
  pose(0, 0, 15, 0.5f);
  cars[0].position.z = -50.0f;
  cars[0].force = {0, 0, 0};
  ai_sense(0);
  EXPECT_EQ(ai_drivers[0].wall_push, 0.0f);
  EXPECT_EQ(cars[0].force.z, 0.0f);
}

}  // namespace
