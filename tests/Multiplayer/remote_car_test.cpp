// Remote-car prediction and correction at their edges: one sample, two
// samples, frustration counting to a teleport, the vertical tether, the
// torque limit, and a prediction carried on past its samples along the
// track.
#include "Multiplayer/remote_car.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Multiplayer/net_car_state.h"
#include "NetClient/car_state_codec.h"
#include "NetClient/quantise.h"
#include "core/clock.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/lap_tracking.h"
#include "store/main_store.h"
#include "store/thread_context.h"
#include "tests/race/oval_world.h"
#include "tests/support/fake_time.h"
#include "tests/support/track_height.h"
#include "tools/demo/qs2_demo.h"

namespace {

class RemoteCar : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_init();
    world_ = std::make_unique<OvalWorld>(2, kControlNone);
    fresh_session();
    car_set_control_source(0, kControlNone, kMotionOut);
    car_set_control_source(1, kControlNetwork, kMotionSimulated);
  }
  void TearDown() override {
    nc_test_reset();
    nc_remote_test_reset();
    world_.reset();
    clock_shutdown();
  }
  // The network session and the remote car's samples as a new race has them.
  static void fresh_session() {
    nc_test_reset();
    nc_remote_test_reset();
    nc_init();
    nc_prediction_reset();
  }
  // A state of car 1 for `frame` at p, turned `yaw` radians about the
  // vertical and its nose lifted `pitch` radians, received `late` frames
  // after its frame.
  static void receive(int frame, Vector3 p, float yaw = 0.0f, int late = 0, float pitch = 0.0f) {
    // The yaw about y times the pitch about x (a negative turn lifts the nose).
    const float cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    const float cp = std::cos(-pitch / 2), sp = std::sin(-pitch / 2);
    receive_turned(frame, p, {cy * cp, cy * sp, sy * cp, -sy * sp}, late);
  }
  static void receive_turned(int frame, Vector3 p, Quaternion q, int late = 0) {
    NetCarRecord r{};
    r.slot = 1;
    r.state.x = p.x;
    r.state.y = p.y;
    r.state.z = p.z;
    r.state.qw = q.w;
    r.state.qx = q.x;
    r.state.qy = q.y;
    r.state.qz = q.z;
    ByteWriter out;
    ASSERT_TRUE(netcar_write_frame(out, uint32_t(frame), &r, 1));
    ASSERT_EQ(nc_receive_frame(frame + late, out.buffer().data(), out.size()), 1);
  }
  static Vector3 offset(Vector3 p, float dx, float dy, float dz) {
    return {p.x + dx, p.y + dy, p.z + dz};
  }
  // The local car simulated, set down 120 units along the straight facing
  // +x, and at rest on its wheels: where it stands.
  Vector3 local_car_at_rest() {
    car_set_control_source(0, kControlNone, kMotionSimulated);
    world_->place(0, offset(world_->grid(1), 120.0f, 0.0f, 0.0f), {1, 0, 0});
    world_->run(20);
    return cars[0].position;
  }

  FakeTime time_;
  std::unique_ptr<OvalWorld> world_;
};

TEST_F(RemoteCar, OneSampleHoldsTheCarThereWithZeroVelocity) {
  const Vector3 p = offset(cars[1].position, 5, 0, 0);
  receive(100, p);
  NcPrediction r;
  nc_predict(1, 104, &r);
  EXPECT_EQ(r.sample_frame, 100);
  EXPECT_NEAR(r.position.x, p.x, 1e-3f);
  EXPECT_NEAR(r.position.z, p.z, 1e-3f);
  EXPECT_EQ(r.velocity.x, 0.0f);
  EXPECT_EQ(r.velocity.z, 0.0f);
  EXPECT_EQ(r.angular_velocity.y, 0.0f);
}

TEST_F(RemoteCar, TwoSamplesExtrapolateLinearlyBeyondTheNewest) {
  const Vector3 p = cars[1].position;
  receive(100, p);
  receive(104, offset(p, 8, 0, -4));  // 2 and -1 units per frame
  NcPrediction r;
  nc_predict(1, 110, &r);
  EXPECT_EQ(r.sample_frame, 104);
  EXPECT_NEAR(r.velocity.x, 2.0f, 1e-3f);
  EXPECT_NEAR(r.velocity.z, -1.0f, 1e-3f);
  EXPECT_NEAR(r.position.x, p.x + 20.0f, 1e-2f);
  EXPECT_NEAR(r.position.z, p.z - 10.0f, 1e-2f);
  // Nothing for a car without samples.
  nc_predict(0, 110, &r);
  EXPECT_EQ(r.sample_frame, -1);
}

// A new race starts from no controls: the copy is not driven by the last
// race's steering and throttle until this race's first controls arrive.
TEST_F(RemoteCar, ANewRaceForgetsTheLastRacesControls) {
  NcPrediction p{};
  p.steering = 0.3f;
  p.throttle = 0.8f;
  p.age = 2.0f;
  nc_apply_controls(1, &p, 100);
  ASSERT_GT(nc_network_control(1).throttle, 0.0f);
  ASSERT_NE(nc_network_control(1).steering, 0.0f);
  nc_prediction_reset();
  EXPECT_EQ(nc_network_control(1).throttle, 0.0f);
  EXPECT_EQ(nc_network_control(1).steering, 0.0f);
}

TEST_F(RemoteCar, SeventyUnitsOffAtAgeTwoTeleportAfterFortySixFrames) {
  NcPrediction r{};
  r.position_error = {70.0f, 0.0f, 0.0f};  // 4900 > 900 x 2^2
  r.age = 2.0f;
  for (int f = 1; f <= 45; ++f) {
    ASSERT_EQ(nc_update_frustration(1, &r), 0) << f;
    ASSERT_EQ(nc_frustration(1), 2.0f * float(f));
  }
  EXPECT_EQ(nc_update_frustration(1, &r), 1);  // 92 > 90
  EXPECT_EQ(nc_frustration(1), 0.0f);
  // Small errors count down, never below 0; a threshold of 0 never teleports.
  r.position_error = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(nc_update_frustration(1, &r), 0);
  EXPECT_EQ(nc_frustration(1), 0.0f);
  nc_tuning().frustration_threshold = 0.0f;
  r.position_error = {500.0f, 0.0f, 0.0f};
  for (int f = 0; f < 100; ++f) ASSERT_EQ(nc_update_frustration(1, &r), 0);
}

TEST_F(RemoteCar, WithoutTheYTetherTheCorrectionNeverPushesUpOrDown) {
  cars[1].force = cars[1].torque = Vector3{0, 0, 0};
  receive(100, offset(cars[1].position, 6, 10, 3));
  nc_drive_remote_car(100, 1);
  EXPECT_EQ(cars[1].force.y, 0.0f);
  EXPECT_GT(cars[1].force.x, 0.0f);
  EXPECT_GT(cars[1].force.z, 0.0f);
}

TEST_F(RemoteCar, ATorqueOverTheLimitIsAppliedWithLength1000InItsDirection) {
  cars[1].force = cars[1].torque = Vector3{0, 0, 0};
  cars[1].right = {1, 0, 0};
  cars[1].up = {0, 1, 0};
  cars[1].forward = {0, 0, 1};
  // At the car's own place, turned 170 degrees from it: the torque asked is ~2000.
  const float yaw = 170.0f * std::numbers::pi_v<float> / 180.0f;
  receive(100, cars[1].position, yaw);
  NcPrediction r;
  nc_predict(1, 100, &r);
  r.age = 2.0f;
  r.position_error = r.velocity_error = Vector3{0, 0, 0};
  nc_correction_forces(1, 0, &r);
  const Vector3 asked = r.correction_torque;
  const float asked_length = std::sqrt(asked.x * asked.x + asked.y * asked.y + asked.z * asked.z);
  ASSERT_GT(asked_length, 1500.0f);
  nc_drive_remote_car(100, 1);
  const Vector3 t = cars[1].torque;
  const float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
  EXPECT_NEAR(length, 1000.0f, 1.0f);
  EXPECT_NEAR((t.x * asked.x + t.y * asked.y + t.z * asked.z) / (length * asked_length), 1.0f,
              1e-3f);
}

// The angle of a yaw of `yaw` radians as the stream's bytes carry it.
float sent_yaw(float yaw) {
  return 2.0f * std::atan2(quant_s8_to_signed(quant_signed_to_s8(std::sin(yaw / 2))),
                           quant_s8_to_signed(quant_signed_to_s8(std::cos(yaw / 2))));
}

// Two samples a frame apart, the car turned 0.02 rad between them: the
// predicted spin is the turn's axis times its angle, per frame (0.0002
// when the angle is squared, 0.04 when it is counted twice).
TEST_F(RemoteCar, TheSpinOfTwoSamplesIsTheirTurnAsAnAngle) {
  receive(100, cars[1].position, 0.0f);
  receive(101, cars[1].position, 0.02f);
  NcPrediction r;
  nc_predict(1, 101, &r);
  ASSERT_GT(sent_yaw(0.02f), 0.01f);
  // The car physics' sense: angular momentum up turns the heading down.
  EXPECT_NEAR(r.angular_velocity.y, -sent_yaw(0.02f), 1e-4f);
  EXPECT_NEAR(r.angular_velocity.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.angular_velocity.z, 0.0f, 1e-6f);
}

// The torsional spring pulls in proportion to the angle the copy is turned
// from the prediction: at age 2 (gain 1.2) and at rest, 1900 x 1.2^2 / 4 x
// the angle.
TEST_F(RemoteCar, TheTorsionalSpringIsLinearInTheAngle) {
  cars[1].right = {1, 0, 0};
  cars[1].up = {0, 1, 0};
  cars[1].forward = {0, 0, 1};
  cars[1].angular_momentum = Vector3{0, 0, 0};
  const auto torque = [](int frame, float yaw) {
    receive(frame, cars[1].position, yaw);
    NcPrediction r;
    nc_predict(1, frame, &r);
    r.age = 2.0f;
    r.angular_velocity = r.position_error = r.velocity_error = Vector3{0, 0, 0};
    nc_correction_forces(1, 0, &r);
    return std::fabs(r.correction_torque.y);
  };
  const float small = torque(100, 0.05f);
  nc_prediction_reset();
  const float large = torque(200, 0.1f);
  EXPECT_NEAR(large, 1900.0f * 0.36f * sent_yaw(0.1f), 0.5f);
  EXPECT_NEAR(large / small, sent_yaw(0.1f) / sent_yaw(0.05f), 0.01f);
  EXPECT_GT(large / small, 1.8f);
}

// Carried on past its samples for seconds, a prediction grows old; the
// torsional spring weakens with the age no further than the translational
// one does, so the copy's heading is still held to the prediction's.
TEST_F(RemoteCar, TheTorsionalSpringWeakensNoFurtherThanTheMaximumAgeScaling) {
  cars[1].right = {1, 0, 0};
  cars[1].up = {0, 1, 0};
  cars[1].forward = {0, 0, 1};
  cars[1].angular_momentum = Vector3{0, 0, 0};
  receive(100, cars[1].position, 0.1f);
  const auto torque = [](float age) {
    NcPrediction r;
    nc_predict(1, 100, &r);
    r.age = age;
    r.angular_velocity = r.position_error = r.velocity_error = Vector3{0, 0, 0};
    nc_correction_forces(1, 0, &r);
    return std::fabs(r.correction_torque.y);
  };
  const float limit = nc_tuning().maximum_age_scaling;
  ASSERT_GT(torque(limit), 0.0f);
  EXPECT_NEAR(torque(3.0f * limit), torque(limit), 1e-3f * torque(limit));
  EXPECT_GT(torque(limit / 2.0f), 3.0f * torque(limit));
}

TEST_F(RemoteCar, AWatchersCarWaitsForItsFirstSampleThenIsPlacedThere) {
  nc_watch_remote_cars();
  EXPECT_EQ(cars[1].motion_mode, kMotionOut);
  nc_drive_remote_car(50, 1);
  EXPECT_EQ(cars[1].motion_mode, kMotionOut);
  const Vector3 p = offset(cars[1].position, 40, 0, 0);
  receive(60, p);
  nc_drive_remote_car(60, 1);
  EXPECT_EQ(cars[1].motion_mode, kMotionSimulated);
  EXPECT_NEAR(cars[1].position.x, p.x, 1e-3f);
  EXPECT_EQ(nc_teleports(1), 1);
}

// A watcher's first two samples a frame apart, the owner's car rising two
// metres between them (off a bump, or put back on the track): the copy is
// placed at the newest, not thrown upwards at 114 m/s.
TEST_F(RemoteCar, AWatchersCarIsNeverPlacedMovingUpwards) {
  nc_watch_remote_cars();
  const Vector3 p = offset(cars[1].position, 40, 0, 0);
  receive(59, p);
  receive(60, offset(p, 3, 2 * kDemoUnitsPerMetre, 0));
  nc_drive_remote_car(60, 1);
  ASSERT_EQ(nc_teleports(1), 1);
  EXPECT_LE(cars[1].momentum.y, 0.0f);
  EXPECT_NEAR(cars[1].momentum.x * cars[1].inv_mass, 3.0f, 1e-3f);
}

// After frames the physics skipped the copy goes to its prediction, but
// never into another car: the parting of the two would throw them about.
// Two cars racing on one line stand in each other's spot for as long as
// they race so (each game sees the other's car where its own is, its data
// late): here the owner's samples put its car where the local car drives,
// on time, every frame. The copy is placed at once just clear of the local
// car on the owner's line, on the side it came from, and follows it there;
// a placement that waited for the spot to clear left the copy where it
// stood through the skipped frames, 20 m back and falling further behind,
// and then pulled it across that gap.
TEST_F(RemoteCar, APlacementOntoACarOnTheOwnersLineGoesJustClearOfIt) {
  const Vector3 rest = local_car_at_rest();
  // The local car driven along +x at 2 units a frame, the owner's samples
  // there too.
  constexpr float kSpeed = 2.0f, kAlongX = std::numbers::pi_v<float> / 2;
  const auto line = [&](int f) { return offset(rest, kSpeed * float(f - 130), 0.0f, 0.0f); };
  const float reach = cars[0].collision_radius + cars[1].collision_radius;
  nc_drive_remote_car(100, 1);  // no sample yet
  for (int f = 122; f < 130; f += 4) receive(f, line(f), kAlongX);
  int placed = -1;
  float nearest = 1e30f, furthest = 0.0f, highest = 0.0f, across = 0.0f;
  for (int f = 130; f < 190; ++f) {
    world_->place(0, line(f), {1, 0, 0});
    cars[0].momentum = {kSpeed * cars[0].mass, 0.0f, 0.0f};
    receive(f, line(f), kAlongX);
    nc_drive_remote_car(f, 1);  // the first after frames 101..129 the physics skipped
    const float apart = std::hypot(cars[1].position.x - cars[0].position.x,
                                   cars[1].position.z - cars[0].position.z);
    if (placed < 0 && nc_teleports(1) > 0) placed = f, nearest = apart;
    world_->frame();
    if (placed < 0) continue;
    furthest = std::fmax(furthest, apart);
    highest = std::fmax(highest, height_above_ground(cars[1].position));
    across = std::fmax(across, std::fabs(cars[1].position.z - rest.z));
  }
  EXPECT_EQ(placed, 130);
  EXPECT_GE(nearest, reach);
  EXPECT_LT(furthest, 2.0f * reach);
  // On the ground and on the owner's line.
  EXPECT_LT(highest, kDemoUnitsPerMetre);
  EXPECT_LT(across, kDemoUnitsPerMetre);
}

// Two samples of a car going fast straight off the world's edge, then
// frames the physics skipped: the prediction runs on past them to where
// there is no ground. The copy is placed at the newest sample instead, on
// the ground, never out in the void.
TEST_F(RemoteCar, APlacementWithNoGroundBelowGoesToTheNewestSample) {
  const Vector3 spot = world_->grid(1);
  nc_drive_remote_car(100, 1);  // no sample yet
  receive(128, offset(spot, -400.0f, 0.0f, 0.0f));
  receive(130, spot);
  ASSERT_LT(height_above_ground(spot), 1e8f);
  nc_drive_remote_car(160, 1);  // frames 101..159 skipped: 30 frames on, 6000 units off
  EXPECT_EQ(nc_teleports(1), 1);
  EXPECT_LT(height_above_ground(cars[1].position), 5.0f);
  EXPECT_LT(std::hypot(cars[1].position.x - spot.x, cars[1].position.z - spot.z), 1.0f);
}

// The owner's car thrown up (off a wall, say) in its two newest samples,
// or its nose lifting over a bump between them, then frames the physics
// skipped: carried on, that climb would place the copy 50 m up, moving
// upwards, and that turn would aim it at the sky (the copy goes on at its
// own speed along the owner's heading). It stands no higher above the
// ground than the newest sample, and does not rise from there.
TEST_F(RemoteCar, APlacementPastTheSamplesNeitherRisesNorStandsHigherThanThem) {
  struct Case {
    float rise;   // units from the older sample to the newer
    float pitch;  // radians about the car's right axis, nose up
    float speed;  // the copy's own, units a frame along x
  };
  for (const Case c : {Case{20.0f, 0.0f, 0.0f}, Case{0.0f, 0.25f, 5.0f}}) {
    SCOPED_TRACE(c.rise);
    fresh_session();
    const Vector3 spot = world_->grid(1);
    world_->place(1, spot, {1, 0, 0});
    cars[1].momentum = Vector3{c.speed * cars[1].mass, 0.0f, 0.0f};
    nc_drive_remote_car(100, 1);                      // no sample yet
    const float yaw = std::numbers::pi_v<float> / 2;  // heading along x
    receive(128, spot, yaw);
    const Vector3 thrown = offset(spot, 4.0f, c.rise, 0.0f);
    receive(130, thrown, yaw, 0, c.pitch);
    nc_drive_remote_car(160, 1);  // frames 101..159 skipped: 30 frames on
    EXPECT_EQ(nc_teleports(1), 1);
    EXPECT_LT(height_above_ground(cars[1].position), height_above_ground(thrown) + 0.5f);
    EXPECT_LE(cars[1].momentum.y, 0.0f);
  }
}

// The owner's car tumbling off a wall, rolling 0.06 rad a frame about its
// nose a metre above the ground, sent every frame; then frames the physics
// skipped. The copy is placed at the prediction turning as the samples do:
// the car's own physics turns it 0.06 rad in the next frame (it was set
// spinning nearly four times as fast: twice the turn of the samples, and
// the roll's inertia taken as the yaw's). Left to the springs from there it
// does not climb above the newest sample's height.
TEST_F(RemoteCar, APlacementSpinsTheCopyAsTheSamplesTurn) {
  struct Case {
    Vector3 axis;  // the turn's axis, the car's nose along x
    float rate;    // radians a frame
  };
  for (const Case c : {Case{{1, 0, 0}, 0.06f}, Case{{0, 0, 1}, 0.06f}, Case{{0, 1, 0}, 0.04f}}) {
    SCOPED_TRACE(c.axis.z + 2 * c.axis.y);
    fresh_session();
    const Vector3 spot = world_->grid(1);
    world_->place(1, spot, {1, 0, 0});
    world_->run(20);  // at rest on its wheels
    const Vector3 up = offset(cars[1].position, 0.0f, kDemoUnitsPerMetre, 0.0f);
    // Heading along x (a quarter turn about y), then turned about the axis.
    const float h = std::numbers::pi_v<float> / 4;
    const Quaternion heading{std::cos(h), 0.0f, std::sin(h), 0.0f};
    nc_drive_remote_car(100, 1);  // no sample yet
    Vector3 newest{};
    // The turn about a world axis, then the heading: t x heading.
    const auto sample_turn = [&](float a) {
      const Quaternion t{std::cos(a), c.axis.x * std::sin(a), c.axis.y * std::sin(a),
                         c.axis.z * std::sin(a)};
      return Quaternion{t.w * heading.w - t.y * heading.y, t.x * heading.w - t.z * heading.y,
                        t.w * heading.y + t.y * heading.w, t.z * heading.w + t.x * heading.y};
    };
    for (int f = 124; f <= 130; ++f) {
      newest = offset(up, 0.5f * float(f - 124), 0.0f, 0.0f);
      receive_turned(f, newest, sample_turn(c.rate * float(f - 124) / 2.0f));
    }
    nc_drive_remote_car(131, 1);  // frames 101..130 skipped
    ASSERT_EQ(nc_teleports(1), 1);
    const Vector3 f0 = cars[1].forward, u0 = cars[1].up;
    // The owner's own car in the state the copy was placed in, beside it,
    // left to its physics.
    car_set_control_source(0, kControlNone, kMotionSimulated);
    cars[0].right = cars[1].right, cars[0].up = cars[1].up, cars[0].forward = cars[1].forward;
    cars[0].position = offset(cars[1].position, 0.0f, 0.0f, 60.0f);
    cars[0].momentum = cars[1].momentum;
    car_reset_motion(&cars[0]);
    cars[0].angular_momentum = cars[1].angular_momentum;
    world_->frame();
    // The angle turned in that frame, from the rows before and after.
    const auto angle = [](Vector3 a, Vector3 b) {
      const float d = a.x * b.x + a.y * b.y + a.z * b.z;
      return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
    };
    const float turned = std::fmax(angle(f0, cars[1].forward), angle(u0, cars[1].up));
    EXPECT_NEAR(turned, c.rate, 0.25f * c.rate);
    // And the way the samples turn: as they would stand a frame on.
    Matrix3 on;
    const Quaternion next = sample_turn(c.rate * float(132 - 124) / 2.0f);
    quat_to_matrix(&on, &next);
    EXPECT_LT(std::fmax(angle(cars[1].forward, {on.m[2][0], on.m[2][1], on.m[2][2]}),
                        angle(cars[1].up, {on.m[1][0], on.m[1][1], on.m[1][2]})),
              0.5f * c.rate);
    float highest = cars[1].position.y, owners = cars[0].position.y;
    for (int f = 132; f < 132 + 120; ++f) {
      nc_drive_remote_car(f, 1);
      world_->frame();
      highest = std::fmax(highest, cars[1].position.y);
      owners = std::fmax(owners, cars[0].position.y);
    }
    // No more than a metre higher than the newest sample, or than the
    // owner's car itself rises from there (a car caught rolling hops as it
    // lands).
    EXPECT_LT(highest, std::fmax(newest.y, owners) + kDemoUnitsPerMetre);
  }
}

// Samples 16 frames apart (level 5's step) of a car running at 3 units a
// frame along a lane of the oval come up to a bend's entry and stop there
// (the owner's game stalls, or the server freezes). Carried on for two and
// a half seconds, the prediction keeps to the lane through the bend: within
// a metre of it, where the circle of the samples (a straight's) would run
// off it by tens of metres.
TEST_F(RemoteCar, PastItsSamplesThePredictionFollowsTheTrackThroughABend) {
  Store* saved = thread_context()->current_store;
  thread_context()->current_store = main_store;
  LT_test_reset();
  LT_Init();
  const LapLine lane = LT_offset_line(0.3f);
  const LapLengths lengths = LT_segment_lengths(lane);
  const float total = LT_total_length(lengths);
  const auto at = [&](float d, Vector3* dir = nullptr) {
    Vector3 p, t;
    LT_pos_at_distance(&p, &t, lane, lengths, std::fmod(d + 2.0f * total, total));
    if (dir) *dir = t;
    return p;
  };
  const auto turned = [&](float from, float to) {
    Vector3 a, b;
    at(from, &a);
    at(to, &b);
    return std::acos(std::fmin(1.0f, a.x * b.x + a.z * b.z));
  };
  // The newest sample on the straight (the eight samples before it on it
  // too), the track turning by more than half a radian in the 450 units on.
  constexpr float kSpeed = 3.0f, kStep = 16.0f;
  constexpr int kSamples = 8, kCarried = 150;
  float newest = -1.0f;
  for (float d = 0.0f; d < total && newest < 0.0f; d += 6.0f)
    if (turned(d - kSpeed * kStep * kSamples, d) < 0.01f && turned(d, d + kSpeed * kCarried) > 0.5f)
      newest = d;
  ASSERT_GE(newest, 0.0f) << "no bend on the oval";
  const int last = 1000;
  for (int i = kSamples - 1; i >= 0; --i) {
    Vector3 dir;
    const float d = newest - kSpeed * kStep * float(i);
    const Vector3 p = at(d, &dir);
    receive(last - int(kStep) * i, {p.x, cars[1].position.y, p.z}, std::atan2(dir.x, dir.z));
  }
  float worst = 0.0f, worst_heading = 0.0f, spun = 0.0f, first_along = -1.0f, last_along = 0.0f;
  for (int f = last - int(kStep) * (kSamples - 1); f <= last + kCarried; ++f) {
    NcPrediction r;
    nc_predict(1, f, &r);
    if (f <= last) continue;
    ASSERT_EQ(r.sample_frame, last);
    float nearest = 1e30f, along = 0.0f;
    for (float d = newest; d < newest + 2.0f * kSpeed * kCarried; d += 1.0f) {
      const Vector3 q = at(d);
      const float e = std::hypot(r.position.x - q.x, r.position.z - q.z);
      if (e < nearest) nearest = e, along = d;
    }
    worst = std::fmax(worst, nearest);
    // The car heads along the track there, turning as it bends.
    Matrix3 m;
    quat_to_matrix(&m, &r.orientation);
    Vector3 dir;
    at(along, &dir);
    const float off = std::remainder(std::atan2(m.m[2][0], m.m[2][2]) - std::atan2(dir.x, dir.z),
                                     2.0f * std::numbers::pi_v<float>);
    worst_heading = std::fmax(worst_heading, std::fabs(off));
    if (first_along < 0.0f) first_along = along;
    last_along = along;
    spun += r.angular_velocity.y;
  }
  Vector3 from_dir, to_dir;
  at(first_along, &from_dir);
  at(last_along, &to_dir);
  const float bent =
      std::remainder(std::atan2(to_dir.x, to_dir.z) - std::atan2(from_dir.x, from_dir.z),
                     2.0f * std::numbers::pi_v<float>);
  EXPECT_LT(worst, kDemoUnitsPerMetre);
  EXPECT_LT(worst_heading, 0.1f);
  // Its spin, frame by frame, adds up to the bend's turn (in the car
  // physics' sense: a spin up turns the heading down).
  EXPECT_GT(std::fabs(bent), 0.4f);
  EXPECT_NEAR(-spun, bent, 0.1f * std::fabs(bent));
  LT_Kill();
  LT_test_reset();
  thread_context()->current_store = saved;
}

// Samples that come most of a second late (a loaded machine) of a car
// running near the outer wall at 4 units a frame come up to the east turn's
// entry and stop there. Run on straight through the time they come late,
// the prediction would stand beyond the wall, where there is no ground, and
// the copy pulled there would be driven into the wall. It stops short of
// the wall and goes on beside it, on the track.
TEST_F(RemoteCar, APredictionRunOnTowardsAWallStopsShortOfIt) {
  Store* saved = thread_context()->current_store;
  thread_context()->current_store = main_store;
  LT_test_reset();
  LT_Init();
  const Qs2OvalParams& oval = world_->oval;
  const float a = oval.straight_length / 2, wall = oval.turn_radius + oval.track_width;
  // The distance inside the outer wall (negative beyond it).
  const auto inside = [&](Vector3 p) {
    return p.x > a ? wall - std::hypot(p.x - a, p.z) : wall + p.z;
  };
  constexpr float kSpeed = 4.0f, kStep = 16.0f, kLane = 16.0f;
  constexpr int kSamples = 8, kLate = 45, kCarried = 120;
  const int last = 1000, first = last - int(kStep) * (kSamples - 1);
  float least_inside = 1e9f, highest = -1e9f;
  for (int f = first; f <= last + kLate + kCarried; ++f) {
    // Each sample arrives kLate frames after its own.
    const int due = f - kLate;
    if (due >= first && due <= last && (due - first) % int(kStep) == 0)
      receive(due, {a - 40.0f - kSpeed * float(last - due), world_->grid(1).y, -(wall - kLane)},
              std::numbers::pi_v<float> / 2, kLate);
    NcPrediction r;
    nc_predict(1, f, &r);
    if (f <= last + kLate) continue;
    ASSERT_EQ(r.sample_frame, last);
    least_inside = std::fmin(least_inside, inside(r.position));
    highest = std::fmax(highest, height_above_ground(r.position));
  }
  EXPECT_GT(least_inside, 0.0f);
  EXPECT_LT(highest, 1e8f) << "no ground below the prediction";
  LT_Kill();
  LT_test_reset();
  thread_context()->current_store = saved;
}

}  // namespace

// Two cars racing side by side off the grid, a little nearer across than
// the distance at which their spots overlap: the local car, and the
// owner's car in its samples, sent every frame. Its copy, placed clear of
// the local car, is drawn back to beside it, where the owner's car is, and
// stays on the ground. (Its springs' target stood metres ahead of the
// owner's car or behind it, clear of the local car along the owner's line,
// and jumped from one to the other as the copy stood: the springs threw it
// metres forwards and back, and off the track.)
TEST_F(RemoteCar, ACopyBesideTheLocalCarIsDrawnToTheOwnersSpotBesideIt) {
  for (const float across : {0.95f, 0.9f}) {  // of the distance the spots touch at
    SCOPED_TRACE(across);
    fresh_session();
    const float touch = cars[0].collision_radius - cars[0].collision_offset +
                        cars[1].collision_radius - cars[1].collision_offset;
    const Vector3 rest = local_car_at_rest();
    constexpr float kSpeed = 3.0f, kAlongX = std::numbers::pi_v<float> / 2;
    const auto local = [&](int f) { return offset(rest, kSpeed * float(f - 130), 0.0f, 0.0f); };
    const auto owner = [&](int f) { return offset(local(f), 0.0f, 0.0f, across * touch); };
    nc_drive_remote_car(100, 1);  // no sample yet
    for (int f = 122; f < 130; f += 2) receive(f, owner(f), kAlongX);
    float off = 0.0f, highest = 0.0f;
    for (int f = 130; f < 226; ++f) {  // then the owner's line meets the bend
      world_->place(0, local(f), {1, 0, 0});
      cars[0].momentum = {kSpeed * cars[0].mass, 0.0f, 0.0f};
      receive(f, owner(f), kAlongX);
      nc_drive_remote_car(f, 1);  // the first after frames 101..129 the physics skipped
      world_->frame();
      highest = std::fmax(highest, height_above_ground(cars[1].position));
      if (f < 190) continue;  // a second to come back beside it
      const Vector3 o = owner(f + 1);
      off = std::fmax(off, std::hypot(cars[1].position.x - o.x, cars[1].position.z - o.z));
    }
    EXPECT_GE(nc_teleports(1), 1);
    EXPECT_LT(off, kDemoUnitsPerMetre);
    EXPECT_LT(highest, kDemoUnitsPerMetre);
  }
}

// A car running round a turn of the oval at 3 units a frame, sent every
// second frame; the server freezes for 148 frames and then lets the
// samples through at once, and fresh ones come on time after it. The
// burst holds the mean lateness up for two seconds; the prediction runs
// no further behind than the older of the two newest samples, and keeps
// to the car's path (18 frames behind them, the two newest samples' line
// run back cut the turn by half a metre, and the springs slowed the copy
// to the prediction's pace).
TEST_F(RemoteCar, AfterABurstOfLateSamplesThePredictionKeepsUpWithTheFreshOnes) {
  const float radius = world_->oval.turn_radius + 0.5f * world_->oval.track_width;
  const Vector3 centre{world_->oval.straight_length / 2, world_->grid(1).y, 0.0f};
  constexpr float kSpeed = 3.0f;
  const auto angle = [&](int f) { return kSpeed * float(f - 100) / radius; };
  const auto at = [&](int f) {
    return offset(centre, radius * std::sin(angle(f)), 0.0f, -radius * std::cos(angle(f)));
  };
  const auto heading = [&](int f) { return std::numbers::pi_v<float> / 2 - angle(f); };
  constexpr int kFreeze = 200, kFreezeFrames = 148;
  float worst = 0.0f, behind = 0.0f;
  for (int f = 100; f < kFreeze + kFreezeFrames + 114; ++f) {
    if (f == kFreeze + kFreezeFrames)
      for (int s = kFreeze; s < f; s += 2) receive(s, at(s), heading(s), f - s);
    else if (f % 2 == 0 && (f < kFreeze || f > kFreeze + kFreezeFrames))
      receive(f, at(f), heading(f));
    NcPrediction p;
    nc_predict(1, f, &p);
    if (f <= kFreeze + kFreezeFrames) continue;
    behind = std::fmax(behind, float(p.sample_frame) - p.prediction_frame);
    const float from_centre = std::hypot(p.position.x - centre.x, p.position.z - centre.z);
    worst = std::fmax(worst, std::fabs(from_centre - radius));
  }
  EXPECT_LE(behind, 2.0f);  // the samples' step
  EXPECT_LT(worst, 0.25f * kDemoUnitsPerMetre);
}

// The owner's car sliding, its nose 0.35 rad off the way it goes (along
// x); its samples stop for seventy frames and come again, fresh and close
// together, two lanes across. The copy placed there goes on the way the
// samples go, not along the nose.
TEST_F(RemoteCar, APlacementAsTheSamplesFlowAgainGoesTheWayTheyGo) {
  const Vector3 spot = world_->grid(1);
  world_->place(1, spot, {1, 0, 0});
  world_->run(20);  // at rest on its wheels
  constexpr float kSpeed = 3.0f, kSlip = 0.35f;
  const float nose = std::numbers::pi_v<float> / 2 + kSlip;
  const Vector3 rest = cars[1].position;
  const auto line = [&](int f, float across) {
    return offset(rest, kSpeed * float(f - 101), 0.0f, across);
  };
  for (int f = 100; f <= 201; ++f) {
    if (f <= 130 && f % 2 == 1) receive(f, line(f, 0.0f), nose);
    if (f == 201)
      for (int s = 195; s <= 201; s += 2) receive(s, line(s, 30.0f), nose);
    const int placed = nc_teleports(1);
    nc_drive_remote_car(f, 1);
    if (f == 201) {
      ASSERT_EQ(nc_teleports(1), placed + 1);
      break;
    }
    world_->frame();
  }
  const Vector3 v = cars[1].momentum;
  EXPECT_LT(std::fabs(std::atan2(v.z, v.x)), 0.05f);
}
