// The repair page: prices in whole tenths, tyres, the limits, the chassis
// loop, and the script's text-only repair purchase.
#include <gtest/gtest.h>

#include "GameStructure/sif.h"
#include "GameStructure/sif_repairs.h"
#include "career/garage.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/garage_pages_fixture.h"
#include "tests/support/fatal.h"

namespace {

// Checks the repair page's prices and their effect on the garage car, mostly by pressing the
// page's own buttons. The tests start with a sum of money, wear the car's parts directly, then
// compare what the page shows, what a press charges and the condition it leaves. The last test
// leaves the car alone: the script purchase reads and writes the shell store's texts.
class SifRepairs : public GaragePagesTest {};

struct AmountCase {
  const char* name;
  float condition, limit, amount;
};
// The gap up to the limit is rounded up to whole tenths: 0.65 to 0.72 is 0.07 and counts as 0.1,
// while 0.5 to 0.72 is 0.22 and counts as 0.3. A gap of one tenth with single-precision error must
// not become two. Limits outside 0 to 1 are held to that range first.
const AmountCase kAmounts[] = {
    {"OneTenthRoundedUp", 0.65f, 0.72f, 0.1f},
    {"ThreeTenths", 0.5f, 0.72f, 0.3f},
    {"ATenthAboveInSingle", 0.62f, 0.62f + 0.1f, 0.1f},
    {"AtTheLimit", 0.8f, 0.8f, 0.0f},
    {"AboveTheLimit", 0.9f, 0.8f, 0.0f},
    {"LimitAboveOne", 0.0f, 7.0f, 1.0f},
    {"NegativeLimit", 0.0f, -1.0f, 0.0f},
};

TEST_F(SifRepairs, AmountsAreWholeTenthsWithinTheLimit) {
  for (const AmountCase& c : kAmounts)
    EXPECT_FLOAT_EQ(sif_repair_amount(c.condition, c.limit), c.amount) << c.name;
  EXPECT_STREQ(sif_condition_text(0.9995f), "99.9%");
  EXPECT_STREQ(sif_condition_text(1.0f), "100.0%");
  EXPECT_EQ(sif_money_from_text("$1,234"), 1234);
  EXPECT_EQ(sif_money_from_text("$12.99"), 12);
  // Too large a sum stops at the largest int instead of wrapping.
  EXPECT_EQ(sif_money_from_text("$99,999,999,999,999"), 2147483647);
}

TEST_F(SifRepairs, TyresAndTheEngineArePaidAndRepairedToTheLimit) {
  start(10000);
  GarageCar& g = car();
  const int fitted = g.wheels[2].compound;
  // Wear is kept for each compound and wheel, so the fitted compound's entry must be worn for the
  // page to show it.
  g.compounds[fitted].condition[2] = 0.5f;
  g.engine_condition = 0.65f;
  g.engine_repair_limit = 0.72f;
  sif_prepare_repairs();
  EXPECT_EQ(shell_text("tuning car", "front left tire cost"), "$100");
  EXPECT_EQ(shell_text("tuning car", "rear left tire cost"), "$140");
  EXPECT_EQ(shell_text("tuning car", "rear left tire performance"), "50.0%");
  EXPECT_EQ(shell_text("tuning car", "engine cost"), "$300");  // a tenth of 3,000
  EXPECT_FALSE(enabled("Repair", "pbReplaceFL"));
  EXPECT_TRUE(enabled("Repair", "pbReplaceRL"));
  press("Repair", "pbReplaceRL");
  EXPECT_FLOAT_EQ(g.compounds[fitted].condition[2], 1.0f);
  press("Repair", "pbRepairEngine");
  // A whole tenth is charged for the 0.07 gap, yet the engine stops at its limit, not at 0.75.
  EXPECT_FLOAT_EQ(g.engine_condition, 0.72f);
  EXPECT_EQ(career.money, 10000 - 140 - 300);
  EXPECT_EQ(shell_text("player data", "money"), "$9,560");
  EXPECT_FALSE(enabled("Repair", "pbRepairEngine"));
  // At the limit nothing more is charged.
  press("Repair", "pbRepairEngine");
  EXPECT_EQ(career.money, 9560);
}

TEST_F(SifRepairs, TheChassisRaisesTheWeakestPartUntilTheMeanReachesTheLimit) {
  start(10000);
  GarageCar& g = car();
  // The mean is (0.5 + 7 * 0.9) / 8 = 0.85, one tenth below the limit. Raising the weakest to 0.9
  // and then all eight to 0.95 brings the mean there.
  const float parts[8] = {0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
  for (int p = 0; p < 8; ++p) g.chassis_condition[p] = parts[p];
  g.chassis_repair_limit = 0.95f;
  press("Repair", "pbRepairChassis");
  EXPECT_EQ(career.money, 10000 - 200);  // a tenth of 2,000
  EXPECT_GE(garage_chassis_condition(g), 0.95f - 1e-5f);
  EXPECT_LT(garage_chassis_condition(g), 0.96f);
  for (float c : g.chassis_condition) EXPECT_NEAR(c, 0.95f, 0.011f);
  // A limit past 1 stops with every part new.
  for (float& c : g.chassis_condition) c = 0.0f;
  g.chassis_repair_limit = 5.0f;
  career.money = 100000;
  press("Repair", "pbRepairChassis");
  for (float c : g.chassis_condition) EXPECT_FLOAT_EQ(c, 1.0f);
}

TEST_F(SifRepairs, TheScriptRepairPaysFromTheMoneyText) {
  start(0);
  sif_prepare_repairs();
  Store* s = shell_store;
  store_push_section(s, "player data");
  store_set_string(s, "money", "$1,000");
  store_pop_section(s);
  store_push_section(s, "tuning car");
  store_set_string(s, "engine cost", "$250");
  store_pop_section(s);
  // The career has no money here, so the $750 left can only come from the text.
  tunecar_purchase_repair("engine", "engine cost");
  EXPECT_EQ(shell_text("player data", "money"), "$750");
  EXPECT_EQ(shell_text("tuning car", "engine cost"), "$0");
  EXPECT_EQ(shell_int("repair", "engine"), 100);
  store_push_section(s, "tuning car");
  // One dollar more than the money left: the purchase is refused and the money text stays.
  store_set_string(s, "engine cost", "$751");
  store_pop_section(s);
  tunecar_purchase_repair("engine", "engine cost");
  EXPECT_EQ(shell_text("player data", "money"), "$750");
}

}  // namespace
