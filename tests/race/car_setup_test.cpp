// Car set-up accessors: the dependent fields they keep, and the values and
// wheel indexes they refuse.
#include "race/car_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/case_names.h"

namespace {

// NaN and infinity stand for input the setters must refuse, unlike finite values out of range,
// which they limit and accept.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A car with a 1.6-wide track, a 2.8-long wheelbase and four gears.
CarState sample_car() {
  // Value initialisation zeroes the members not set below, so a field a setter fills in later can
  // be checked against a known start.
  CarState c{};
  const float x = 0.8f, front = 1.4f, back = -1.4f;
  const Vector3 mounts[kCarWheels] = {{-x, 0, front}, {x, 0, front}, {-x, 0, back}, {x, 0, back}};
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c.wheels[k];
    // Base and current position start equal, which means a lateral offset of zero.
    w.base_position = w.local_position = mounts[k];
    w.radius = 1.8f;
    w.wheel_inertia = 2.0f;
    w.wheel_fwd_resist = 0.5f;
    w.tyre_width = 1.0f;
    w.max_travel = 0.25f;
    // This agrees with the travel above: 255 / 0.25 = 1020.
    w.travel_byte_scale = 1020.0f;
  }
  c.centre_of_gravity_base = c.centre_of_gravity = {0, 0.5f, 0.1f};
  c.num_gears = 4;
  // Five ratios for four gears: the last, 4.0, is the final drive in record 4, which is why the
  // loop runs up to and including 4.
  const float ratios[] = {3.0f, 2.0f, 1.5f, 1.0f, 4.0f};
  for (int i = 0; i <= 4; ++i) {
    c.gears[i].rev_ratio = ratios[i];
    c.gears[i].inertia = 0.1f * float(i + 1);
  }
  c.simulation_excess = 1.0f;
  c.speed_blend = 0.5f;
  return c;
}

// Comparing the raw bytes covers the whole record, so a refused call that changed even one
// unrelated field is caught.
bool same(const CarState& a, const CarState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CarSetup, CornerWeightsMoveTheCentreOfGravityFromItsBase) {
  CarState c = sample_car();
  // Equal weights leave the centre of gravity at its base, which already lies 0.1 forward.
  ASSERT_TRUE(car_set_corner_weights(&c, 25, 25, 25, 25));
  EXPECT_FLOAT_EQ(c.centre_of_gravity.x, 0.0f);
  EXPECT_FLOAT_EQ(c.centre_of_gravity.z, 0.1f);
  // 60 % on the right and 60 % on the front: 0.2 x 0.2 x the track (1.6)
  // across, 0.2 x 0.2 x half the wheelbase (1.4) forward.
  ASSERT_TRUE(car_set_corner_weights(&c, 20, 40, 20, 20));
  EXPECT_FLOAT_EQ(c.centre_of_gravity.x, 0.2f * 0.2f * 1.6f);
  EXPECT_FLOAT_EQ(c.centre_of_gravity.y, 0.5f);
  EXPECT_FLOAT_EQ(c.centre_of_gravity.z, 0.1f + 0.2f * 0.2f * 1.4f);
  const CarState before = c;
  // With a total of zero there are no shares to work out.
  EXPECT_FALSE(car_set_corner_weights(&c, 0, 0, 0, 0));
  // These add up to 100, so the negative weight has to be caught by itself and not through the
  // total.
  EXPECT_FALSE(car_set_corner_weights(&c, -10, 40, 40, 30));
  EXPECT_FALSE(car_set_corner_weights(&c, kNaN, 40, 40, 30));
  // Each weight is finite, but the sum of the first two exceeds the largest float and becomes
  // infinite, so the total needs its own check.
  EXPECT_FALSE(car_set_corner_weights(&c, 3e38f, 3e38f, 1, 1));
  EXPECT_TRUE(same(c, before));
}

TEST(CarSetup, OffsetsMoveLeftWheelsOutToMinusXAndRightWheelsToPlusX) {
  CarState c = sample_car();
  // A positive offset means outwards on either side, so the sign applied to x depends on whether
  // the wheel is a left or a right one.
  for (int k = 0; k < kCarWheels; ++k) ASSERT_TRUE(car_set_wheel_offset(&c, k, 0.1f));
  EXPECT_FLOAT_EQ(c.wheels[0].local_position.x, -0.9f);
  EXPECT_FLOAT_EQ(c.wheels[1].local_position.x, 0.9f);
  EXPECT_FLOAT_EQ(c.wheels[2].local_position.x, -0.9f);
  EXPECT_FLOAT_EQ(c.wheels[3].local_position.x, 0.9f);
  float out = 0;
  // The getter gives back the offset, not the position: 0.1 for a wheel now at x = -0.9.
  ASSERT_TRUE(car_get_wheel_offset(&c, 2, &out));
  EXPECT_FLOAT_EQ(out, 0.1f);
}

TEST(CarSetup, TyreWidthKeepsInertiaAndResistanceInStep) {
  CarState c = sample_car();
  ASSERT_TRUE(car_set_tyre_width(&c, 3, 1.5f));
  // The effective inertia is radius squared x width x wheel inertia, here 3.24 x 1.5 x 2 = 9.72.
  // The resistance is 0.5 x 1.5 = 0.75. Both have to be renewed whenever the width changes.
  EXPECT_FLOAT_EQ(c.wheels[3].effective_inertia, 1.8f * 1.8f * 1.5f * 2.0f);
  EXPECT_FLOAT_EQ(c.wheels[3].fwd_resist_width, 0.75f);
  float out = 0;
  ASSERT_TRUE(car_get_tyre_width(&c, 3, &out));
  EXPECT_FLOAT_EQ(out, 1.5f);
}

TEST(CarSetup, MaxTravelKeepsItsByteScale) {
  CarState c = sample_car();
  ASSERT_TRUE(car_set_max_travel(&c, 1, 1.02f));
  // A full travel of 1.02 must still map onto 255, so the scale becomes 255 / 1.02 = 250.
  EXPECT_FLOAT_EQ(c.wheels[1].travel_byte_scale, 250.0f);
  // A negative travel is refused outright, whereas zero is accepted and raised to the lower limit.
  EXPECT_FALSE(car_set_max_travel(&c, 1, -0.1f));
}

TEST(CarSetup, BrakesGoToTheirCorners) {
  CarState c = sample_car();
  // The brakes are four named fields of the car and not members of its wheels, so each index must
  // reach its own field; four different values reveal a swap.
  for (int k = 0; k < kCarWheels; ++k) ASSERT_TRUE(car_set_wheel_brake(&c, k, 0.1f * float(k + 1)));
  EXPECT_EQ(c.brake_front_left, 0.1f);
  EXPECT_EQ(c.brake_front_right, 0.2f);
  EXPECT_EQ(c.brake_back_left, 0.3f);
  EXPECT_EQ(c.brake_back_right, 0.4f);
}

TEST(CarSetup, GearRatiosSetRimSpeedsAndRearRadiusChangesWaitForTheUpdate) {
  CarState c = sample_car();
  const float ratios[] = {3.5f, 2.5f, 1.6f, 1.1f};
  // The count passed is that of the gears; the final drive is a separate argument and lands in the
  // record after the last gear.
  ASSERT_TRUE(car_set_gear_ratios(&c, ratios, 4, 4.7f));
  // b = 0.2 + 0.4 = 0.6, c = 0.18 x 0.36 + 0.82.
  const float blend = 0.18f * 0.6f * 0.6f + 0.82f;
  EXPECT_FLOAT_EQ(c.gears[4].rev_ratio, 4.7f);
  EXPECT_FLOAT_EQ(c.gears[1].rev_ratio, 2.5f);
  // The 3.6 is the sum of the two back radii, 1.8 + 1.8. The result falls as either the final
  // drive or the gear's own ratio rises.
  EXPECT_FLOAT_EQ(c.gears[1].speed_factor, blend * 3.6f * 0.000918594364f / 4.7f / 2.5f);
  // Changing the ratios leaves the inertia that sample_car gave the gear.
  EXPECT_FLOAT_EQ(c.gears[1].inertia, 0.2f);
  const float stale = c.gears[0].speed_factor;
  ASSERT_TRUE(car_set_wheel_radius(&c, 2, 2.0f));
  // Setting a radius does not touch the gear table. A caller that changes a back wheel must call
  // car_update_gear_factors afterwards, or the speed factors keep the old radius.
  EXPECT_EQ(c.gears[0].speed_factor, stale);
  car_update_gear_factors(&c);
  // Only wheel 2 grew, so the sum is now 2.0 + 1.8 = 3.8.
  EXPECT_FLOAT_EQ(c.gears[0].speed_factor, blend * 3.8f * 0.000918594364f / 4.7f / 3.5f);

  const CarState before = c;
  // The bad ratio stands second, after a good one, so the setter must check the whole list before
  // it stores anything; otherwise the first gear would already have changed.
  const float zero_gear[] = {3.5f, 0.0f, 1.6f, 1.1f};
  EXPECT_FALSE(car_set_gear_ratios(&c, zero_gear, 4, 4.7f));
  EXPECT_FALSE(car_set_gear_ratios(&c, ratios, 4, 0.0f));
  EXPECT_FALSE(car_set_gear_ratios(&c, ratios, 4, kInf));
  EXPECT_FALSE(car_set_gear_ratios(&c, nullptr, 4, 4.7f));
  EXPECT_TRUE(same(c, before));
}

// The set-up's four ratios on a car of six gears: the fifth and sixth keep
// their own, the final drive is the record after the sixth; on a car of two
// only the first two are read.
TEST(CarSetup, FourSetUpRatiosLeaveTheGearsBeyondThemAlone) {
  CarState c = sample_car();
  c.num_gears = 6;
  const float own[] = {3.0f, 2.4f, 1.9f, 1.5f, 1.2f, 1.0f, 5.0f};
  for (int i = 0; i <= 6; ++i) c.gears[i].rev_ratio = own[i];
  const float set_up[] = {3.5f, 2.5f, 1.6f, 1.1f};
  // The count of four says how many ratios are supplied, not how many gears the car has; the final
  // drive's place follows num_gears and is therefore record 6.
  ASSERT_TRUE(car_set_gear_ratios(&c, set_up, 4, 4.8f));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.gears[i].rev_ratio, set_up[i]) << "gear " << i;
  EXPECT_FLOAT_EQ(c.gears[4].rev_ratio, 1.2f);
  EXPECT_FLOAT_EQ(c.gears[5].rev_ratio, 1.0f);
  EXPECT_FLOAT_EQ(c.gears[6].rev_ratio, 4.8f);
  // The sixth gear keeps its ratio but still gets a speed factor, as the new final drive affects
  // it too; sample_car left the field at zero.
  EXPECT_GT(c.gears[5].speed_factor, 0.0f);

  CarState two = sample_car();
  two.num_gears = 2;
  two.gears[2].rev_ratio = 5.0f;
  // The array holds two values although the call says four, so reading more than num_gears of them
  // would run past its end.
  const float only_two[] = {2.0f, 1.0f};
  ASSERT_TRUE(car_set_gear_ratios(&two, only_two, 4, 4.9f));
  EXPECT_FLOAT_EQ(two.gears[1].rev_ratio, 1.0f);
  EXPECT_FLOAT_EQ(two.gears[2].rev_ratio, 4.9f);
}

// A value from outside the set-up pages' range is taken at the range's
// nearer end, so no peer can give a car a set-up no player could.
struct LimitCase {
  // `call` applies `given` through one setter, and `read` fetches the field that must then hold
  // `stored`. Both are plain function pointers, so the lambdas in the table cannot capture
  // anything.
  const char* name;
  bool (*call)(CarState* car, float value);
  float (*read)(const CarState& car);
  float given, stored;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SetupLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SetupLimits, TakeTheNearerEndOfTheRange) {
  const LimitCase& p = GetParam();
  CarState c = sample_car();
  // The setter must report success: a finite value out of range is limited, not refused.
  ASSERT_TRUE(p.call(&c, p.given));
  EXPECT_FLOAT_EQ(p.read(c), p.stored);
}

// Toe is stored in radians; this converts the range's limit of 10 degrees.
constexpr float kDeg = 0.017453292f;
// The length limits below are written as multiples of this factor, so an offset limit of 11 is
// stored as about 1.285.
constexpr float kUnit = 0.11684f;
float wheel1_radius(const CarState& c) { return c.wheels[1].radius; }
float wheel1_offset(const CarState& c) { return c.wheels[1].lateral_offset; }
float wheel1_toe(const CarState& c) { return c.wheels[1].toe; }
float wheel1_travel(const CarState& c) { return c.wheels[1].max_travel; }
float wheel1_pressure(const CarState& c) { return c.wheels[1].tyre_pressure; }
// Front and back tyres have different lower pressure limits, 7 and 1, so a back wheel needs a
// reader of its own.
float wheel3_pressure(const CarState& c) { return c.wheels[3].tyre_pressure; }
// The spring level is held to 1.5 and may pass the hard end of the scale at 1: 0.7 + 1.5 x (3.5 -
// 0.7) = 4.9 for a level of 9.
float wheel1_spring(const CarState& c) { return c.wheels[1].spring; }
float wheel1_bump(const CarState& c) { return c.wheels[1].bump_damping; }
float front_brake(const CarState& c) { return c.brake_front_left; }
float first_gear(const CarState& c) { return c.gears[0].rev_ratio; }
float final_drive(const CarState& c) { return c.gears[4].rev_ratio; }
// For the weight case the shares 0, 0.5, 0, 0.5 are held to 0.2, 0.4, 0.2, 0.4, which add up to
// 1.2. Right less left is then 0.4 / 1.2, a third, so x moves by 0.333 x 0.2 x 1.6, about 0.107.
float centre_x(const CarState& c) { return c.centre_of_gravity.x; }

// The radius limits come from tyre circumferences of 82 and 108 with 5 % added, divided by two pi:
// about 1.601 and 2.109 once scaled.
INSTANTIATE_TEST_SUITE_P(
    Setters, SetupLimits,
    ::testing::Values(
        LimitCase{"radius_huge", [](CarState* c, float v) { return car_set_wheel_radius(c, 1, v); },
                  wheel1_radius, 1e20f, 108.0f * 1.05f / 6.2831855f * kUnit},
        LimitCase{"radius_tiny", [](CarState* c, float v) { return car_set_wheel_radius(c, 1, v); },
                  wheel1_radius, 1e-20f, 82.0f * 1.05f / 6.2831855f * kUnit},
        LimitCase{"offset_wide", [](CarState* c, float v) { return car_set_wheel_offset(c, 1, v); },
                  wheel1_offset, 50.0f, 11.0f * kUnit},
        LimitCase{"offset_inside",
                  [](CarState* c, float v) { return car_set_wheel_offset(c, 1, v); }, wheel1_offset,
                  -3.0f, 0.0f},
        LimitCase{"toe_out", [](CarState* c, float v) { return car_set_wheel_toe(c, 1, v); },
                  wheel1_toe, 2.0f, 10.0f * kDeg},
        LimitCase{"toe_in", [](CarState* c, float v) { return car_set_wheel_toe(c, 1, v); },
                  wheel1_toe, -2.0f, -10.0f * kDeg},
        LimitCase{"travel_long", [](CarState* c, float v) { return car_set_max_travel(c, 1, v); },
                  wheel1_travel, 100.0f, 12.0f * kUnit},
        LimitCase{"travel_none", [](CarState* c, float v) { return car_set_max_travel(c, 1, v); },
                  wheel1_travel, 0.0f, 5.0f * kUnit},
        LimitCase{"front_pressure_low",
                  [](CarState* c, float v) { return car_set_tyre_pressure(c, 1, v); },
                  wheel1_pressure, 2.0f, 7.0f},
        LimitCase{"rear_pressure_low",
                  [](CarState* c, float v) { return car_set_tyre_pressure(c, 3, v); },
                  wheel3_pressure, 0.0f, 1.0f},
        LimitCase{"pressure_high",
                  [](CarState* c, float v) { return car_set_tyre_pressure(c, 1, v); },
                  wheel1_pressure, 1e9f, 16.0f},
        LimitCase{"spring_past_torsion",
                  [](CarState* c, float v) { return car_set_spring_strength(c, 1, v); },
                  wheel1_spring, 9.0f, -0.5f * 0.7f + 1.5f * 3.5f},
        LimitCase{"bump_negative",
                  [](CarState* c, float v) { return car_set_bump_damping(c, 1, v); }, wheel1_bump,
                  -4.0f, 0.2f},
        LimitCase{"brake_over_one",
                  [](CarState* c, float v) { return car_set_wheel_brake(c, 0, v); }, front_brake,
                  7.0f, 1.0f},
        LimitCase{"gear_steep",
                  [](CarState* c, float v) {
                    // Only the first ratio varies; the 40 comes down to that gear's limit of 4.
                    const float r[] = {v, 2.0f, 1.5f, 1.0f};
                    return car_set_gear_ratios(c, r, 4, 5.0f);
                  },
                  first_gear, 40.0f, 4.0f},
        LimitCase{"final_drive_short",
                  [](CarState* c, float v) {
                    // Here the gears stay fixed and the final drive varies; 0.5 is raised to 4.6.
                    const float r[] = {3.0f, 2.0f, 1.5f, 1.0f};
                    return car_set_gear_ratios(c, r, 4, v);
                  },
                  final_drive, 0.5f, 4.6f},
        // All the weight on the right: each share is held to 0.2 .. 0.4.
        LimitCase{"weight_to_one_side",
                  [](CarState* c, float v) { return car_set_corner_weights(c, 0, v, 0, v); },
                  centre_x, 50.0f, (0.8f - 0.4f) / 1.2f * 0.2f * 1.6f}),
    case_name);

TEST(CarSetup, ABentWheelGoesBeyondTheSetUpRange) {
  CarState c = sample_car();
  // car_set_wheel_offset would raise -0.5 to 0 and car_set_wheel_toe would hold 0.35 rad, about 20
  // degrees, to 10. Bending skips those limits, so the left wheel moves inwards from -0.8 to -0.3.
  ASSERT_TRUE(car_bend_wheel(&c, 0, -0.5f, 0.35f));
  EXPECT_FLOAT_EQ(c.wheels[0].lateral_offset, -0.5f);
  EXPECT_FLOAT_EQ(c.wheels[0].local_position.x, -0.3f);
  EXPECT_FLOAT_EQ(c.wheels[0].toe, 0.35f);
  // The checks on the wheel index and for NaN still apply to a bent wheel.
  EXPECT_FALSE(car_bend_wheel(&c, 4, 0.0f, 0.0f));
  EXPECT_FALSE(car_bend_wheel(&c, 0, kNaN, 0.0f));
}

struct LevelCase {
  const char* name;
  // The suspension kind sets the hard end of the spring range; the damping expected in the table
  // does not depend on it.
  int suspension_kind;
  float level;
  float spring, damping;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class SuspensionLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SuspensionLevels, SpringAndDampingFollowTheLevel) {
  const LevelCase& p = GetParam();
  CarState c = sample_car();
  // The kind must be in place before the spring is set, because the setter turns the level into a
  // strength when it is called.
  c.conditions.suspension_kind = p.suspension_kind;
  ASSERT_TRUE(car_set_spring_strength(&c, 2, p.level));
  ASSERT_TRUE(car_set_bump_damping(&c, 2, p.level));
  ASSERT_TRUE(car_set_rebound_damping(&c, 2, p.level));
  EXPECT_FLOAT_EQ(c.wheels[2].spring, p.spring);
  EXPECT_FLOAT_EQ(c.wheels[2].bump_damping, p.damping);
  EXPECT_FLOAT_EQ(c.wheels[2].rebound_damping, p.damping);
}

// Levels run linearly between a soft and a hard end. The soft spring is 0.7 for the kinds tested
// there, and the hard one is 3.5, 4.0 or 5.0 for kinds 0, 1 and 2. Half way on kind 1 gives 0.7 +
// 0.5 x 3.3 = 2.35, with damping of 0.2 + 0.5 x 1.0 = 0.7.
INSTANTIATE_TEST_SUITE_P(Levels, SuspensionLevels,
                         ::testing::Values(LevelCase{"kind0_soft", 0, 0.0f, 0.7f, 0.2f},
                                           LevelCase{"kind2_soft", 2, 0.0f, 0.7f, 0.2f},
                                           LevelCase{"kind0_hard", 0, 1.0f, 3.5f, 1.2f},
                                           LevelCase{"kind1_hard", 1, 1.0f, 4.0f, 1.2f},
                                           LevelCase{"kind2_hard", 2, 1.0f, 5.0f, 1.2f},
                                           LevelCase{"kind1_half", 1, 0.5f, 2.35f, 0.7f}),
                         case_name);

// Every accessor that takes a wheel, called with `k` and a value it would
// otherwise accept.
struct WheelCall {
  const char* name;
  bool (*call)(CarState* car, int k);
};
void PrintTo(const WheelCall& c, std::ostream* os) { *os << c.name; }

class WheelIndex : public ::testing::TestWithParam<WheelCall> {};

TEST_P(WheelIndex, RefusesWheelsOutsideZeroToThree) {
  CarState c = sample_car();
  const CarState before = c;
  // -1 and 4 lie just outside the valid range at either end, and 1 << 30 lies far beyond the
  // array.
  for (int k : {-1, 4, 1 << 30}) EXPECT_FALSE(GetParam().call(&c, k)) << "wheel " << k;
  EXPECT_TRUE(same(c, before));
  // The same call succeeds for wheel 3, which shows that the refusals above came from the index
  // and not from the value.
  EXPECT_TRUE(GetParam().call(&c, 3));
}

// The getters write here. It is at namespace scope because the lambdas have no captures; the tests
// look only at the returned result.
float g_out;
INSTANTIATE_TEST_SUITE_P(
    Accessors, WheelIndex,
    ::testing::Values(
        WheelCall{"get_offset",
                  [](CarState* c, int k) { return car_get_wheel_offset(c, k, &g_out); }},
        WheelCall{"set_offset",
                  [](CarState* c, int k) { return car_set_wheel_offset(c, k, 0.1f); }},
        WheelCall{"get_radius",
                  [](CarState* c, int k) { return car_get_wheel_radius(c, k, &g_out); }},
        WheelCall{"set_radius",
                  [](CarState* c, int k) { return car_set_wheel_radius(c, k, 1.9f); }},
        WheelCall{"get_width", [](CarState* c, int k) { return car_get_tyre_width(c, k, &g_out); }},
        WheelCall{"set_width", [](CarState* c, int k) { return car_set_tyre_width(c, k, 1.2f); }},
        WheelCall{"get_toe", [](CarState* c, int k) { return car_get_wheel_toe(c, k, &g_out); }},
        WheelCall{"set_toe", [](CarState* c, int k) { return car_set_wheel_toe(c, k, 0.01f); }},
        WheelCall{"set_travel", [](CarState* c, int k) { return car_set_max_travel(c, k, 0.3f); }},
        WheelCall{"set_brake", [](CarState* c, int k) { return car_set_wheel_brake(c, k, 0.9f); }},
        WheelCall{"set_spring",
                  [](CarState* c, int k) { return car_set_spring_strength(c, k, 0.5f); }},
        WheelCall{"set_bump", [](CarState* c, int k) { return car_set_bump_damping(c, k, 0.5f); }},
        WheelCall{"set_rebound",
                  [](CarState* c, int k) { return car_set_rebound_damping(c, k, 0.5f); }},
        WheelCall{"set_pressure",
                  [](CarState* c, int k) { return car_set_tyre_pressure(c, k, 12.0f); }}),
    case_name);

// Every setter with a value that is not a number, or outside what it accepts.
struct BadValue {
  const char* name;
  // The wheel and the bad value are fixed inside each call, and the wheel is a valid one, so only
  // the value can cause the refusal.
  bool (*call)(CarState* car);
};
void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class BadValues : public ::testing::TestWithParam<BadValue> {};

TEST_P(BadValues, ChangeNothing) {
  CarState c = sample_car();
  const CarState before = c;
  EXPECT_FALSE(GetParam().call(&c));
  EXPECT_TRUE(same(c, before));
}

// Radius 0 is refused, while the tiny positive radius in SetupLimits is raised to the lower limit.
// Toe may be negative, so its case uses minus infinity to test the check for finite values.
INSTANTIATE_TEST_SUITE_P(
    Setters, BadValues,
    ::testing::Values(
        BadValue{"offset_nan", [](CarState* c) { return car_set_wheel_offset(c, 0, kNaN); }},
        BadValue{"radius_zero", [](CarState* c) { return car_set_wheel_radius(c, 0, 0.0f); }},
        BadValue{"radius_inf", [](CarState* c) { return car_set_wheel_radius(c, 0, kInf); }},
        BadValue{"width_negative", [](CarState* c) { return car_set_tyre_width(c, 0, -1.0f); }},
        BadValue{"toe_inf", [](CarState* c) { return car_set_wheel_toe(c, 0, -kInf); }},
        BadValue{"travel_nan", [](CarState* c) { return car_set_max_travel(c, 0, kNaN); }},
        BadValue{"brake_nan", [](CarState* c) { return car_set_wheel_brake(c, 0, kNaN); }},
        BadValue{"spring_inf", [](CarState* c) { return car_set_spring_strength(c, 0, kInf); }},
        BadValue{"bump_nan", [](CarState* c) { return car_set_bump_damping(c, 0, kNaN); }},
        BadValue{"rebound_nan", [](CarState* c) { return car_set_rebound_damping(c, 0, kNaN); }},
        BadValue{"pressure_nan", [](CarState* c) { return car_set_tyre_pressure(c, 0, kNaN); }}),
    case_name);

}  // namespace
