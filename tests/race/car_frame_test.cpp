// The physics frame of the cars: the record each car writes into its frame
// slot, the displayed spin angles, the accessors and the wheel render table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_frame.h"
#include "race/car_step.h"
#include "race/framering.h"
#include "tests/race/oval_world.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

class CarFrameTest : public ::testing::Test {
 protected:
  // The cars must exist before a frame is computed, and the ring starts empty. last_ at -1 means
  // that no frame is done yet, so the first call of frame() computes frame 0.
  void SetUp() override {
    world_ = std::make_unique<OvalWorld>(3, kControlNone);
    framering_test_reset();
    framering_clear();
    last_ = -1;
  }
  void TearDown() override { framering_test_reset(); }
  // Claims and computes the next physics frame through the ring.
  PhysicsFrame* frame() {
    const int f = last_ + 1;
    framering_begin(&last_, f);
    PhysicsFrame* slot = framering_get(f);
    // The slot has to be set before the cars step, because each car_step writes its record there.
    // Collisions come after every car has moved.
    car_begin_frame(slot);
    for (int i = 0; i < car_count; ++i) car_step(i);
    car_collide_cars();
    // Moves on only when the frame is complete; framering_begin is given this counter's address.
    last_ = f;
    return slot;
  }
  std::unique_ptr<OvalWorld> world_;
  int last_ = -1;
};

TEST_F(CarFrameTest, EachCarWritesItsRecordIntoTheSlot) {
  PhysicsFrame* slot = frame();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(car_frame_number, 0);
  for (int i = 0; i < car_count; ++i) {
    const CarState& c = cars[i];
    const FrameCarRecord& r = slot->cars[i];
    // The recorded position is the car's reference point, not its position member.
    EXPECT_EQ(r.position.x, c.reference_point.x);
    EXPECT_EQ(r.position.y, c.reference_point.y);
    EXPECT_EQ(r.forward.x, c.forward.x);
    EXPECT_EQ(r.up.y, c.up.y);
    for (int k = 0; k < kCarWheels; ++k) {
      EXPECT_EQ(r.extension[k], c.wheels[k].extension);
      EXPECT_EQ(r.steer_angle[k], c.wheels[k].steer_angle);
    }
    // Compares 13 consecutive four-byte fields, 52 bytes from engine_rpm on, in one go. Both
    // structs must keep these fields in the same order without gaps; a field added to only one of
    // them breaks this.
    EXPECT_EQ(std::memcmp(&r.engine_rpm, &c.engine_rpm, 13 * 4), 0);
    EXPECT_FLOAT_EQ(r.velocity.y, c.momentum.y * c.inv_mass);
  }
}

TEST_F(CarFrameTest, WithoutASlotTheCarsMoveAndNothingIsWritten) {
  cars[0].momentum = {13.0f, 0, 0};  // 0.1 m a step
  car_begin_frame(nullptr);
  car_step(0);
  EXPECT_GT(cars[0].position.x, 60.05f);
  EXPECT_EQ(car_frame_slot(), nullptr);
}

TEST_F(CarFrameTest, ACarOutOfTheRunningStandsStillAndIsStillRecorded) {
  cars[1].motion_mode = kMotionOut;
  // A value unlike the car's position, so the test can tell which of the two is recorded and that
  // the frames do not recompute it.
  cars[1].reference_point = {5, 6, 7};
  const Vector3 at = cars[1].position;
  for (int f = 0; f < 3; ++f) {
    PhysicsFrame* slot = frame();
    EXPECT_EQ(slot->cars[1].position.x, 5.0f);
    EXPECT_EQ(slot->cars[1].position.z, 7.0f);
  }
  EXPECT_EQ(cars[1].position.x, at.x);
  EXPECT_EQ(cars[1].position.y, at.y);
}

TEST_F(CarFrameTest, SpinAnglesAdvanceAtMostByTheAntiStrobeLimitAndWrap) {
  // The comma expression claims frame 0 first and then yields 0 as the index to fetch.
  car_begin_frame(framering_get((framering_begin(&last_, 0), 0)));
  CarState& c = cars[2];
  c.motion_mode = kMotionOut;
  for (CarWheel& w : c.wheels) w.spin = 50.0f;  // far above the limit of 1
  c.front_spin_angle = 0.0f;
  car_step(2);
  // The spin of 50 is cut to the limit, so the expected advance is computed from the limit.
  const float step = c.inv_mass * anti_strobe_spin_max * 41.91f / c.wheels[0].radius;
  EXPECT_FLOAT_EQ(c.front_spin_angle, step);
  // Half a step short of a full turn in each direction. The front passes 2 pi by step / 2 and
  // wraps to step / 2 with the mark 1; the rear passes -2 pi and wraps to -step / 2 with the mark
  // -1.
  c.front_spin_angle = kTwoPi - step / 2;
  c.rear_spin_angle = -kTwoPi + step / 2;
  // The first two wheels are the front pair and turn forwards, the rear pair backwards.
  for (CarWheel& w : c.wheels) w.spin = (&w - c.wheels) < 2 ? 50.0f : -50.0f;
  car_step(2);
  const FrameCarRecord& r = car_frame_slot()->cars[2];
  EXPECT_EQ(r.front_wrap, 1);
  EXPECT_EQ(r.rear_wrap, -1);
  EXPECT_NEAR(r.front_spin_angle, step / 2, 1e-5f);
  EXPECT_NEAR(r.rear_spin_angle, -step / 2, 1e-5f);
  for (CarWheel& w : c.wheels) w.spin = 0.0f;
  car_step(2);
  // The mark belongs to one step only and returns to 0 when the angle does not wrap.
  EXPECT_EQ(car_frame_slot()->cars[2].front_wrap, 0);
}

TEST_F(CarFrameTest, ThePlayersControlsComeFromTheFrameSlot) {
  car_set_physics_neighbours(nullptr);
  cars[0].control_source = kControlPlayer;
  cars[0].automatic = 0;
  framering_begin(&last_, 0);
  const ControlSample sample{0.75f, 0.0f, 0.5f, 0, 0};
  ASSERT_EQ(framering_set_controls(&sample, 0), 1);
  car_begin_frame(framering_get(0));
  car_step(0);
  EXPECT_FLOAT_EQ(car_step_controls.throttle, 0.75f);
  EXPECT_FLOAT_EQ(cars[0].steer_input, 0.5f);
  car_begin_frame(nullptr);
  car_step(0);
  // Without a slot the throttle drops to zero; the 0.75 of the last sample is not kept.
  EXPECT_EQ(car_step_controls.throttle, 0.0f);
}

TEST_F(CarFrameTest, ACollisionPatchesTheImpactOfTheResponderInTheSlot) {
  cars[1].position = cars[0].position;
  cars[1].position.x += 2.0f;
  car_reset_motion(&cars[1]);
  PhysicsFrame* slot = frame();
  // car_step wrote this record before the collisions were computed, so the impact can only be here
  // if the collision step wrote it into the slot afterwards.
  EXPECT_GT(slot->cars[0].impact, 0.0f);
  EXPECT_EQ(slot->cars[0].impact_terrain, -1);
  EXPECT_EQ(slot->cars[0].impact, cars[0].impact);
  // Car 1 stands on the +x side, so car 0 is pushed towards -x.
  EXPECT_LT(slot->cars[0].impact_direction.x, -0.5f);
}

TEST_F(CarFrameTest, TheViewedCarIsClampedAndGivesItsHeading) {
  car_count = 3;
  car_set_view_car(-3);
  EXPECT_EQ(car_get_view_car(), 0);
  car_set_view_car(16);
  EXPECT_EQ(car_get_view_car(), 2);
  cars[2].forward = {0, 0, 1};
  car_current_index = 1;
  EXPECT_FLOAT_EQ(car_get_view_car_heading(), std::numbers::pi_v<float> / 2);
  // car_current now points at the viewed car while car_current_index still holds 1, so the two
  // need not agree.
  EXPECT_EQ(car_current, &cars[2]);
  EXPECT_EQ(car_current_index, 1);
  EXPECT_EQ(car_get_motion_mode(2), cars[2].motion_mode);
  Vector3 eye;
  car_get_cockpit_pos(&eye, 2);
  EXPECT_EQ(eye.y, cars[2].cockpit.y);
}

TEST_F(CarFrameTest, TheWheelRenderTableComesFromTheDisplayedFrame) {
  // Two frames give the interpolation a pair to work between. The table must be filled after
  // framering_interpolate, as it reads the displayed frame.
  frame();
  frame();
  framering_interpolate(1.0f);
  car_fill_wheel_render_data();
  const FrameCarRecord& f = framering_display()->cars[0];
  const CarWheel& w = cars[0].wheels[kWheelRearRight];
  const Vector3 l = w.local_position;
  // The suspension's extension lowers the wheel along the car's own up axis.
  const float y = l.y - f.extension[3];
  // The local offset is turned into the world by the car's three axes. From the wheel's centre the
  // point then goes one radius back along forward and one radius straight down; on a level car
  // forward.y is 0 and only the drop remains. The x below has just the backward part.
  EXPECT_NEAR(car_wheel_render[0].y[3],
              f.position.y + l.x * f.right.y + y * f.up.y + l.z * f.forward.y -
                  w.radius * (f.forward.y + 1.0f),
              1e-5f);
  EXPECT_NEAR(
      car_wheel_render[0].x[3],
      f.position.x + l.x * f.right.x + y * f.up.x + l.z * f.forward.x - w.radius * f.forward.x,
      1e-5f);
  EXPECT_EQ(car_wheel_render[0].terrain[3], w.terrain);
  EXPECT_FLOAT_EQ(car_wheel_render[0].skid[0], 0.03f * f.skid_level);
  EXPECT_FLOAT_EQ(car_wheel_render[0].rear_tyre_force[1], -f.rear_tyre_force.y);
}

}  // namespace
