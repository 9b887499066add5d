// The garage: cars built from shop cars with their values limited, adding
// and removing, resets, the set-up memory and the repair check.
#include "career/garage.h"

#include <cmath>
#include <limits>

#include "career/shop.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

// Tests that build cars from shop cars with values partly out of range and check what the garage
// makes of them. standard() sets up one model, one skin and five shop cars, and has to run before
// garage_add_car, which takes the number of a shop car. The garage is reached through free
// functions and holds the cars itself. Adding a car also makes it the current one, which is how
// most tests get at it, and they then write straight into its fields to set up a reset, a restore
// or a repair check.
class Garage : public CareerTest {
 protected:
  // Car "stock" (Pro Stock): "a\0" a factory car, "a\1" a rear right
  // offset of 12, out-of-range toe, travel and pressures, "a\2" compounds
  // 0 and 3, "a\3" only compound 4, "a\4" no compound.
  void standard() {
    add_shop_model("stock", "Pro Stock", "Stocker",
                   "max travel fl = 2.0\r\nmax travel rr = 0.1\r\n");
    add_skin_for("a", "stock", "A");
    add_shop_car("a", 0, "rqm");
    add_shop_car("a", 1, "rqm",
                 {{"rear right offset", "12.0"},
                  {"front left toe", "11.0"},
                  {"tire pressures", "{20.0,0.5,0.5,9.0}"}});
    add_shop_car("a", 2, "rqm", {{"compound available", "{1,0,0,1,0}"}});
    add_shop_car("a", 3, "rqm", {{"compound available", "{0,0,0,0,1}"}});
    add_shop_car("a", 4, "rqm", {{"compound available", "{0,0,0,0,0}"}});
    build();
  }
};

TEST_F(Garage, NewCarTakesTheShopValuesWithinTheirRanges) {
  standard();
  ASSERT_EQ(garage_add_car(1), 1);
  const GarageCar& g = *garage_current_car();
  EXPECT_STREQ(g.car, "stock");
  EXPECT_STREQ(g.skin, "a");
  EXPECT_EQ(g.shop_entry, 1);
  EXPECT_EQ(g.cost, 12000);
  // The out-of-range offset takes the new car's value for that wheel.
  EXPECT_FLOAT_EQ(g.wheels[3].offset, 2.0f);
  EXPECT_FLOAT_EQ(g.wheels[0].toe, 10.0f);
  // The shop car asks for pressures of 20, 0.5 and 0.5 on the first three wheels. They end at 16,
  // 7 and 1, because the two front wheels have a higher lower limit than the rear ones.
  EXPECT_FLOAT_EQ(g.wheels[0].pressure, 16.0f);
  EXPECT_FLOAT_EQ(g.wheels[1].pressure, 7.0f);
  EXPECT_FLOAT_EQ(g.wheels[2].pressure, 1.0f);
  // Travel: the parameters' maximum travel in set-up units, within 5..12.
  EXPECT_FLOAT_EQ(g.wheels[0].travel, 12.0f);
  EXPECT_FLOAT_EQ(g.wheels[1].travel, 8.558713f);
  EXPECT_FLOAT_EQ(g.wheels[3].travel, 5.0f);
  EXPECT_FLOAT_EQ(g.steering_lock, 28.647888f);
  EXPECT_FLOAT_EQ(g.wheels[0].tire_size, 84.0f);
  EXPECT_FLOAT_EQ(g.wheels[3].tire_size, 105.0f);
  EXPECT_FLOAT_EQ(g.wheels[1].brake_share, 0.0f);
  EXPECT_FLOAT_EQ(g.wheels[2].weight_share, 0.25f);
  EXPECT_EQ(g.wheels[0].compound, 2);
  EXPECT_FLOAT_EQ(g.gear_ratio[0], 3.0f);
  EXPECT_FLOAT_EQ(g.final_drive, 5.0f);
  EXPECT_FLOAT_EQ(g.race_wear_condition, 1.0f);
  EXPECT_EQ(g.suspension_level, 2);
  EXPECT_EQ(g.engine_capacity, 358);

  // A reset limits the offset to the range instead.
  garage_reset_wheels();
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[3].offset, 11.0f);
}

TEST_F(Garage, DefaultCompoundIsTheFirstAvailableOfTwoOneThreeZeroFour) {
  standard();
  garage_add_car(2);
  // Only 0 and 3 are available here, so the search passes over 2 and 1 and stops at 3 before it
  // comes to 0.
  for (const WheelSetup& w : garage_current_car()->wheels) EXPECT_EQ(w.compound, 3);
  garage_add_car(3);
  EXPECT_EQ(garage_current_car()->wheels[2].compound, 4);
  EXPECT_FATAL(garage_add_car(4), "skin a shop car 4 has no available compounds?");
}

TEST_F(Garage, AddRemoveAndTheCurrentIndex) {
  standard();
  garage_add_car(0);
  garage_remove_car(0);
  EXPECT_EQ(garage_count(), 0);
  EXPECT_EQ(garage_current_index(), -1);
  EXPECT_EQ(garage_current_car(), nullptr);

  for (int e : {0, 1, 2}) garage_add_car(e);
  EXPECT_EQ(garage_current_index(), 2);
  // The current car was the last of three. Removing one before it moves its index from 2 to 1, so
  // the same car, from shop entry 2, stays current.
  garage_remove_car(0);
  EXPECT_EQ(garage_current_index(), 1);
  EXPECT_EQ(garage_current_car()->shop_entry, 2);
  garage_set_current(0);
  // Removing a car behind the current one leaves the index alone.
  garage_remove_car(1);
  EXPECT_EQ(garage_current_index(), 0);

  // Unlike garage_add_car, this leaves the current index where it was.
  GarageCar& blank = garage_append_blank_car();
  EXPECT_EQ(garage_count(), 2);
  EXPECT_EQ(garage_current_index(), 0);
  EXPECT_EQ(blank.car, nullptr);
  EXPECT_EQ(blank.final_drive, 0.0f);
  garage_clear();
  EXPECT_EQ(garage_count(), 0);
  EXPECT_EQ(garage_current_index(), -1);
}

TEST_F(Garage, SetUpMemoryGoesBackOnlyToTheSameShopCar) {
  standard();
  garage_add_car(0);
  GarageCar& g = *garage_current_car();
  g.wheels[1].toe = 3.5f;
  g.final_drive = 5.5f;
  garage_remember_setup(0);
  // The fields are changed after the set-up is remembered, so that only a real restore can bring
  // 3.5 and 5.5 back.
  g.wheels[1].toe = 0.0f;
  g.final_drive = 4.8f;
  garage_restore_setup(0);
  EXPECT_FLOAT_EQ(g.wheels[1].toe, 3.5f);
  EXPECT_FLOAT_EQ(g.final_drive, 5.5f);

  // The memory was taken from shop car 0 and this car comes from shop car 1, so the restore has to
  // leave its toe as it is.
  garage_add_car(1);
  const float toe = garage_current_car()->wheels[1].toe;
  garage_restore_setup(1);
  EXPECT_FLOAT_EQ(garage_current_car()->wheels[1].toe, toe);
}

TEST_F(Garage, ResetsPutTheShopValuesBack) {
  standard();
  garage_add_car(0);
  GarageCar& g = *garage_current_car();
  for (WheelSetup& w : g.wheels) {
    w.weight_share = 0.1f;
    w.torsion = 1.5f;
  }
  g.gear_ratio[0] = 0.5f;
  g.final_drive = 6.0f;
  garage_reset_weights();
  garage_reset_suspension();
  // One call puts back both the gear ratios and the final drive.
  garage_reset_gears();
  EXPECT_FLOAT_EQ(g.wheels[0].weight_share, 0.25f);
  EXPECT_FLOAT_EQ(g.wheels[0].torsion, 1.2f);
  EXPECT_FLOAT_EQ(g.gear_ratio[0], 3.0f);
  EXPECT_FLOAT_EQ(g.final_drive, 5.0f);
}

TEST_F(Garage, NeedsRepairLooksAtTheFittedTyreOnly) {
  standard();
  garage_add_car(0);
  GarageCar& g = *garage_current_car();
  EXPECT_EQ(garage_car_needs_repair(0), 0);
  g.compounds[1].condition[2] = 0.0f;  // not fitted
  EXPECT_EQ(garage_car_needs_repair(0), 0);
  // The car has compound 2 fitted, so one low value on that tyre is enough, while a zero on
  // compound 1 was not.
  g.compounds[2].condition[2] = 0.05f;
  EXPECT_EQ(garage_car_needs_repair(0), 1);
  // The tyre is made whole again so that the chassis alone decides the next check.
  g.compounds[2].condition[2] = 1.0f;
  g.chassis_condition[5] = 0.09f;
  EXPECT_EQ(garage_car_needs_repair(0), 1);
  // The chassis condition is the mean of eight parts, here about 0.886. The repair check still
  // asks for a repair, so it looks at the single parts and not at this mean.
  EXPECT_NEAR(garage_chassis_condition(g), (7 + 0.09) / 8, 1e-6);
}

TEST_F(Garage, LimitSendsNotANumberToTheBottom) {
  // Comparisons with a NaN are false, so a limit made of plain comparisons could let it through.
  // The lower bound is expected instead.
  EXPECT_FLOAT_EQ(garage_limit(std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(garage_limit(3.0f, 1.0f, 2.0f), 2.0f);
  EXPECT_FLOAT_EQ(garage_limit(-3.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(garage_limit(1.5f, 1.0f, 2.0f), 1.5f);
}

}  // namespace
