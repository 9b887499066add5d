// The parts page: its rows' selections stay within their lists, a purchase
// pays against the money and the bought part becomes the installed entry,
// and the gearbox row works on its own buttons.
#include <gtest/gtest.h>

#include "GameStructure/sif.h"
#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_parts.h"
#include "career/garage.h"
#include "career/garage_parts.h"
#include "shell/shell.h"
#include "tests/GameStructure/garage_pages_fixture.h"

namespace {

class SifParts : public GaragePagesTest {
 protected:
  void open_parts() {
    qsshell_push_page(qsshell_find_page("CarOptionsMenu"));
    press("CarOptionsMenu", "pbParts");
    ASSERT_STREQ(qsshell_current_page_name(), "Parts");
  }
};

TEST_F(SifParts, StepsStopAtTheEndsOfTheList) {
  start(0);
  open_parts();
  EXPECT_EQ(shell_text("parts info", "engine message"), "E0");
  EXPECT_FALSE(enabled("Parts", "pbPurchaseEngine"));
  press("Parts", "pbEngineDown");
  EXPECT_EQ(sif_parts_selection(kUpgradeEngine), 0);
  press("Parts", "pbEngineUp");
  press("Parts", "pbEngineUp");
  press("Parts", "pbEngineUp");
  EXPECT_EQ(sif_parts_selection(kUpgradeEngine), 2);
  EXPECT_EQ(shell_text("parts info", "engine message"), "E2");
  EXPECT_EQ(shell_text("parts info", "engine cost"), "$5,000");
  EXPECT_TRUE(enabled("Parts", "pbPurchaseEngine"));
  // A row of one entry has no steps.
  EXPECT_FALSE(enabled("Parts", "pbFuelInjectorsUp"));
}

TEST_F(SifParts, APriceEqualToTheMoneyBuysAndLeavesNothing) {
  start(2500);
  open_parts();
  press("Parts", "pbEngineUp");
  press("Parts", "pbPurchaseEngine");
  ASSERT_TRUE(box_up());
  answer_ok();
  EXPECT_EQ(career.money, 0);
  EXPECT_EQ(shell_text("player data", "money"), "$0");
  EXPECT_EQ(car().engine_level, 1);
  EXPECT_EQ(car().upgraded, 1);
  // The page again: the new engine installed, its row back at the start.
  EXPECT_EQ(sif_parts_selection(kUpgradeEngine), 0);
  EXPECT_EQ(shell_text("parts info", "engine message"), "E1");
  EXPECT_FALSE(enabled("Parts", "pbPurchaseEngine"));
  EXPECT_EQ(shell_int("garage car 0", "capacity"), 372);
  // The next level is too dear: the notice, nothing bought.
  press("Parts", "pbEngineUp");
  press("Parts", "pbPurchaseEngine");
  ASSERT_TRUE(box_up());
  answer_ok();
  EXPECT_EQ(car().engine_level, 1);
}

TEST_F(SifParts, TheGearboxRowHasItsOwnButtonsAndIsResetAfterAPurchase) {
  start(10000);
  open_parts();
  press("Parts", "pbGearboxUp");
  press("Parts", "pbGearboxUp");
  EXPECT_EQ(shell_text("parts info", "gearbox message"), "G2");
  EXPECT_TRUE(enabled("Parts", "pbPurchaseGearbox"));
  EXPECT_FALSE(enabled("Parts", "pbPurchaseWeightReduction"));  // no weight reductions
  press("Parts", "pbPurchaseGearbox");
  answer_ok();
  EXPECT_EQ(car().gearbox_level, 2);
  EXPECT_EQ(career.money, 7000);
  // One entry left: the selection is back within the list.
  EXPECT_EQ(sif_parts_selection(kUpgradeGearbox), 0);
  EXPECT_EQ(shell_text("parts info", "gearbox message"), "G2");
  EXPECT_FALSE(enabled("Parts", "pbGearboxUp"));
}

TEST_F(SifParts, EveryCompoundMeansAnEmptyTyreRow) {
  start(0, {{"compound available", "{1,1,1,1,1}"}});
  open_parts();
  EXPECT_EQ(garage_part_lists[kUpgradeCompound].count, 0);
  EXPECT_EQ(shell_text("parts info", "tire cost"), "");
  EXPECT_FALSE(enabled("Parts", "pbPurchaseTire"));
  EXPECT_FALSE(enabled("Parts", "pbTireUp"));
}

}  // namespace
