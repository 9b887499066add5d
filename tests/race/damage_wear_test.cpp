// Mechanical damage: impacts on parts, wheels and the engine, retirement,
// the display readers, tyre wear and grip, pressures and conditions.
#include <gtest/gtest.h>

#include <cmath>

#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/damage.h"
#include "race/session_cars.h"
#include "race/wheels.h"
#include "tests/race/race_option.h"
#include "tests/support/case_names.h"

namespace {

// Points in the middle of each section's eighth, at wheel height.
Vector3 section_point(int s) {
  // The factor is a quarter of pi, so the half step lands in mid-section: section 4 is at 202.5
  // degrees, x -1.85 and z -0.77.
  const float a = (float(s) + 0.5f) * 0.785398163f;
  return {2.0f * std::cos(a), 0.2f, 2.0f * std::sin(a)};
}

// Arranges cars on which damage counts: level 2, tolerance 10, car 0 for the player and the others
// for the computer. The resets come first, as they would wipe these values.
class DamageWearTest : public ::testing::Test {
 protected:
  DamageWearTest() {
    car_test_reset();
    car_physics_test_reset();
    damage_test_reset();
    set_race_option(&RaceSettings::car_damage, 2);
    car_player = 0;
    for (CarState& c : cars) {
      // With 10, a part damage of 2.5 is a quarter of what the part can take; the expected values
      // below divide by it.
      c.damage_tolerance = 10.0f;
      c.engine_power = 1.0f;
      c.control_source = kControlComputer;
      c.conditions.engine_condition = c.conditions.gearbox_condition = 1.0;
    }
    cars[0].control_source = kControlPlayer;
  }
  ~DamageWearTest() override {
    damage_test_reset();
    car_test_reset();
    car_physics_test_reset();
  }
  void hit(int car, int section, float strength) {
    // The middle of an eighth lies far from its borders, so rounding cannot move the hit into the
    // next section.
    const Vector3 p = section_point(section);
    EXPECT_EQ(damage_hit(&cars[car], &p, strength), 0);
  }
};

TEST_F(DamageWearTest, ImpactNeedsStrengthAboveThreshold) {
  hit(0, 4, 0.40f);  // x 1.1 = 0.44
  EXPECT_EQ(cars[0].part_damage[4], 0.0f);
  EXPECT_EQ(cars[0].impact_now, 0.0f);
  hit(0, 4, 0.5f);
  // Strength times 1.1, less 0.45, to the power 1.3: 0.5 gives 0.55, then 0.1, then 0.0501. The
  // 0.44 of the first hit stays below 0.45 and does nothing.
  EXPECT_NEAR(cars[0].part_damage[4], std::pow(0.1f, 1.3f), 1e-6f);
  EXPECT_NEAR(cars[0].part_damage[4], 0.0501f, 1e-4f);
  EXPECT_EQ(cars[0].impact_now, cars[0].part_damage[4]);
  // Unlike a dent, part damage does not spread to the neighbouring sections.
  for (int s = 0; s < kCarDamageSections; ++s) {
    if (s != 4) {
      EXPECT_EQ(cars[0].part_damage[s], 0.0f) << s;
    }
  }
}

TEST_F(DamageWearTest, SwitchesAndSourcesThatTakeNoDamage) {
  struct Case {
    const char* what;
    void (*arrange)();
    int car;
  };
  const Case cases[] = {
      {"damage off", [] { damage_set_enabled(0); }, 0},
      {"level 0", [] { set_race_option(&RaceSettings::car_damage, 0); }, 0},
      {"computer damage off", [] { set_race_option(&RaceSettings::ai_damage, 0); }, 1},
      {"network car", [] { cars[2].control_source = kControlNetwork; }, 2},
  };
  for (const Case& c : cases) {
    // Undoes the switch of the case before, which could otherwise be the one that blocks the hit.
    damage_test_reset();
    race_settings_test_reset();
    set_race_option(&RaceSettings::car_damage, 2);
    c.arrange();
    // Far above the threshold and on the nose, so without the switch both the part and the engine
    // would suffer.
    hit(c.car, 1, 3.0f);
    EXPECT_EQ(cars[c.car].part_damage[1], 0.0f) << c.what;
    EXPECT_EQ(cars[c.car].engine_damage, 0.0) << c.what;
  }
  damage_test_reset();
  race_settings_test_reset();
  set_race_option(&RaceSettings::car_damage, 2);
  set_race_option(&RaceSettings::ai_damage_factor, 0.5f);
  // Car 3 belongs to the computer, so the factor halves its damage: 0.0501 becomes 0.025.
  hit(3, 4, 0.5f);
  EXPECT_NEAR(cars[3].part_damage[4], 0.5f * std::pow(0.1f, 1.3f), 1e-6f);
}

TEST_F(DamageWearTest, FrontHitsDamageTheEngineAndCutItsPower) {
  // f / tolerance = 1 / 3 per hit: 0.25 engine damage each.
  const float strength = (std::pow(10.0f / 3.0f, 1.0f / 1.3f) + 0.45f) / 1.1f;
  // The strength is worked back from the damage formula to give a part damage of 10 / 3; the
  // engine takes three quarters of that third.
  hit(0, 1, strength);
  EXPECT_NEAR(cars[0].engine_damage, 0.25, 1e-5);
  // Light engine damage costs no power: at 0.25 it is still 1, at 0.75 it is 0.6 and at 1 it has
  // fallen to 0.2.
  EXPECT_EQ(cars[0].engine_power, 1.0f);
  // Sections 1 and 2 both feed the engine. Using both also keeps each part below its tolerance, so
  // the car is not retired by these three hits.
  hit(0, 2, strength);
  hit(0, 1, strength);
  EXPECT_NEAR(cars[0].engine_damage, 0.75, 1e-5);
  EXPECT_NEAR(cars[0].engine_power, 0.6f, 1e-5f);
  EXPECT_FLOAT_EQ(cars[0].engine_damage_level, float(cars[0].engine_damage));
  EXPECT_NEAR(damage_get_engine_health(&cars[0]), 0.25f, 1e-5f);
  // Would add about 0.69 to the 0.75, but engine damage stops at 1.
  hit(0, 2, 2.0f * strength);
  EXPECT_EQ(cars[0].engine_damage, 1.0);
  EXPECT_NEAR(cars[0].engine_power, 0.2f, 1e-6f);
}

TEST_F(DamageWearTest, CornerHitsBendTheirWheel) {
  struct Case {
    int section, wheel;
    float toe;
  };
  // Sections 1 and 2 are left out, as they feed the engine. Section 7 bends a rear wheel here,
  // although the health reader below pairs it with section 0.
  const Case cases[] = {{0, kWheelFrontRight, 0.35f}, {3, kWheelFrontLeft, 0.35f},
                        {4, kWheelRearLeft, 0.15f},   {5, kWheelRearRight, 0.15f},
                        {6, kWheelRearRight, 0.15f},  {7, kWheelRearRight, 0.15f}};
  for (const Case& c : cases) {
    // Straightens the wheel bent by the case before. It also clears the tolerance and the control
    // source, so both are set again.
    car_test_reset();
    cars[0].damage_tolerance = 10.0f;
    cars[0].control_source = kControlPlayer;
    // The sign of the steering angle decides which way the toe bends: a positive angle gives a
    // negative toe.
    cars[0].wheels[c.wheel].steer_angle = 0.1f;
    hit(0, c.section, 0.5f);
    const float f = cars[0].part_damage[c.section];
    // Both bends grow with part damage over tolerance. Here that is 0.00501, so the offset is
    // -0.0025 and a front toe -0.00175.
    EXPECT_NEAR(cars[0].wheels[c.wheel].lateral_offset, -0.5f * f / 10.0f, 1e-7f) << c.section;
    EXPECT_NEAR(cars[0].wheels[c.wheel].toe, -c.toe * f / 10.0f, 1e-7f) << c.section;
    for (int w = 0; w < kCarWheels; ++w) {
      if (w != c.wheel) {
        EXPECT_EQ(cars[0].wheels[w].toe, 0.0f) << c.section << " wheel " << w;
      }
    }
  }
  // Steering the other way bends the toe the other way; the offset stops at -0.5.
  cars[0].wheels[kWheelFrontRight].steer_angle = -0.1f;
  // Part damage comes to about 54, which is 5.4 times the tolerance; the offset would be -2.7
  // without its stop.
  hit(0, 0, 20.0f);
  EXPECT_GT(cars[0].wheels[kWheelFrontRight].toe, 0.0f);
  EXPECT_EQ(cars[0].wheels[kWheelFrontRight].lateral_offset, -0.5f);
}

TEST_F(DamageWearTest, PartBeyondToleranceRetiresTheCar) {
  // 9.0 gives a part damage of about 18.5, well over the tolerance of 10, in a single hit.
  hit(0, 5, 9.0f);
  hit(1, 5, 9.0f);
  for (int car : {0, 1}) {
    ASSERT_GT(cars[car].part_damage[5], 10.0f);
    EXPECT_EQ(cars[car].retired, 1);
  }
  // Retirement replaces the control source, and the new value still tells the player's car from
  // the others.
  EXPECT_EQ(cars[0].control_source, kControlPlayerRetired);
  EXPECT_EQ(cars[1].control_source, kControlOtherRetired);
  // A car whose tolerance is 0 does not divide by it.
  cars[4].damage_tolerance = 0.0f;
  // Section 0 because it bends a wheel, which is where the tolerance is a divisor. The damage of
  // 0.57 is above a tolerance of 0, so the car retires.
  hit(4, 0, 1.0f);
  EXPECT_EQ(cars[4].retired, 1);
  EXPECT_TRUE(std::isfinite(cars[4].wheels[kWheelFrontRight].toe));
}

struct HealthCase {
  const char* name;
  float worst;
  float health;
};
void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.name; }
class DamageHealthTest : public ::testing::TestWithParam<HealthCase> {};

TEST_P(DamageHealthTest, CornerHealthFromItsWorseSection) {
  const HealthCase& c = GetParam();
  // The two sections read for each corner; the worse of them decides.
  constexpr int kSections[kCarWheels][2] = {{0, 7}, {1, 2}, {3, 4}, {5, 6}};
  for (int corner = 0; corner < kCarWheels; ++corner) {
    CarState car{};
    car.damage_tolerance = 8.0f;
    car.part_damage[kSections[corner][1]] = c.worst;
    // The other section gets a quarter, so reading the wrong one shows: with 4 of 8 the health is
    // 0.5, while the lesser section would give 0.875 and the average 0.69.
    car.part_damage[kSections[corner][0]] = c.worst / 4.0f;
    EXPECT_FLOAT_EQ(damage_get_wheel_health(&car, corner), c.health) << "corner " << corner;
    for (int other = 0; other < kCarWheels; ++other) {
      if (other != corner) {
        EXPECT_EQ(damage_get_wheel_health(&car, other), 1.0f);
      }
    }
  }
  CarState car{};
  // Corners run from 0 to 3; beyond them the health is 0, not the 1 of an undamaged corner.
  EXPECT_EQ(damage_get_wheel_health(&car, 4), 0.0f);
}

// Health is 1 less damage over the tolerance of 8. For 8.5 that would be -0.06, so the last case
// shows that it is held at 0.
INSTANTIATE_TEST_SUITE_P(Corners, DamageHealthTest,
                         ::testing::Values(HealthCase{"none", 0.0f, 1.0f},
                                           HealthCase{"half", 4.0f, 0.5f},
                                           HealthCase{"at_tolerance", 8.0f, 0.0f},
                                           HealthCase{"beyond", 8.5f, 0.0f}),
                         case_name);

struct PressureCase {
  const char* name;
  float pressure;
  float grip;
};
void PrintTo(const PressureCase& c, std::ostream* os) { *os << c.name; }
class DamagePressureTest : public ::testing::TestWithParam<PressureCase> {};

TEST_P(DamagePressureTest, GripByPressure) {
  EXPECT_FLOAT_EQ(damage_pressure_grip(GetParam().pressure), GetParam().grip);
}

// Grip is 1 up to 4 and 0.9 from 20 on, with a straight line between: 12 is halfway, which gives
// 0.95.
INSTANTIATE_TEST_SUITE_P(Psi, DamagePressureTest,
                         ::testing::Values(PressureCase{"psi2", 2.0f, 1.0f},
                                           PressureCase{"psi4", 4.0f, 1.0f},
                                           PressureCase{"psi12", 12.0f, 0.95f},
                                           PressureCase{"psi20", 20.0f, 0.9f},
                                           PressureCase{"psi25", 25.0f, 0.9f}),
                         case_name);

TEST(DamagePressure, FitBestWherePressureMatchesWetness) {
  // Dry roads suit a pressure of 4 and wet ones 20. A match gives 1.005 and the opposite 0.995, so
  // a pressure changes the fit by one part in a hundred at most in these cases.
  EXPECT_FLOAT_EQ(damage_pressure_fit(0.0f, 4.0f), 1.005f);
  EXPECT_FLOAT_EQ(damage_pressure_fit(1.0f, 20.0f), 1.005f);
  EXPECT_FLOAT_EQ(damage_pressure_fit(1.0f, 4.0f), 0.995f);
  // Pressures above 20 count as 20.
  EXPECT_FLOAT_EQ(damage_pressure_fit(0.5f, 30.0f), damage_pressure_fit(0.5f, 20.0f));
}

// The step's tyre wear of car 0 over `steps` steps at `slip`.
void wear_steps(int steps, float slip) {
  // car_tyre_wear takes no car; it works on the current one, so the index and the pointer must
  // both name car 0.
  car_current_index = 0;
  car_current = &cars[0];
  for (int i = 0; i < steps; ++i) {
    for (CarWheel& w : cars[0].wheels) w.slip_speed = slip;
    car_tyre_wear();
  }
}

TEST_F(DamageWearTest, TyresWearOverLapsAndLoseGrip) {
  // Adds the damage functions to the hooks in place, so the wear step can reach the grip and
  // condition code.
  CarPhysicsNeighbours hooks = car_physics_neighbours();
  damage_fill_car_physics(&hooks);
  car_set_physics_neighbours(&hooks);
  set_race_option(&RaceSettings::tyre_wear, 1);
  race_length_factor = 1.0f;
  for (CarWheel& w : cars[0].wheels) {
    w.wear_min = 2000;
    w.wear_max = 4800;
    w.min_grip = 0.85f;
    w.tyre_grip_scale = 1.0f;
    w.tyre_grip = 1.0f;
    w.tyre_condition = 1.0;
  }
  // A "lap" of 570 steps sliding at 180: front tyres wear 1.2 a step, rears 0.525.
  constexpr int kLap = 570;
  float last_life = 1.0f;
  float last_grip = 1.0f;
  // Front tyres gain 684 a lap: past 2000 in the third lap, where grip starts to fall, and at 4800
  // in the eighth. The rears gain 299 and end at 3591.
  for (int lap = 0; lap < 12; ++lap) {
    wear_steps(kLap, 180.0f);
    const CarWheel& front = cars[0].wheels[0];
    const float life = damage_get_tyre_life(&cars[0], 0);
    // Not strictly less, because life and grip stand still once the tyre has reached its upper
    // limit, and grip also before the lower one.
    EXPECT_LE(life, last_life) << "lap " << lap;
    EXPECT_GE(life, 0.0f);
    EXPECT_LE(front.wear_grip, last_grip) << "lap " << lap;
    // The value the step stores and the one worked out on request have to agree.
    EXPECT_EQ(front.wear_grip, damage_get_tyre_grip_factor(&cars[0], 0));
    last_life = life;
    last_grip = front.wear_grip;
  }
  // Worn out: the front tyres at the limit, grip at the worn value; the
  // rears (a slower wear) between.
  EXPECT_EQ(cars[0].wheels[0].wear, 4800.0);
  EXPECT_EQ(damage_get_tyre_life(&cars[0], 0), 0.0f);
  EXPECT_FLOAT_EQ(cars[0].wheels[0].wear_grip, 0.85f);
  // Wear of 3591 is 57 percent of the way from 2000 to 4800, so grip is about 0.915.
  const float rear = damage_get_tyre_grip_factor(&cars[0], 2);
  EXPECT_GT(rear, 0.85f);
  EXPECT_LT(rear, 1.0f);
  // What the session end stores as the new condition, and the wear a
  // stored condition stands for.
  const double raw = damage_tyre_life_raw(&cars[0], 2);
  // A round trip: 3591 of 4800 leaves a life of 0.252, and a stored condition of 0.252 turns back
  // into 3591.
  cars[0].wheels[2].tyre_condition = raw;
  EXPECT_NEAR(damage_wear_from_tyre_condition(&cars[0], 2), cars[0].wheels[2].wear, 1e-6);
}

TEST_F(DamageWearTest, GripFactorBetweenWearLimits) {
  CarWheel& w = cars[0].wheels[1];
  w.wear_min = 1000;
  w.wear_max = 3000;
  w.min_grip = 0.8f;
  w.tyre_grip_scale = 1.0f;
  race_length_factor = 2.0f;  // limits 2000 .. 6000
  w.wear = 1999.0;
  EXPECT_EQ(damage_get_tyre_grip_factor(&cars[0], 1), 1.0f);
  // Halfway from 2000 to 6000, so half of the loss of 0.2 applies.
  w.wear = 4000.0;
  EXPECT_FLOAT_EQ(damage_get_tyre_grip_factor(&cars[0], 1), 0.9f);
  w.wear = 7000.0;
  EXPECT_FLOAT_EQ(damage_get_tyre_grip_factor(&cars[0], 1), 0.8f);
  // The worn grip is taken relative to the tyre's own scale: 0.8 over 0.8 is 1, so this tyre loses
  // nothing even when worn out.
  w.tyre_grip_scale = 0.8f;
  EXPECT_FLOAT_EQ(damage_get_tyre_grip_factor(&cars[0], 1), 1.0f);
  EXPECT_NEAR(damage_get_tyre_life(&cars[0], 1), 0.0f, 0.0f);
  w.wear = 3000.0;
  // Life runs from 0 to the upper limit, not from wear_min: 3000 of 6000 is one half.
  EXPECT_FLOAT_EQ(damage_get_tyre_life(&cars[0], 1), 0.5f);
  EXPECT_EQ(damage_get_tyre_grip_factor(&cars[0], 9), 1.0f);
}

TEST_F(DamageWearTest, TyreWithoutWearLimitNeverDividesByZero) {
  CarWheel& w = cars[0].wheels[3];
  // Leaves no range between the limits and an upper limit of 0, so both life and grip would divide
  // by 0. The grip scale of 0 below is a third such divisor.
  w.wear_min = w.wear_max = 0;
  w.min_grip = 0.85f;
  w.tyre_grip_scale = 0.0f;
  w.wear = 0.0;
  // With a limit of 0, an unused tyre counts as new, and one with some wear counts as worn out.
  EXPECT_EQ(damage_get_tyre_life(&cars[0], 3), 1.0f);
  EXPECT_EQ(damage_tyre_life_raw(&cars[0], 3), 1.0);
  w.wear = 5.0;
  EXPECT_EQ(damage_get_tyre_life(&cars[0], 3), 0.0f);
  EXPECT_EQ(damage_tyre_life_raw(&cars[0], 3), 0.0);
  EXPECT_FLOAT_EQ(damage_get_tyre_grip_factor(&cars[0], 3), 0.85f);
  // The limit is wear_max times this factor, so it is 0 again although wear_max is 100.
  race_length_factor = 0.0f;
  w.wear_max = 100;
  EXPECT_TRUE(std::isfinite(damage_get_tyre_life(&cars[0], 3)));
}

TEST_F(DamageWearTest, ConditionsOverAScriptedCrash) {
  CarState& c = cars[0];
  // Set-up from a used car: engine 0.9, gearbox 0.8, one worn part.
  c.conditions.engine_condition = 0.9;
  c.conditions.gearbox_condition = 0.8;
  // The fixture sets just the engine and gearbox conditions. A part condition of 1 means
  // undamaged, while 0 would start the part at its full tolerance.
  for (double& p : c.conditions.part_conditions) p = 1.0;
  c.conditions.part_conditions[6] = 0.75;
  // The apply calls turn a condition into damage: 1 - 0.9 for the engine, 1 - 0.8 for the gearbox,
  // and (1 - 0.75) times the tolerance of 10 for part 6.
  damage_apply_engine_condition(&c);
  damage_apply_gearbox_condition(&c);
  damage_apply_part_conditions(&c);
  EXPECT_NEAR(c.engine_damage, 0.1, 1e-12);
  EXPECT_FLOAT_EQ(c.engine_damage_level, 0.1f);
  EXPECT_NEAR(c.gearbox_wear, 0.2, 1e-12);
  EXPECT_FLOAT_EQ(c.part_damage[6], 2.5f);
  EXPECT_FLOAT_EQ(damage_get_gearbox_condition(&c), 0.8f);

  // The crash: the nose into a wall, then the rear, then a spin into the side.
  hit(0, 1, 2.0f);
  hit(0, 5, 1.5f);
  hit(0, 6, 1.0f);
  c.gearbox_wear += 0.05;  // the car step's wear over the race
  const double engine = c.engine_damage;
  EXPECT_GT(engine, 0.1);
  // The worst part is section 6 with 2.5 from before and 0.57 from its hit, far from 10, so the
  // car is still in the race.
  EXPECT_EQ(c.retired, 0);

  // The store calls are the way back from damage to conditions, and they overwrite the values the
  // set-up read.
  damage_store_engine_condition(&c);
  damage_store_gearbox_condition(&c);
  damage_store_part_conditions(&c);
  EXPECT_NEAR(c.conditions.engine_condition, 1.0 - engine, 1e-12);
  EXPECT_NEAR(c.conditions.gearbox_condition, 0.75, 1e-12);
  for (int s = 0; s < kCarDamageSections; ++s)
    EXPECT_NEAR(c.conditions.part_conditions[s], 1.0 - c.part_damage[s] / 10.0, 1e-6) << s;
  EXPECT_LT(c.conditions.part_conditions[1], 1.0);
  // Lower than the 0.75 it came with: old and new damage add up to about 3.07, which leaves 0.69.
  EXPECT_LT(c.conditions.part_conditions[6], 0.75);

  // The next session's set-up gets the same damage back.
  CarState next{};
  // Must equal the first car's tolerance, because a stored part condition is a share of it and not
  // an amount.
  next.damage_tolerance = 10.0f;
  next.conditions = c.conditions;
  damage_apply_engine_condition(&next);
  damage_apply_gearbox_condition(&next);
  damage_apply_part_conditions(&next);
  EXPECT_NEAR(next.engine_damage, c.engine_damage, 1e-12);
  EXPECT_NEAR(next.gearbox_wear, c.gearbox_wear, 1e-12);
  for (int s = 0; s < kCarDamageSections; ++s)
    EXPECT_NEAR(next.part_damage[s], c.part_damage[s], 1e-5f) << s;

  // Beyond everything the stored conditions stay at 0.
  c.engine_damage = 1.5;
  // Gives 1 - 2 = -1 without the lower stop; the engine and the part, at three times its
  // tolerance, go below 0 in the same way.
  c.gearbox_wear = 2.0;
  c.part_damage[0] = 30.0f;
  damage_store_engine_condition(&c);
  damage_store_gearbox_condition(&c);
  damage_store_part_conditions(&c);
  EXPECT_EQ(c.conditions.engine_condition, 0.0);
  EXPECT_EQ(c.conditions.gearbox_condition, 0.0);
  EXPECT_EQ(c.conditions.part_conditions[0], 0.0);
}

TEST_F(DamageWearTest, SessionAndNetworkCalls) {
  EXPECT_EQ(damage_get_flag(), 0);
  EXPECT_EQ(damage_get_node(), nullptr);
  DamageNode node{0};
  damage_node_flag_on(&node);
  EXPECT_EQ(node.flag, 1);
  damage_node_flag_off(&node);
  EXPECT_EQ(node.flag, 0);
  // A null node is accepted and nothing happens.
  damage_node_flag_on(nullptr);
  damage_set_session_kind(3);
  EXPECT_EQ(damage_engine_wear_enabled(), 1);
  damage_set_engine_wear_enabled(0);
  EXPECT_EQ(damage_engine_wear_enabled(), 0);
  CarPhysicsNeighbours hooks{};
  damage_fill_car_physics(&hooks);
  // The hook reads the same switch that was just turned off.
  EXPECT_EQ(hooks.engine_wear_enabled(), 0);
  SessionCarNeighbours session{};
  damage_fill_session_cars(&session);
  // The condition of 0.25 means three quarters of the limit of 1000 are used, so the wear is 750.
  cars[5].wheels[1].wear_max = 1000;
  cars[5].wheels[1].tyre_condition = 0.25;
  race_length_factor = 1.0f;
  EXPECT_DOUBLE_EQ(session.wear_from_tyre_condition(5, 1), 750.0);
  // A car index of 16 is answered with 0 instead of being looked up.
  EXPECT_EQ(session.wear_from_tyre_condition(16, 1), 0.0);
}

}  // namespace
