// Single steps of the car physics against values worked by hand: the rigid
// body helpers, the controls, the drivetrain and brakes, the tyre force by
// slip, the collision response between two cars, the slipstream, the tyre
// grip set-up and the safety of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

#include "race/car.h"
#include "race/car_collide.h"
#include "race/car_step.h"
#include "race/car_vec.h"
#include "race/drivetrain.h"
#include "race/wheels.h"
#include "tests/race/oval_world.h"
#include "tests/race/race_option.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"
#include "tools/demo/car_demo.h"
#include "tools/demo/qs2_demo.h"

namespace {

using namespace car_vec;

constexpr float kPi = std::numbers::pi_v<float>;

void expect_vec(Vector3 got, Vector3 want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// One demo stocker at rest on the oval's south straight, heading +x (its
// right is -z), and made the current car.
class CarStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<OvalWorld>(2, kControlNone);
    car_current_index = 0;
    car_current = &cars[0];
  }
  CarState& car() { return cars[0]; }
  std::unique_ptr<OvalWorld> world_;
};

// --- Rigid body ------------------------------------------------------------------

TEST_F(CarStepTest, RotationAboutAnAxisTurnsForwardToTheLeftForAPositiveAngle) {
  expect_vec(car_rotate_about_axis({0, 0, 1}, {0, 1, 0}, kPi / 2), {-1, 0, 0});
  expect_vec(car_rotate_about_axis({0, 0, 1}, {1, 0, 0}, kPi / 2), {0, 1, 0});
  // The part along the axis stays; the result is unit length.
  expect_vec(car_rotate_about_axis({0, 2, 2}, {0, 1, 0}, kPi), {0, 0.7071068f, -0.7071068f});
  expect_vec(car_rotate_about_axis({0, 0, 0}, {0, 1, 0}, 1.0f), {0, 0, 0});
}

TEST_F(CarStepTest, AForceAtAPointTurnsTheCarAboutItsCentreOfGravity) {
  CarState& c = car();
  c.force = c.torque = {0, 0, 0};
  // The centre of gravity (0, 0.4, 0.5) m lies at (0.5, 0.4, 0) m in world axes.
  constexpr float kM = kDemoUnitsPerMetre;
  car_add_force_at_point(&c, {-1.4f * kM, 0, 0}, {0, 1, 0});
  expect_vec(c.force, {0, 1, 0});
  expect_vec(c.torque, {0, 0, 1.9f * kM}, 1e-4f);
  car_add_force_at_point_scaled(&c, {-1.4f * kM, 0, 0}, {0, 1, 0}, {1, 1, 0.5f});
  expect_vec(c.torque, {0, 0, 2.85f * kM}, 1e-4f);
  EXPECT_FLOAT_EQ(car_axis_inertia(c.right), c.moment_of_inertia.x);
  EXPECT_FLOAT_EQ(car_axis_inertia({0, 1, 0}), c.moment_of_inertia.y);
}

TEST_F(CarStepTest, AZeroAxisInertiaOrAStoppedCarGivesNoNonFiniteState) {
  CarState& c = car();
  c.moment_of_inertia = {0, 0, 0};
  c.angular_momentum = {0.5f, 0.2f, 0};
  c.momentum = {0, 0, 0};
  ASSERT_TRUE(world_->run(30));
  EXPECT_TRUE(car_state_is_finite(c));
  EXPECT_GE(c.speed, 0.0001f);
}

// --- Controls ------------------------------------------------------------------

struct ControlsCase {
  std::string name;
  CarControls in, want;
};
void PrintTo(const ControlsCase& c, std::ostream* os) { *os << c.name; }
class ControlsFromOutside : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(ControlsFromOutside, AreClampedAndFinite) {
  const CarControls got = car_controls_sanitised(GetParam().in);
  const CarControls& want = GetParam().want;
  EXPECT_EQ(got.throttle, want.throttle);
  EXPECT_EQ(got.brake, want.brake);
  EXPECT_EQ(got.steering, want.steering);
  EXPECT_EQ(got.handbrake, want.handbrake);
  EXPECT_EQ(got.look, want.look);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Samples, ControlsFromOutside,
    ::testing::Values(
        ControlsCase{"InRange", {0.5f, 0.25f, -0.75f, 1, -1}, {0.5f, 0.25f, -0.75f, 1, -1}},
        ControlsCase{"TooLarge", {2, 3, 4, 7, 9}, {1, 1, 1, 1, 1}},
        ControlsCase{"TooSmall", {-1, -2, -5, -3, -8}, {0, 0, -1, 0, -1}},
        ControlsCase{"NotFinite", {kNaN, kInf, -kInf, 0, 0}, {0, 0, 0, 0, 0}}),
    case_name);

TEST_F(CarStepTest, DigitalPedalsRampAQuarterAStepAndTheBrakeCutsTheThrottle) {
  car_pedal_throttle = car_pedal_brake = 0.0f;
  EXPECT_FLOAT_EQ(car_ramp_throttle(1, 0), 0.25f);
  EXPECT_FLOAT_EQ(car_ramp_throttle(1, 0), 0.5f);
  EXPECT_FLOAT_EQ(car_ramp_throttle(0.6f, 0), 0.6f);  // not beyond the target
  EXPECT_FLOAT_EQ(car_ramp_throttle(0.6f, 1), 0.6f);  // cut to 0, then back to the target
  EXPECT_FLOAT_EQ(car_ramp_throttle(0.0f, 1), 0.0f);
  EXPECT_FLOAT_EQ(car_ramp_brake(0, 1), 0.25f);
  EXPECT_FLOAT_EQ(car_ramp_brake(0, 0), 0.0f);
}

TEST_F(CarStepTest, KeyboardSteeringEasesTowardsTheKeyAndBack) {
  // From straight ahead: 0.05 + 0.0004 per step held, times (1 - 0.9 s)^3.
  EXPECT_FLOAT_EQ(car_filter_keyboard_steering(1.0f), 0.0504f);
  const float k = 1.0f - 0.9f * 0.0504f;
  EXPECT_FLOAT_EQ(car_filter_keyboard_steering(1.0f), 0.0504f + 0.0508f * k * k * k);
  // Released: straight back by the plain step while the state is positive.
  const float held = car_filter_keyboard_steering(1.0f);
  EXPECT_FLOAT_EQ(car_filter_keyboard_steering(0.0f), held - (0.05f + 0.0004f * 4));
  // Held, it closes on full lock ever more slowly ((1 - 0.9 s)^3 of 0.18).
  float s = 0.0f;
  for (int i = 0; i < 200; ++i) s = car_filter_keyboard_steering(1.0f);
  EXPECT_GT(s, 0.9f);
  EXPECT_LT(s, 1.0f);
}

// --- Drivetrain ------------------------------------------------------------------

// The car in the air (no rolling resistance), manual box, above the speed
// where the throttle holds the revs up.
void free_wheels(CarState& c, int gear, float rear_spin, float throttle) {
  c.automatic = 0;
  c.gear = gear;
  c.speed = 3.0f;
  c.throttle = throttle;
  c.momentum = {130.0f, 0, 0};
  c.arcade_power = 1.0f;
  car_step_controls = CarControls{throttle, 0, 0, 0, 0};
  for (int k = 0; k < kCarWheels; ++k) {
    c.wheels[k].on_ground = 0;
    c.wheels[k].spin = k >= 2 ? rear_spin : 0.0f;
  }
}

TEST_F(CarStepTest, EngineSpeedFollowsTheGearOrSlipsOrIdlesInNeutral) {
  CarState& c = car();
  const float first = c.gears[0].speed_factor;
  free_wheels(c, 2, 0.5f * kDemoUnitsPerMetre, 0.0f);
  car_drivetrain();
  EXPECT_FLOAT_EQ(c.engine_rpm, 0.5f * kDemoUnitsPerMetre / c.gears[1].speed_factor);
  // Below idle end in gear the clutch slips: half of idle end's wheel speed
  // gives half way from idle start to idle end.
  free_wheels(c, 1, 0.5f * 2200.0f * first, 0.0f);
  car_drivetrain();
  EXPECT_NEAR(c.engine_rpm, 900.0f + 0.5f * 1300.0f, 0.05f);
  // Neutral decays 5 % a step towards 0.8 x idle start.
  free_wheels(c, 0, 0.0f, 0.0f);
  c.engine_rpm = 2000.0f;
  car_drivetrain();
  EXPECT_FLOAT_EQ(c.engine_rpm, 900.0f * 0.04f + 2000.0f * 0.95f);
  for (int i = 0; i < 400; ++i) car_drivetrain();
  EXPECT_NEAR(c.engine_rpm, 720.0f, 0.5f);
}

TEST_F(CarStepTest, TheRevLimiterCutsTheDriveAtTenThousandBelowTheTopGear) {
  CarState& c = car();
  const float limited = 10000.0f * c.gears[0].speed_factor;
  free_wheels(c, 1, limited, 1.0f);
  car_drivetrain();
  // Only the engine braking of an open throttle (0.0004) is left.
  EXPECT_NEAR(c.wheels[kWheelRearLeft].spin, limited - 0.0004f, 1e-6f);
  // In the top gear nothing is cut. Third geared as the top is told apart
  // from it by the limiter alone: at 7700 rpm, where the engine still
  // pulls, third keeps (10000 - 7700) x 0.0004 = 0.92 of the top's drive.
  c.gears[2] = c.gears[3];
  const float spin = 7700.0f * c.gears[3].speed_factor;
  auto drive_in = [&](int gear) {
    free_wheels(c, gear, spin, 1.0f);
    car_drivetrain();
    return c.wheels[kWheelRearLeft].spin - (spin - 0.0004f);
  };
  const float third = drive_in(3), top = drive_in(4);
  EXPECT_GT(top, 0.0f);
  EXPECT_NEAR(third, 0.92f * top, 1e-3f * top);
}

struct BrakeCase {
  std::string name;
  float throttle, brake;
  int handbrake;
  float front_loss, rear_loss;
};
void PrintTo(const BrakeCase& c, std::ostream* os) { *os << c.name; }
class BrakeBalance : public CarStepTest, public ::testing::WithParamInterface<BrakeCase> {};

TEST_P(BrakeBalance, TakesTheWrittenSpinFromEachWheel) {
  const BrakeCase& k = GetParam();
  CarState& c = car();
  const float spin = 0.3f * kDemoUnitsPerMetre;
  free_wheels(c, 0, spin, k.throttle);
  for (CarWheel& w : c.wheels) w.spin = spin;
  car_step_controls.brake = k.brake;
  car_step_controls.handbrake = k.handbrake;
  car_drivetrain();
  EXPECT_NEAR(c.wheels[kWheelFrontLeft].spin, spin - k.front_loss, 1e-6f);
  EXPECT_NEAR(c.wheels[kWheelFrontRight].spin, spin - k.front_loss, 1e-6f);
  EXPECT_NEAR(c.wheels[kWheelRearLeft].spin, spin - k.rear_loss, 1e-6f);
  EXPECT_NEAR(c.wheels[kWheelRearRight].spin, spin - k.rear_loss, 1e-6f);
}

// b = brake x 0.197; front b x 0.96 x 1.6 + 0.0002, rear (hb + b) x 0.24 + engine braking
// (the demo's brakes are 0.16 and 0.04 metres per step, in world units).
constexpr float kFrontBrake = 0.16f * kDemoUnitsPerMetre, kRearBrake = 0.04f * kDemoUnitsPerMetre;
INSTANTIATE_TEST_SUITE_P(
    Pedals, BrakeBalance,
    ::testing::Values(BrakeCase{"ClosedThrottle", 0.0f, 0.0f, 0, 0.0002f, 0.002f},
                      BrakeCase{"FullBrake", 0.5f, 1.0f, 0, 0.197f * kFrontBrake * 1.6f + 0.0002f,
                                0.197f * kRearBrake + 0.0004f},
                      BrakeCase{"Handbrake", 0.5f, 0.0f, 1, 0.0002f, 0.394f * kRearBrake + 0.0004f},
                      BrakeCase{"LightThrottle", 0.05f, 0.0f, 0, 0.0002f,
                                (1 - 0.5f) * 0.002f + 0.05f * 0.004f}),
    case_name);

TEST_F(CarStepTest, BrakingANearlyStoppedWheelNeverReversesIt) {
  CarState& c = car();
  free_wheels(c, 0, 0.0f, 0.0f);
  c.wheels[kWheelFrontLeft].spin = 0.01f;
  car_step_controls.brake = 1.0f;
  car_drivetrain();
  EXPECT_EQ(c.wheels[kWheelFrontLeft].spin, 0.0f);
  EXPECT_NEAR(c.wheels[kWheelFrontLeft].pending_spin,
              0.01f - (0.197f * kFrontBrake * 1.6f + 0.0002f), 1e-6f);
  // The tyre turned it forward a little: the overshoot stops it again.
  c.wheels[kWheelFrontLeft].spin = 0.02f;
  car_apply_pending_spin();
  EXPECT_EQ(c.wheels[kWheelFrontLeft].spin, 0.0f);
  EXPECT_EQ(c.wheels[kWheelFrontLeft].pending_spin, 0.0f);
}

struct PendingCase {
  std::string name;
  float spin, pending, want;
};
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }
class PendingSpin : public CarStepTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingSpin, IsReappliedWithoutReversingTheWheel) {
  CarWheel& w = car().wheels[kWheelRearLeft];
  w.spin = GetParam().spin;
  w.pending_spin = GetParam().pending;
  car_apply_pending_spin();
  EXPECT_FLOAT_EQ(w.spin, GetParam().want);
  EXPECT_EQ(w.pending_spin, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Overshoot, PendingSpin,
                         ::testing::Values(PendingCase{"BackwardsSlowed", -0.1f, 0.05f, -0.05f},
                                           PendingCase{"BackwardsStopped", -0.1f, 0.2f, 0.0f},
                                           PendingCase{"ForwardsSlowed", 0.1f, -0.05f, 0.05f},
                                           PendingCase{"ForwardsStopped", 0.1f, -0.2f, 0.0f},
                                           PendingCase{"SameWayIgnored", 0.1f, 0.05f, 0.1f}),
                         case_name);

TEST_F(CarStepTest, AGearUpFromNeutralLaunchesWithTheRevDeficit) {
  CarState& c = car();
  set_race_option(&RaceSettings::auto_reverse, 0);
  c.automatic = 0;
  c.gear = 0;
  c.engine_rpm = 5000.0f;
  car_gear_up(0);
  EXPECT_EQ(c.gear, 1);
  EXPECT_EQ(c.launch_timer, 180);
  EXPECT_NEAR(c.launch_rev_deficit, 0.19354839f, 1e-6f);
  EXPECT_NEAR(c.launch_rev_excess, -0.3f, 1e-6f);
  EXPECT_FLOAT_EQ(c.wheels[kWheelRearLeft].spin, c.gears[0].speed_factor * 5000.0f);
  c.gear = c.max_gear;
  car_gear_up(0);
  EXPECT_EQ(c.gear, c.max_gear);
  c.gear = 0;
  car_gear_down(0);
  EXPECT_EQ(c.gear, -1);
  EXPECT_FLOAT_EQ(c.wheels[kWheelRearLeft].spin, -(c.gears[0].speed_factor * 5000.0f / 2.0f));
  // Automatic with auto reverse: both actions are ignored.
  set_race_option(&RaceSettings::auto_reverse, 1);
  c.automatic = 1;
  c.gear = 2;
  car_gear_up(0);
  car_gear_down(0);
  EXPECT_EQ(c.gear, 2);
  // No shifting before the start.
  set_race_option(&RaceSettings::auto_reverse, 0);
  c.automatic = 0;
  car_gear_shifting = 0;
  car_gear_up(0);
  EXPECT_EQ(c.gear, 2);
}

// --- Tyres --------------------------------------------------------------------------

// Only the rear left wheel on level dirt, rolling at 0.3 m a step; the
// tyre's force along the car for a spin of 0.3 m x (1 + slip). Speeds are
// in metres per step, forces in those of a car of 130 mass units.
constexpr float kForce = kCarDemoMassRatio * kDemoUnitsPerMetre;
float rear_tyre_force(CarState& c, float slip, Vector3 ground_velocity) {
  ground_velocity = {ground_velocity.x * kDemoUnitsPerMetre, ground_velocity.y * kDemoUnitsPerMetre,
                     ground_velocity.z * kDemoUnitsPerMetre};
  c.force = c.torque = {0, 0, 0};
  c.momentum = {ground_velocity.x * c.mass, ground_velocity.y * c.mass, ground_velocity.z * c.mass};
  c.speed =
      std::sqrt(ground_velocity.x * ground_velocity.x + ground_velocity.z * ground_velocity.z);
  c.throttle = 0.0f;
  c.gear = 1;
  car_step_controls = CarControls{};
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c.wheels[k];
    w.on_ground = k == kWheelRearLeft;
    w.spin = 0.3f * kDemoUnitsPerMetre * (1.0f + slip);
    w.ground_normal = {0, 1, 0};
    w.terrain = 0;
    w.suspension_force = 0.1f * kForce;
    w.tangential_momentum = c.momentum;
    w.saved_contact_offset = {0, 0, 0};
  }
  car_tyre_forces();
  return c.force.x / kForce;
}

TEST_F(CarStepTest, TyreForceFollowsTheSlipAndSaturates) {
  CarState& c = car();
  const Vector3 rolling{0.3f, 0, 0};
  // (Rolling resistance only: it grows with the speed in world units.)
  EXPECT_NEAR(rear_tyre_force(c, 0.0f, rolling), 0.0f, 0.005f);
  float previous = 0.0f;
  for (float slip : {0.02f, 0.05f, 0.1f}) {
    const float f = rear_tyre_force(c, slip, rolling);
    EXPECT_GT(f, previous) << slip;
    previous = f;
  }
  // Sliding, the force levels off near the tyre's load times its grip.
  const float spinning = rear_tyre_force(c, 2.0f, rolling);
  const float spinning_more = rear_tyre_force(c, 4.0f, rolling);
  EXPECT_GT(spinning, previous);
  EXPECT_NEAR(spinning_more, spinning, 0.2f * spinning);
  EXPECT_LT(spinning_more, 0.15f) << "more than the wheel's load";
  // Braking slip pulls back as hard as driving slip pushes, beside the
  // rolling resistance that a free-rolling tyre has.
  const float free_rolling = rear_tyre_force(c, 0.0f, rolling);
  EXPECT_LT(free_rolling, 0.0f);
  const float pushing = rear_tyre_force(c, 0.05f, rolling) - free_rolling;
  EXPECT_NEAR(rear_tyre_force(c, -0.05f, rolling) - free_rolling, -pushing, 0.25f * pushing);
}

TEST_F(CarStepTest, ATyreSlidingSidewaysPushesBackTheMirrorWay) {
  CarState& c = car();
  rear_tyre_force(c, 0.0f, {0.3f, 0, 0.05f});
  const Vector3 left = c.force;
  rear_tyre_force(c, 0.0f, {0.3f, 0, -0.05f});
  const Vector3 right = c.force;
  EXPECT_LT(left.z, 0.0f);
  EXPECT_NEAR(left.z, -right.z, 1e-5f);
  EXPECT_NEAR(left.x, right.x, 1e-5f);
}

struct GripCase {
  std::string name;
  int compound;
  float wetness, pressure, grip, scale;
};
void PrintTo(const GripCase& c, std::ostream* os) { *os << c.name; }
class TyreGripSetUp : public CarStepTest, public ::testing::WithParamInterface<GripCase> {};

TEST_P(TyreGripSetUp, ScalesByCompoundWetnessAndPressure) {
  const GripCase& k = GetParam();
  set_race_option(&RaceSettings::track_wetness, k.wetness);
  for (CarWheel& w : car().wheels) {
    w.tyre_compound = k.compound;
    w.tyre_pressure = k.pressure;
    w.tyre_grip = w.tyre_grip_scale = 1.0f;
  }
  ground_plane_interaction(1);
  EXPECT_NEAR(car().wheels[2].tyre_grip, k.grip, 1e-5f);
  EXPECT_NEAR(car().wheels[2].tyre_grip_scale, k.scale, 1e-5f);
  EXPECT_EQ(cars[1].wheels[2].tyre_grip, 1.0f) << "only the cars counted";
}

INSTANTIATE_TEST_SUITE_P(
    Tyres, TyreGripSetUp,
    ::testing::Values(
        // 1.04 x (1 + (0.6 - 1) x 0.5) x (1 - 8 x 0.00625); 1.005 - |0.5 - 0.5| x 0.01
        GripCase{"MediumHalfWet", 2, 0.5f, 12.0f, 1.04f * 0.8f * 0.95f, 1.005f},
        // 1.1 x 4 x 1; 1.005 - |0 - 0| x 0.01
        GripCase{"SoftDryLowPressure", 0, 0.0f, 2.0f, 4.4f, 1.005f},
        // the last band of compound 2 rises: 0.45 -> 0.5; above 20 psi 0.9
        GripCase{"MediumSoaked", 2, 1.0f, 25.0f, 1.04f * 0.5f * 0.9f, 1.005f - 0.0f},
        GripCase{"HardDamp", 4, 0.3f, 20.0f, 0.98f * (0.8f + (0.6f - 0.8f) * 0.5f) * 0.9f,
                 1.005f - 0.7f * 0.01f}),
    case_name);

TEST_F(CarStepTest, AnUnknownTyreCompoundIsFatal) {
  car().wheels[1].tyre_compound = 5;
  try {
    ground_plane_interaction(1);
    FAIL() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "ground_plane_interaction: Invalid tyre_compound 5,");
    EXPECT_EQ(e.module, "car.cpp");
  }
}

// --- Car to car -----------------------------------------------------------------

// Car 0 at rest at (0, 0, -68 m) heading +x; car 1 `ahead` units in front.
void two_cars(float ahead, Vector3 momentum_b = {0, 0, 0}) {
  for (int i = 0; i < 2; ++i) {
    CarState& c = cars[i];
    c.motion_mode = kMotionSimulated;
    c.right = {0, 0, -1};
    c.up = {0, 1, 0};
    c.forward = {1, 0, 0};
    c.position = c.reference_point = {i == 0 ? 0.0f : ahead, 0, -68.0f * kDemoUnitsPerMetre};
    c.momentum = {0, 0, 0};
    c.force = c.torque = {0, 0, 0};
    c.impact = -1.0f;
    c.steer_kick = 0.0f;
  }
  cars[1].momentum = momentum_b;
}

TEST_F(CarStepTest, OverlappingCarsPushByTheirCollisionGraphs) {
  // Radii 18, offsets 9 (3 m and 1.5 m). The deepest of the nine sphere
  // pairs: T = (18 + 18 - 9 - 9 - 1)^2 = 289, W = 154 (the nose and the tail
  // spheres root 154 apart), so d = 135; "collision d_d" at 135 x 2.5 / 36
  // is 3.2 + 0.375 x 0.8, in forces of the 130-unit car.
  const float overlap = 18.0f + std::sqrt(154.0f);
  two_cars(overlap);
  car_collide_pair(0, 1);
  expect_vec(cars[0].force, {-3.5f * kForce, 0, 0}, 1e-3f);
  EXPECT_NEAR(cars[0].impact, 3.5f * kForce, 1e-3f);
  expect_vec(cars[0].impact_direction, {-1, 0, 0});
  EXPECT_EQ(cars[0].impact_terrain, -1);
  EXPECT_FLOAT_EQ(cars[0].steer_kick, 0.0f);
  expect_vec(cars[1].force, {0, 0, 0});
  // b closing at 0.1 m a step (s = 13 x kForce): "collision v_v" at 6.5 is
  // 0.975, "collision v_dv" 0.26 and "collision d_dv" at 9.375 is 3.75.
  two_cars(overlap, {-13.0f * kForce, 0, 0});
  car_collide_pair(0, 1);
  EXPECT_NEAR(-cars[0].force.x, (3.5f + 0.975f + 0.26f * 3.75f) * kForce, 1e-3f);
}

TEST_F(CarStepTest, CarsThatOnlyTouchOrAreOutOfTheRaceDoNotPush) {
  two_cars(35.0f);  // the broad sphere reaches 18 + 18 - 1
  car_collide_pair(0, 1);
  expect_vec(cars[0].force, {0, 0, 0});
  two_cars(12.0f);
  cars[1].motion_mode = kMotionOut;
  car_collide_pair(0, 1);
  expect_vec(cars[0].force, {0, 0, 0});
  EXPECT_EQ(cars[0].impact, -1.0f);
}

TEST_F(CarStepTest, CarsOnTheSameSpotArePartedSideways) {
  two_cars(0.0f);
  car_collide_pair(0, 1);
  car_collide_pair(1, 0);
  // Car 0 to its left (+z), car 1 to its right.
  EXPECT_GT(cars[0].force.z, 0.0f);
  EXPECT_LT(cars[1].force.z, 0.0f);
  EXPECT_TRUE(car_state_is_finite(cars[0]));
}

struct DraftCase {
  std::string name;
  float ahead, lead_momentum, want;
};
void PrintTo(const DraftCase& c, std::ostream* os) { *os << c.name; }
class Slipstream : public CarStepTest, public ::testing::WithParamInterface<DraftCase> {};

TEST_P(Slipstream, GrowsBehindAMovingCarUpToItsLimit) {
  two_cars(GetParam().ahead, {GetParam().lead_momentum, 0, 0});
  car_count = 2;
  car_draft();
  EXPECT_NEAR(cars[0].draft, GetParam().want, 1e-5f);
  EXPECT_EQ(cars[1].draft, 0.0f) << "the leader drafts nobody";
}

// 20 m behind: A = 10 x 0.0181818176, u = 1 - (A + (1 - A) 0.7), draft u x p x 0.025.
INSTANTIATE_TEST_SUITE_P(Behind, Slipstream,
                         ::testing::Values(DraftCase{"TwentyMetres", 20.0f, 130.0f,
                                                     0.24545455f * 130.0f * 0.025f},
                                           DraftCase{"LeaderStopped", 20.0f, 0.0f, 0.0f},
                                           DraftCase{"FastLeaderCapped", 20.0f, 1000.0f, 0.8f},
                                           DraftCase{"OutOfRange", 66.0f, 130.0f, 0.0f}),
                         case_name);

// --- The step ------------------------------------------------------------------------

TEST_F(CarStepTest, GearboxWearRetiresThePlayersCarAtOne) {
  CarPhysicsNeighbours hooks{};
  hooks.engine_wear_enabled = [] { return 1; };
  car_set_physics_neighbours(&hooks);
  set_race_option(&RaceSettings::car_damage, 1);
  CarState& c = car();
  c.control_source = kControlPlayer;
  c.gearbox_wear = 1.0 - 0.5e-7;
  world_->frame();
  EXPECT_EQ(c.retired, 1);
  EXPECT_EQ(c.control_source, kControlPlayerRetired);
  EXPECT_EQ(c.engine_damage, 1.0);
}

TEST_F(CarStepTest, AComputerDriverBacksOutWithANegativeThrottle) {
  CarPhysicsNeighbours hooks{};
  hooks.ai_step = [](CarControls* c, int) {
    c->throttle = -0.5f;
    c->brake = 0.0f;
    c->steering = 0.0f;
  };
  car_set_physics_neighbours(&hooks);
  CarState& c = car();
  c.control_source = kControlComputer;
  const Vector3 start = c.position, forward = c.forward;
  world_->frame();
  EXPECT_FLOAT_EQ(c.throttle, -0.5f);
  // It rolls backwards (a car at rest creeps less than 0.1 m in that time).
  ASSERT_TRUE(world_->run(200));
  const Vector3 moved = {c.position.x - start.x, c.position.y - start.y, c.position.z - start.z};
  EXPECT_LT(moved.x * forward.x + moved.y * forward.y + moved.z * forward.z, -0.2f);
  car_set_physics_neighbours(nullptr);
}

TEST_F(CarStepTest, ACarFarOutsideTheTrackIsPutBackToItsSnapshot) {
  CarState& c = car();
  const Vector3 home = c.snapshot.vectors[3];
  c.position = {car_track_box.max.x + 60.0f, 1.0f, 0.0f};
  world_->frame();
  EXPECT_NEAR(c.position.x, home.x, 0.5f);
  EXPECT_NEAR(c.position.z, home.z, 0.5f);
  // Above the box it is held at 1.2 x its top.
  c.position.y = car_track_box.max.y * 5.0f;
  world_->frame();
  EXPECT_LE(c.position.y, 1.2f * car_track_box.max.y + 0.01f);
}

// A car carried metres at once (a network copy put where its owner's car
// is, a car put back to its snapshot) goes on from there at the speed it
// was given: its body points and roof spheres take up their new places, and
// the carry is no motion of theirs that the ground throws back. Carried
// from its rest, and down from a metre and from three above it (a copy
// thrown, or on the top of a wall), or from pressed into the ground (the
// contact's push gathered there is not the new place's), to its rest
// height and a little below.
TEST_F(CarStepTest, ACarCarriedMetresAtOnceIsNotThrownUpByTheCarry) {
  constexpr float kM = kDemoUnitsPerMetre;
  CarState& c = car();
  ASSERT_TRUE(world_->run(2 * 57));
  const Vector3 rest = c.position;
  const Vector3 right = c.right, up = c.up, forward = c.forward;
  auto put = [&](Vector3 at) {
    c.position = at;
    c.right = right, c.up = up, c.forward = forward;
    c.momentum = c.angular_momentum = {0, 0, 0};
    car_reset_motion(&c);
  };
  for (const float from : {0.0f, 1.0f * kM, 3.0f * kM, -0.3f * kM})
    for (const float below : {0.0f, 0.2f * kM}) {
      for (int f = 0; f < 5; ++f) {
        put({rest.x, rest.y + from, rest.z});
        world_->frame();
      }
      put({rest.x + 10.0f * kM, rest.y - below, rest.z});
      float highest = c.position.y;
      for (int f = 0; f < 57; ++f) {
        world_->frame();
        highest = std::fmax(highest, c.position.y);
      }
      EXPECT_LT(highest - rest.y, 0.5f * kM)
          << "carried down " << from / kM << " m to " << below / kM << " m below its rest height";
    }
}

// --- Engine failure, auto reverse, roll-over, wings, the core pass ------------

// Revs held above 8000 for the player: a full-damage race fails the engine
// after 228 steps of it, a dip below restarts the count; half damage only
// wears the engine; with engine wear off nothing happens.
struct OverRevCase {
  const char* name;
  int damage_level;
  int wear_on;
  int steps;
  int dip_at;  // a step held at 7000 rpm, -1 none
  int retired;
  bool worn;
};
void PrintTo(const OverRevCase& c, std::ostream* os) { *os << c.name; }

class OverRev : public CarStepTest, public ::testing::WithParamInterface<OverRevCase> {};

int g_wear_on = 0;

TEST_P(OverRev, FailsTheEngineOnlyWhenHeldLongEnough) {
  const OverRevCase& k = GetParam();
  g_wear_on = k.wear_on;
  CarPhysicsNeighbours hooks{};
  hooks.engine_wear_enabled = [] { return g_wear_on; };
  car_set_physics_neighbours(&hooks);
  set_race_option(&RaceSettings::car_damage, k.damage_level);
  CarState& c = car();
  c.control_source = kControlPlayer;
  for (int step = 0; step < k.steps; ++step) {
    c.engine_rpm = step == k.dip_at ? 7000.0f : 9000.0f;
    world_->frame();
  }
  EXPECT_EQ(c.retired, k.retired);
  if (k.retired) {
    EXPECT_EQ(c.engine_damage, 1.0);
    EXPECT_EQ(c.control_source, kControlPlayerRetired);
  }
  EXPECT_EQ(c.engine_damage > 0.0, k.worn);
  car_set_physics_neighbours(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Revs, OverRev,
    ::testing::Values(OverRevCase{"full_damage_fails", 2, 1, 229, -1, 1, true},
                      OverRevCase{"full_damage_holds_228_steps", 2, 1, 228, -1, 0, true},
                      OverRevCase{"a_dip_restarts_the_count", 2, 1, 229, 100, 0, true},
                      OverRevCase{"half_damage_only_wears", 1, 1, 229, -1, 0, true},
                      OverRevCase{"no_damage_no_wear", 0, 1, 229, -1, 0, false},
                      OverRevCase{"engine_wear_off", 2, 0, 229, -1, 0, false}),
    case_name);

// An automatic car at rest: holding the brake backs it into reverse after
// 40 steps; in reverse the pedals swap, and holding the throttle (its
// brake there) takes it back to first after 20. Nothing shifts before the
// start or without auto reverse.
struct HoldCase {
  const char* name;
  int gear;
  float throttle, brake;
  int auto_reverse, shifting;
  int steps_kept;  // steps after which the gear is still the same
  int gear_after;  // the gear one step later
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class AutoReverseHold : public CarStepTest, public ::testing::WithParamInterface<HoldCase> {};

CarControls g_pedals;

TEST_P(AutoReverseHold, ShiftsAfterTheHoldTime) {
  const HoldCase& k = GetParam();
  g_pedals = CarControls{k.throttle, k.brake, 0.0f, 0, 0};
  CarPhysicsNeighbours hooks{};
  hooks.player_controls = [](CarControls* out) { *out = g_pedals; };
  car_set_physics_neighbours(&hooks);
  set_race_option(&RaceSettings::auto_reverse, k.auto_reverse);
  car_gear_shifting = k.shifting;
  CarState& c = car();
  c.control_source = kControlPlayer;
  c.automatic = 1;
  c.gear = k.gear;
  for (int step = 0; step < k.steps_kept; ++step) world_->frame();
  EXPECT_EQ(c.gear, k.gear);
  world_->frame();
  EXPECT_EQ(c.gear, k.gear_after);
  car_gear_shifting = 1;
  car_set_physics_neighbours(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Pedals, AutoReverseHold,
    ::testing::Values(HoldCase{"brake_backs_into_reverse", 1, 0.0f, 1.0f, 1, 1, 40, -1},
                      HoldCase{"throttle_in_reverse_goes_to_first", -1, 1.0f, 0.0f, 1, 1, 20, 1},
                      HoldCase{"light_brake_holds_nothing", 1, 0.0f, 0.3f, 1, 1, 60, 1},
                      HoldCase{"before_the_start", 1, 0.0f, 1.0f, 1, 0, 60, 1},
                      HoldCase{"without_auto_reverse", 1, 0.0f, 1.0f, 0, 1, 60, 1}),
    case_name);

// Contacts wind the roll-over counter up by one a step; past 240 the car
// counts as rolled over, and a car upside down then retires unless it is
// being righted, which turns it back up instead.
TEST_F(CarStepTest, ACarRolledOverRetiresUnlessItIsBeingRighted) {
  CarState& c = car();
  car_contact_count = 3;
  for (int step = 0; step < 239; ++step) car_rollover();
  EXPECT_EQ(c.rollover_counter, 239);
  EXPECT_EQ(c.retired, 0);
  car_rollover();
  EXPECT_EQ(c.rollover_counter, -2);  // rolled over; upright, so still racing
  EXPECT_EQ(c.retired, 0);

  struct Case {
    const char* name;
    int righting;
    int source;
    int retired;
    int source_after;
  };
  const Case cases[] = {
      {"computer_car", 0, kControlComputer, 1, kControlOtherRetired},
      {"players_car", 0, kControlPlayer, 1, kControlPlayerRetired},
      {"being_righted", 1, kControlComputer, 0, kControlComputer},
  };
  for (const Case& k : cases) {
    c.retired = 0;
    c.rollover_counter = -1;
    c.righting = k.righting;
    c.control_source = k.source;
    car_player = k.source == kControlPlayer ? 0 : -1;
    c.up = {0.6f, -0.8f, 0.0f};  // upside down, leaning
    c.torque = {0, 0, 0};
    car_rollover();
    EXPECT_EQ(c.retired, k.retired) << k.name;
    EXPECT_EQ(c.control_source, k.source_after) << k.name;
    if (k.righting) {
      EXPECT_GT(length(c.torque), 0.0f) << k.name;
    }
  }
  car_player = -1;
  car_contact_count = 0;
}

// The top wing of a car running straight ahead: lift against the wing's
// angle, pressing the car down as the square of the speed, and drag
// against the motion; the side wing pushes against a sideways slide.
TEST_F(CarStepTest, WingsPressTheCarDownWithTheSquareOfTheSpeedAndResistASlide) {
  CarState& c = car();
  c.static_weight = 0.0f;
  c.side_wing_size = 0.0f;
  c.top_wing_size = 2.0f;
  c.top_wing_angle = kPi / 6.0f;  // sin = 0.5: lift 0.268 sqrt(0.5) + 0.4 x 0.5
  const float lift = 0.268f * std::sqrt(0.5f) + 0.4f * 0.5f;
  const float drag = std::pow(0.5f, 1.5f) * 0.3f;
  for (float v : {1.0f, 2.0f}) {
    c.force = c.torque = {0, 0, 0};
    c.speed = v;
    c.momentum = c.forward * (c.mass * v);
    car_wings();
    EXPECT_NEAR(dot(c.force, c.up), -lift * 2.0f * v * v, 1e-4f) << "speed " << v;
    EXPECT_NEAR(dot(c.force, c.forward), -drag * 2.0f * v * v, 1e-4f) << "speed " << v;
  }
  // A slide to the right at a fifth of the speed: the side wing pushes left.
  c.top_wing_size = 0.0f;
  c.side_wing_size = 1.0f;
  c.side_wing_angle = 0.0f;
  c.force = c.torque = {0, 0, 0};
  c.speed = 2.0f;
  const Vector3 dir = normalised(c.forward + c.right * 0.25f);
  c.momentum = dir * (c.mass * c.speed);
  car_wings();
  EXPECT_LT(dot(c.force, c.right), 0.0f);
  // At rest only the static weight presses down.
  c.side_wing_size = 0.0f;
  c.static_weight = 3.0f;
  c.force = {0, 0, 0};
  c.speed = 0.0f;
  c.momentum = {0, 0, 0};
  car_wings();
  expect_vec(c.force, c.up * -3.0f);
}

// A step that carried the car's core from the track through the outer wall
// (the body's contacts cannot catch what lies wholly behind the wall): the
// core pass brings the core, and the car with it, back to the wall's near
// side.
TEST_F(CarStepTest, TheCorePassBringsACoreThatCrossedTheWallBack) {
  CarState& c = car();
  const float wall_z = -(world_->oval.turn_radius + world_->oval.track_width);
  const Vector3 near_wall = {c.position.x, c.position.y, wall_z + 2.5f * kDemoUnitsPerMetre};
  world_->place(0, near_wall, {1, 0, 0});
  world_->frame();
  ASSERT_GT(c.core_world.z, wall_z);
  c.prev_core_world = c.core_world;
  c.prev_position = c.position;
  const float beyond = c.core_world.z - (wall_z - 1.5f * kDemoUnitsPerMetre);
  c.position.z -= beyond;
  car_current_index = 0;
  car_current = &c;
  car_core_pass();
  EXPECT_GT(c.core_world.z, wall_z);
  EXPECT_GT(c.position.z, wall_z - 2.0f * kDemoUnitsPerMetre);
}

// --- Body spheres against the wall ------------------------------------------------

// The right body sphere of the car, heading +x (its right is -z), `depth`
// world units into the south straight's outer wall at `x`, lifted clear of
// the ground; the car moving by `motion` world units a step (every body
// sphere came that way) and spinning with angular momentum `spin`. Runs
// the body spheres' contacts alone.
constexpr int kRightSphere = 4;
void touch_the_wall(OvalWorld& world, float x, float depth, Vector3 motion, Vector3 spin) {
  CarState& c = cars[0];
  constexpr float kM = kDemoUnitsPerMetre;
  const float wall_z = -(world.oval.turn_radius + world.oval.track_width);
  world.place(0, {x, 0.3f * kM, wall_z + 3.0f * kM}, {1, 0, 0});
  const BodyPoint& b = c.body_points[kRightSphere];
  const Vector3 offset = to_world(b.base, c.right, c.up, c.forward);
  c.position.z = wall_z + b.radius - depth - offset.z;
  c.prev_position = c.position;
  c.core_world = to_world(c.core_base, c.right, c.up, c.forward) + c.position;
  c.momentum = motion * (1.0f / (c.velocity_scale * c.move_scale));
  c.angular_momentum = spin;
  c.force = c.torque = {0, 0, 0};
  for (int i = 0; i < c.body_point_count; ++i) {
    BodyPoint& p = c.body_points[i];
    p.world = to_world(p.base, c.right, c.up, c.forward) + c.position;
    p.prev_world = p.world - motion;
  }
  car_current_index = 0;
  car_current = &c;
  car_collect_faces();
  car_flag_faces_behind(c.core_world);
  car_body_contacts();
}

// Along one section of the wall, whose face is two triangles split by a
// diagonal, a sphere held at one depth and coming in at one speed is
// pushed alike wherever it meets the wall: its depth is read in the wall's
// plane, not from the edge of the triangle it has not reached.
TEST_F(CarStepTest, TheWallPushesASphereAlikeAcrossTheDiagonalOfItsFace) {
  CarState& c = car();
  const float section =
      2.0f * (world_->oval.straight_length / 2.0f) / float(world_->oval.straight_segments);
  float least = 1e30f, most = 0.0f;
  for (int i = 0; i <= 20; ++i) {
    const float x = section * (float(i) / 20.0f - 0.5f);
    touch_the_wall(*world_, x, 0.5f, {0, 0, -1.0f}, {0, 0, 0});
    least = std::fmin(least, c.force.z);
    most = std::fmax(most, c.force.z);
  }
  EXPECT_GT(least, 0.0f);
  EXPECT_LE(most - least, most * 0.01f) << "pushed " << least << " to " << most;
}

}  // namespace
