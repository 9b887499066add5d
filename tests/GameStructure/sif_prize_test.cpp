// The prize pages' count-up over the career's held prize: each prize is
// paid once, a prize started over an unpaid one pays that one first, and
// the money shown is the money after each payment.
#include "GameStructure/sif_prize.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStructure/sif.h"
#include "career/prize.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

class SifPrize : public CareerTest {
 protected:
  SifPrize() {
    shell_store = store_create();
    qsshell_set_store(shell_store);
    prize_test_reset();
    career.money = 100;
    career.event_winnings = 0;
    career.season_earnings = 0;
  }
  ~SifPrize() override {
    prize_test_reset();
    qsshell_set_store(nullptr);
    store_free(shell_store);
    shell_store = nullptr;
  }
};

TEST_F(SifPrize, EachPrizeIsPaidOnceAndTheMoneyShownFollowsIt) {
  sif_prize_start(700);
  EXPECT_EQ(prize_pending(), 700);
  EXPECT_EQ(career.money, 100);
  // A second prize started over the unpaid one pays it first.
  sif_prize_start(1250);
  EXPECT_EQ(career.money, 800);
  EXPECT_EQ(shell_text("player data", "money"), "$800");
  EXPECT_EQ(sif_prize_pay_pending(), 1250);
  EXPECT_EQ(sif_prize_pay_pending(), 0);
  EXPECT_EQ(career.money, 2050);
  EXPECT_EQ(career.event_winnings, 1950);
  EXPECT_EQ(career.season_earnings, 1950);
  EXPECT_EQ(shell_text("player data", "money"), "$2,050");
}

TEST_F(SifPrize, AZeroPrizeIsHeldAndPaidLikeAnyOther) {
  sif_prize_start(0);
  EXPECT_TRUE(prize_has_pending());
  sif_show_money(5);
  EXPECT_EQ(sif_prize_pay_pending(), 0);
  EXPECT_FALSE(prize_has_pending());
  EXPECT_EQ(shell_text("player data", "money"), "$100");
}

}  // namespace
