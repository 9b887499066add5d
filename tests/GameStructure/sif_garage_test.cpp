// The yard, purchase and sale commands: buying against the money, the class
// steps of the yard, the sale price and what selling the last car leaves.
#include <gtest/gtest.h>

#include "GameStructure/sif.h"
#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_yard.h"
#include "career/garage.h"
#include "career/shop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "tests/GameStructure/garage_pages_fixture.h"

namespace {

class SifGarage : public GaragePagesTest {
 protected:
  void enter_yard() {
    qsshell_push_page(qsshell_find_page("CarOptionsMenu"));
    press("CarOptionsMenu", "pbYard");
    ASSERT_STREQ(qsshell_current_page_name(), "CarYard");
  }
  // The yard position of the shop entry with skin `skin`.
  int yard_place(const char* skin) {
    for (int e = 0; e < shop_catalogue.count; ++e)
      if (std::string(shop_car_skin(e)) == skin) return sif_yard_find(e);
    return -1;
  }
};

TEST_F(SifGarage, APurchaseIsOfferedUpToExactlyTheMoneyAndPaysForTheCar) {
  start(19999);
  enter_yard();
  sif_set_yard_position(yard_place("b"));  // $20,000
  EXPECT_EQ(sif_prepare_purchase_verify(), 0);
  press("CarYard", "pbBuyCar");
  EXPECT_TRUE(box_up());  // the notice that the car is too dear
  answer_ok();
  EXPECT_EQ(garage_count(), 1);

  career.money = 20000;
  EXPECT_EQ(sif_prepare_purchase_verify(), 1);
  press("CarYard", "pbBuyCar");
  ASSERT_TRUE(box_up());
  answer_ok();
  ASSERT_EQ(garage_count(), 2);
  EXPECT_EQ(career.money, 0);
  EXPECT_STREQ(car().skin, "b");
  EXPECT_EQ(shell_text("player data", "money"), "$0");
  EXPECT_EQ(shell_int("group index", "caryard cars"), yard_place("b"));
  // The money went since the question: nothing is bought.
  sif_purchase_car();
  EXPECT_EQ(garage_count(), 2);
  EXPECT_EQ(career.money, 0);
}

TEST_F(SifGarage, ClassStepsFindTheNearestCarOfAnotherClass) {
  start(0);
  enter_yard();
  // The race shop in catalogue order: stockers a, b, then the late model.
  ASSERT_EQ(sif_current_yard()->size(), 3u);
  sif_set_yard_position(0);
  sif_next_yard_class();
  EXPECT_EQ(sif_yard_position(), 2);
  sif_next_yard_class();
  EXPECT_EQ(sif_yard_position(), 0);
  sif_set_yard_position(1);
  sif_prev_yard_class();
  EXPECT_EQ(sif_yard_position(), 2);
}

TEST_F(SifGarage, SaleValueAndSellingTheLastCar) {
  start(100, {{"cost", "10000"}, {"engine level", "1"}});
  qsshell_push_page(qsshell_find_page("CarOptionsMenu"));
  press("CarOptionsMenu", "pbSellCar");
  ASSERT_STREQ(qsshell_current_page_name(), "SellCar");
  EXPECT_EQ(shell_text("garage car 0", "sale value"), "$3,750");  // 12,500 x 0.3
  press("SellCar", "pbSell");
  ASSERT_TRUE(box_up());
  answer_ok();
  EXPECT_EQ(career.money, 3850);
  EXPECT_EQ(garage_count(), 0);
  EXPECT_STREQ(qsshell_current_page_name(), "CarOptionsMenu");
  EXPECT_FALSE(enabled("CarOptionsMenu", "pbParts"));
  EXPECT_FALSE(enabled("CarOptionsMenu", "pbSellCar"));
  // Without a car the garage's pages give a notice and stay shut.
  press("CarOptionsMenu", "pbParts");
  EXPECT_STREQ(qsshell_current_page_name(), "CarOptionsMenu");
  EXPECT_TRUE(box_up());
}

TEST_F(SifGarage, EarningsSaturateAndPricesAreNeverNegative) {
  start(0);
  career.money = 2147483600;
  sif_earn(1000);
  EXPECT_EQ(career.money, 2147483647);
  EXPECT_EQ(sif_pay(-5), 0);
  EXPECT_EQ(career.money, 2147483647);
  EXPECT_STREQ(sif_format_money(-1234), "-$1,234");
  EXPECT_STREQ(sif_format_money(1234567), "$1,234,567");
}

}  // namespace
