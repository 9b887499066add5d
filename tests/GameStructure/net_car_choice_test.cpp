// The car page's local network car steps: they walk every shop car in shop
// order, whatever the shop's availability letters, going on at the far end.
#include "GameStructure/net_car_choice.h"

#include <string>

#include "career/garage.h"
#include "career/shop.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"

namespace {

class NetCarChoice : public CareerTest {
 protected:
  // Shop order: 0 "a_stock\0" (race shop only), 1 "b_stock\0", 2
  // "b_stock\1" (network only), 3 "d_stock\0" (another Pro Stock car), 4
  // "c_late\0" (Late Model), 5 "0_mod\0" (Concept Modified, race shop only).
  void SetUp() override {
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_shop_model("stock2", "Pro Stock", "Tstocker");
    add_shop_model("late", "Late Model", "Late");
    add_shop_model("mod", "Concept Modified", "Modified");
    add_skin_for("0_mod", "mod", "Zero Mod");
    add_skin_for("a_stock", "stock", "Alpha Stock");
    add_skin_for("b_stock", "stock", "Beta Stock");
    add_skin_for("c_late", "late", "Charlie Late");
    add_skin_for("d_stock", "stock2", "Delta Stock");
    add_shop_car("0_mod", 0, "r");
    add_shop_car("a_stock", 0, "r");
    add_shop_car("b_stock", 0, "rqm");
    add_shop_car("b_stock", 1, "m");
    add_shop_car("c_late", 0, "qm");
    add_shop_car("d_stock", 0, "qm");
    build();
  }
  void TearDown() override { garage_clear(); }
  static std::string name(int entry) {
    return std::string(shop_car_skin(entry)) + "\\" +
           std::to_string(shop_catalogue.car_number[size_t(entry)]);
  }
  static std::string stored_choice() {
    store_push_section(main_store, "");
    const std::string s = store_get_string(main_store, "quick race shop car", "");
    store_pop_section(main_store);
    return s;
  }
};

TEST_F(NetCarChoice, StepsReachEveryShopCarInShopOrder) {
  ASSERT_EQ(shop_catalogue.count, 6);
  ASSERT_EQ(name(0), "a_stock\\0");
  ASSERT_EQ(name(3), "d_stock\\0");
  ASSERT_EQ(name(5), "0_mod\\0");
  struct Case {
    const char* what;
    NetCarStep kind;
    int direction;
    const char* from;
    const char* to;
  };
  const Case kCases[] = {
      // The next skin of the same car lies past the end: a car sold in the
      // race shop only is taken.
      {"skin on past the end", kNetStepSkin, 1, "b_stock\\1", "a_stock\\0"},
      {"skin back past the start", kNetStepSkin, -1, "a_stock\\0", "b_stock\\1"},
      {"model of the same class", kNetStepModel, 1, "b_stock\\1", "d_stock\\0"},
      {"model back to the other car", kNetStepModel, -1, "d_stock\\0", "b_stock\\1"},
      {"class on", kNetStepClass, 1, "d_stock\\0", "c_late\\0"},
      {"class on to a race shop car", kNetStepClass, 1, "c_late\\0", "0_mod\\0"},
      {"class back over the start", kNetStepClass, -1, "a_stock\\0", "0_mod\\0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    garage_clear();
    garage_add_car(shop_get_car(c.from));
    net_car_choice_step(c.kind, c.direction);
    const GarageCar* g = garage_current_car();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(name(g->shop_entry), c.to);
    EXPECT_EQ(stored_choice(), c.to);
  }
}

TEST_F(NetCarChoice, AStepThatNothingPassesChangesNothing) {
  // The Late Model has one skin and is the only car of its class.
  garage_clear();
  garage_add_car(shop_get_car("c_late\\0"));
  for (NetCarStep kind : {kNetStepSkin, kNetStepModel}) {
    net_car_choice_step(kind, 1);
    EXPECT_EQ(name(garage_current_car()->shop_entry), "c_late\\0");
  }
  EXPECT_EQ(stored_choice(), "");
}

}  // namespace
