// Scripted drives on the demo oval: standing, accelerating, braking,
// circling, dropping, two cars meeting, and the same drive twice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_step.h"
#include "tests/race/oval_world.h"
#include "tests/race/race_option.h"

namespace {

constexpr int kSecond = 57;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// Metres in world units.
constexpr float kM = kDemoUnitsPerMetre;

float speed_of(const CarState& c) {
  const Vector3 p = c.momentum;
  return std::sqrt(p.x * p.x + p.z * p.z) * c.velocity_scale / kM;  // metres per step, level
}
float mph(const CarState& c) { return speed_of(c) * 57.0f * 2.23694f; }
float level_distance(Vector3 a, Vector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A long flat field: the oval's straights stretched and widened.
Qs2OvalParams wide_field() {
  Qs2OvalParams p;
  p.straight_length = 3000.0f * kM;
  p.track_width = 300.0f * kM;
  p.straight_segments = 40;
  p.lanes = 20;
  return p;
}

// A hash of every car's motion state.
uint64_t state_hash() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    h = (h ^ bits) * 1099511628211ull;
  };
  auto mix3 = [&mix](Vector3 v) {
    mix(v.x);
    mix(v.y);
    mix(v.z);
  };
  for (int i = 0; i < car_count; ++i) {
    const CarState& c = cars[i];
    mix3(c.position);
    mix3(c.right);
    mix3(c.up);
    mix3(c.forward);
    mix3(c.momentum);
    mix3(c.angular_momentum);
    mix(c.engine_rpm);
    for (const CarWheel& w : c.wheels) {
      mix(w.spin);
      mix(w.extension);
    }
  }
  return h;
}

TEST(CarDrive, ACarOnTheGroundSettlesAtRestWithoutDrifting) {
  OvalWorld world(1, kControlNone);
  const Vector3 start = cars[0].position;
  ASSERT_TRUE(world.run(2 * kSecond));
  const Vector3 settled = cars[0].position;
  ASSERT_TRUE(world.run(8 * kSecond));
  const CarState& c = cars[0];
  // Held by the tyres' static friction: a few millimetres of settling, no
  // creep, level within half a degree and not turning.
  EXPECT_LT(level_distance(c.position, start), 0.01f * kM);
  EXPECT_LT(level_distance(c.position, settled), 0.005f * kM);
  EXPECT_LT(std::fabs(c.forward.y), std::sin(0.5f * kDegree)) << "pitched";
  EXPECT_LT(std::fabs(c.right.y), std::sin(0.5f * kDegree)) << "rolled";
  EXPECT_GT(c.forward.x, std::cos(0.5f * kDegree)) << "turned";
  EXPECT_EQ(c.wheels_on_ground, 4);
  EXPECT_LT(mph(c), 1.0f);
  for (const CarWheel& w : c.wheels) {
    EXPECT_GT(w.extension, 0.05f * kM);
    EXPECT_LT(w.extension, w.max_travel);
  }
}

TEST(CarDrive, FullThrottleAcceleratesAlongTheStraightToASteadyTopSpeed) {
  OvalWorld world(1, kControlFullThrottle, "demo", wide_field());
  world.place(0, {-1450.0f * kM, 0.02f * kM, -150.0f * kM}, {1, 0, 0});
  const CarState& c = cars[0];
  ASSERT_TRUE(world.run(4 * kSecond));
  const float at_four = mph(c);
  EXPECT_GT(at_four, 30.0f);
  EXPECT_GT(c.gear, 1);
  EXPECT_GT(c.up.y, 0.99f);
  ASSERT_TRUE(world.run(21 * kSecond));
  const float at_25 = mph(c);
  ASSERT_TRUE(world.run(5 * kSecond));
  const float at_30 = mph(c);
  EXPECT_GT(at_30, 95.0f);
  EXPECT_LT(at_30, 140.0f);
  EXPECT_NEAR(at_30, at_25, 0.02f * at_30) << "top speed not steady";
  // Flat out in top gear the engine stays below the revs that wear it.
  EXPECT_LT(c.engine_rpm, 8000.0f) << "over-revving at top speed";
  // The suspension's road noise at speed nudges the heading a little, and
  // nothing steers it back: within two degrees, 15 m over 900 m.
  EXPECT_GT(c.forward.x, std::cos(2.0f * kDegree)) << "turned off the straight line";
  EXPECT_NEAR(c.position.z, -150.0f * kM, 15.0f * kM) << "drifted off the straight line";
  EXPECT_EQ(c.wheels_on_ground, 4);
}

TEST(CarDrive, BrakesStopTheCar) {
  OvalWorld world(1, kControlPlayer, "demo", wide_field());
  set_race_option(&RaceSettings::auto_reverse, 0);
  world.place(0, {-1450.0f * kM, 0.02f * kM, -150.0f * kM}, {1, 0, 0});
  oval_player_controls.throttle = 1.0f;
  ASSERT_TRUE(world.run(5 * kSecond));
  const CarState& c = cars[0];
  const float launched = mph(c);
  EXPECT_GT(launched, 35.0f);
  oval_player_controls = CarControls{};
  oval_player_controls.brake = 1.0f;
  const Vector3 braking_at = c.position;
  int frames = 0;
  while (mph(c) > 0.5f && frames < 10 * kSecond) {
    ASSERT_TRUE(world.run(1));
    ++frames;
  }
  EXPECT_LT(mph(c), 0.5f);
  // Well under the 5 s of the launch, over a believable distance.
  EXPECT_LT(frames, 4 * kSecond);
  const float distance = level_distance(c.position, braking_at);
  EXPECT_GT(distance, 5.0f * kM);
  EXPECT_LT(distance, 60.0f * kM);
  const Vector3 stopped = c.position;
  ASSERT_TRUE(world.run(2 * kSecond));
  EXPECT_LT(level_distance(c.position, stopped), 0.03f * kM);
}

TEST(CarDrive, AConstantSteerMakesASteadyCircle) {
  OvalWorld world(1, kControlPlayer, "demo", wide_field());
  world.place(0, {-1200.0f * kM, 0.02f * kM, -250.0f * kM}, {1, 0, 0});
  // A light throttle: the drive law's low-speed term gives a part throttle
  // plenty of pull at walking pace.
  oval_player_controls.throttle = 0.1f;
  oval_player_controls.steering = 0.6f;
  ASSERT_TRUE(world.run(25 * kSecond));
  // A lap's worth of positions: their centre and the spread of the radius.
  constexpr int kSamples = 20 * kSecond;
  static Vector3 path[kSamples];
  Vector3 centre{0, 0, 0};
  for (Vector3& p : path) {
    ASSERT_TRUE(world.run(1));
    p = cars[0].position;
    centre.x += p.x / kSamples;
    centre.z += p.z / kSamples;
  }
  float lo = 1e9f, hi = 0.0f;
  for (const Vector3& p : path) {
    lo = std::fmin(lo, level_distance(p, centre));
    hi = std::fmax(hi, level_distance(p, centre));
  }
  EXPECT_GT(lo, 10.0f * kM);
  EXPECT_LT(hi, 120.0f * kM);
  EXPECT_LT(hi - lo, 0.4f * hi) << "radius " << lo << " .. " << hi;
  EXPECT_GT(cars[0].up.y, 0.99f);
}

TEST(CarDrive, ACarDroppedFromAHeightSettlesOnItsFourWheels) {
  OvalWorld world(1, kControlNone);
  Vector3 at = world.grid(0);
  at.y = 2.0f * kM;
  world.place(0, at, {1, 0, 0});
  ASSERT_TRUE(world.run(5 * kSecond));
  const CarState& c = cars[0];
  EXPECT_EQ(c.wheels_on_ground, 4);
  EXPECT_LT(std::fabs(c.forward.y), std::sin(0.5f * kDegree)) << "pitched";
  EXPECT_LT(std::fabs(c.right.y), std::sin(0.5f * kDegree)) << "rolled";
  EXPECT_LT(c.position.y, 0.1f * kM);
  EXPECT_GT(c.position.y, -0.2f * kM);
  // It lands tail first (the rear wing's weight pitches it up in the fall)
  // and skips back a little on the bounce.
  EXPECT_LT(level_distance(c.position, at), 0.6f * kM);
}

TEST(CarDrive, TwoCarsDrivenIntoEachOtherSeparateWithoutInterpenetrating) {
  OvalWorld world(2, kControlFullThrottle, "demo", wide_field());
  world.place(0, {-1000.0f * kM, 0.02f * kM, -150.0f * kM}, {1, 0, 0});
  world.place(1, {-960.0f * kM, 0.02f * kM, -150.0f * kM}, {-1, 0, 0});
  float closest = 1e9f;
  bool met = false;
  for (int f = 0; f < 6 * kSecond; ++f) {
    if (f == 3 * kSecond)
      for (int i = 0; i < 2; ++i) cars[i].control_source = kControlNone;
    ASSERT_TRUE(world.run(1));
    const float gap = level_distance(cars[0].reference_point, cars[1].reference_point);
    closest = std::fmin(closest, gap);
    met = met || cars[0].impact > 0.0f;
  }
  EXPECT_TRUE(met);
  // The sphere chains reach about 2 x radius - 1 unit (5.8 m) apart nose to nose.
  EXPECT_GT(closest, 2.5f * kM);
  const float gap = level_distance(cars[0].reference_point, cars[1].reference_point);
  // Pushed back out to about the reach of their spheres.
  EXPECT_GT(gap, closest + 0.5f * kM) << "the cars did not push apart";
  // Each pushed back the way it came.
  EXPECT_LT(cars[0].position.x, -980.0f * kM);
  EXPECT_GT(cars[1].position.x, -980.0f * kM);
  for (int i = 0; i < 2; ++i) EXPECT_GT(cars[i].up.y, 0.95f) << i;
}

// Three cars lapping at full throttle with the scripted steer of the player,
// hitting the wall and each other: a minute of frames, twice.
uint64_t scripted_minute() {
  OvalWorld world(3, kControlFullThrottle);
  cars[2].control_source = kControlPlayer;
  oval_player_controls.throttle = 0.8f;
  oval_player_controls.steering = 0.4f;
  game_srand(7);
  for (int f = 0; f < 60 * kSecond; ++f) {
    if (!world.run(1)) return 0;
  }
  return state_hash();
}

TEST(CarDrive, TheSameScriptedDriveTwiceGivesTheSameState) {
  const uint64_t first = scripted_minute();
  ASSERT_NE(first, 0u) << "a car's state stopped being finite";
  EXPECT_EQ(scripted_minute(), first);
}

}  // namespace
