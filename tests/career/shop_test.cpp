// The shop catalogue: sorting and availability lists, names, the percent
// arrays, upgrade factors at the shop levels and the car's parameters.
#include "career/shop.h"

#include <cmath>
#include <string>

#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "store/store.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/case_names.h"

namespace {

class Shop : public CareerTest {
 protected:
  // Pro Stock "stock" (skins "b_stock" with two cars, "a_stock"), Late
  // Model "late" (skin "c_late"), Concept Modified "mod" (skin "0_mod").
  void standard() {
    // The letters of the shop cars below choose the lists: r the race shop, q quick race, m
    // multiplayer. Their order does not matter, and the x of "c_late" is passed over because known
    // letters stand beside it.
    add_shop_model("stock", "Pro Stock", "Stocker");
    add_shop_model("late", "Late Model", "Late");
    add_shop_model("mod", "Concept Modified", "Modified");
    add_skin_for("0_mod", "mod", "Zero Mod");
    add_skin_for("a_stock", "stock", "Alpha Stock");
    add_skin_for("b_stock", "stock", "Beta Stock");
    add_skin_for("c_late", "late", "Charlie Late");
    add_shop_car("0_mod", 0, "rqm");
    add_shop_car("a_stock", 0, "r");
    add_shop_car("b_stock", 0, "rq");
    add_shop_car("b_stock", 1, "m");
    add_shop_car("c_late", 0, "xqrm");
  }
  std::string name(int entry) {
    // Rebuilds the skin\number form that shop_find_car accepts, from the entry's skin and the
    // number at the same index in car_number.
    return std::string(shop_car_skin(entry)) + "\\" +
           std::to_string(shop_catalogue.car_number[size_t(entry)]);
  }
};

TEST_F(Shop, SortsByVehicleTypeThenClassThenNameKeepingSkinOrderAndSplitsByLetters) {
  standard();
  build();
  ASSERT_EQ(shop_catalogue.count, 5);
  // Two skins of the same car keep the skin catalogue's order; a Late Model
  // never comes before a Pro Stock.
  EXPECT_EQ(name(0), "a_stock\\0");
  // Both cars of "b_stock" stay together in the order of their numbers, though they are on
  // different lists.
  EXPECT_EQ(name(1), "b_stock\\0");
  EXPECT_EQ(name(2), "b_stock\\1");
  EXPECT_EQ(name(3), "c_late\\0");
  // "0_mod" has the lowest skin name but comes last, because the vehicle type is compared before
  // any name.
  EXPECT_EQ(name(4), "0_mod\\0");
  // The lists hold catalogue indices in sorted order. Entry 0 has only r and is missing from the
  // other two; entry 2 has only m and appears in multiplayer alone.
  EXPECT_EQ(shop_catalogue.race_shop, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(shop_catalogue.quick_race, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(shop_catalogue.multiplayer, (std::vector<int>{2, 3, 4}));
}

TEST_F(Shop, NamesFindEntriesWithoutRegardToCaseAndOnlyWithDigits) {
  standard();
  build();
  EXPECT_EQ(shop_find_car("B_STOCK\\1"), 2);
  EXPECT_EQ(shop_find_car("b_stock\\1"), 2);
  // Without a backslash and a number the name does not match, even though the skin exists.
  EXPECT_EQ(shop_find_car("b_stock"), -1);
  // The fallback is entry 0 of the whole catalogue, here "a_stock", and not the first car of the
  // skin that was asked for.
  EXPECT_EQ(shop_find_car_or_first("b_stock"), 0);
  EXPECT_EQ(shop_find_car(nullptr), -1);
  // In turn: no digits, a letter, digits with something after them, a sign, a space, and a
  // well-formed number that no car of the skin has.
  for (const char* bad :
       {"b_stock\\", "b_stock\\x", "b_stock\\1x", "b_stock\\-1", "b_stock\\ 1", "b_stock\\7"})
    EXPECT_EQ(shop_find_car(bad), -1) << bad;
  EXPECT_EQ(shop_get_car("c_late\\0"), 3);
  EXPECT_FATAL(shop_get_car("c_late\\4"), "shop car 'c_late\\4' does not exist");
}

TEST_F(Shop, CatalogueFaults) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "r");
  // None of the three letters is r, q or m, so this car would be on no list. Car 0 is valid, so
  // the message has to name car 1.
  add_shop_car("a", 1, "xyz");
  EXPECT_FATAL(build(), "skin a shop car 1 is not available in anything");
}

TEST_F(Shop, ListsThatEndUpEmptyAreFatalInOrder) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "m");
  // With m alone both the race shop and the quick race list are empty; the message shows that the
  // race shop is checked first.
  EXPECT_FATAL(build(), "no cars in the race shop!");
}

TEST_F(Shop, NoQuickRaceCarIsFatal) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  // The r gets past the race shop check, which leaves quick race as the empty list.
  add_shop_car("a", 0, "rm");
  EXPECT_FATAL(build(), "no cars available in quick race!");
}

TEST_F(Shop, SkinWithoutShopCarsIsFatal) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  // The skin file is written here with nothing but its car line, and the start-up steps are called
  // one by one, cars before skins before the shop.
  write("skins/a/skin.str", "car = stock\r\n");
  carlist_init();
  skinlist_init();
  EXPECT_FATAL(shop_init(), "skin a must have at least 1 shop car");
}

struct PercentCase {
  const char* name;
  const char* key;
  const char* values;
  // Selects both the accessor to call and the first key it looks for.
  int which;  // 0 torsions, 1 compressions, 2 rebounds
  float expected[4];
};
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class ShopPercent : public Shop, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(ShopPercent, ConvertsTheFirstKeysPercentagesOnEveryCall) {
  const PercentCase& c = GetParam();
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  const char* firsts[3] = {"spring strengths", "bump dampenings", "rebound dampenings"};
  // The first key starts out empty and is overwritten when the case uses it. When the case names
  // the other key, such as "torsion", the first one stays empty and the values must come from the
  // second, unscaled.
  std::map<std::string, std::string> keys = {{firsts[c.which], ""}};
  keys[c.key] = c.values;
  add_shop_car("a", 0, "rqm", keys);
  build();
  // The second call shows that the conversion does not change what is stored: 120 must give 1.2
  // again, where a value divided twice would give 0.012.
  for (int call = 0; call < 2; ++call) {
    float out[4];
    if (c.which == 0) shop_car_torsions(0, out);
    if (c.which == 1) shop_car_compressions(0, out);
    if (c.which == 2) shop_car_rebounds(0, out);
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(out[k], c.expected[k]) << "call " << call << " value " << k;
  }
}

// The limits differ. Springs of exactly 1.0 stay as they are, but a bump array with a 1.0 in it
// counts as percent, and then the whole array is divided, so 0.2 becomes 0.002. With 0.9 as its
// largest value it is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ShopPercent,
    ::testing::Values(
        PercentCase{"springs_percent",
                    "spring strengths",
                    "{100.0,120.0,130.0,150.0}",
                    0,
                    {1.0f, 1.2f, 1.3f, 1.5f}},
        PercentCase{
            "springs_at_one", "spring strengths", "{1.0,1.0,0.9,1.0}", 0, {1.0f, 1.0f, 0.9f, 1.0f}},
        PercentCase{
            "torsion_as_stored", "torsion", "{100.0,100.0,100.0,100.0}", 0, {100, 100, 100, 100}},
        PercentCase{"bump_one_is_percent",
                    "bump dampenings",
                    "{0.2,0.4,0.6,1.0}",
                    1,
                    {0.002f, 0.004f, 0.006f, 0.01f}},
        PercentCase{
            "bump_fraction", "bump dampenings", "{0.2,0.4,0.6,0.9}", 1, {0.2f, 0.4f, 0.6f, 0.9f}},
        PercentCase{
            "compression_as_stored", "compression", "{50.0,50.0,40.0,40.0}", 1, {50, 50, 40, 40}},
        PercentCase{"rebound_percent",
                    "rebound dampenings",
                    "{60.0,60.0,50.0,50.0}",
                    2,
                    {0.6f, 0.6f, 0.5f, 0.5f}}),
    CaseName());

TEST_F(Shop, MissingOrShortArraysAreFatal) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm",
               {{"spring strengths", ""},
                {"compound available", "{1,1}"},
                {"tire pressures", ""},
                {"rear right condition", "{1.0}"}});
  // Building succeeds despite the bad arrays: their presence and length are checked when an
  // accessor reads them, so each fault below belongs to one call.
  build();
  // Springs and pressures have a value per wheel; compounds and tire conditions need room for
  // five, against the two and the one stored here.
  float four[4], five[5];
  int compounds[5];
  EXPECT_FATAL(shop_car_torsions(0, four), "Skin a shop car 0 is missing its torsion values.");
  EXPECT_FATAL(shop_car_compounds_available(0, compounds),
               "skin a shop car 0 has an invalid number of compounds available (2)");
  EXPECT_FATAL(shop_car_tire_pressures(0, four), "skin a shop car 0 is missing its tire pressures");
  EXPECT_FATAL(shop_car_tire_conditions(0, 3, five),
               "skin a shop car 0 has an invalid number of conditions for wheel 3 (1)");
  // Wheels run from 0 to 3, with 3 the rear right, so 4 and -1 are the nearest invalid ones on
  // either side.
  EXPECT_FATAL(shop_car_tire_conditions(0, 4, five), "invalid wheel 4");
  EXPECT_FATAL(shop_car_toe(0, -1), "invalid wheel -1");
}

TEST_F(Shop, UpgradeFactorsFollowTheShopLevels) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  // One engine factor for a model whose car will ask for level 2, and two tire width factors for a
  // car that sets no level for its tires.
  add_shop_model("short", "Late Model", "Short", "",
                 "engine factors = {1.05}\r\ntire width factors = {1.1,1.3}\r\n");
  add_shop_model("heads", "Concept Modified", "Heads", "", "cylinder heads 0 factors = {1.1}\r\n");
  add_skin_for("a", "stock", "A");
  add_skin_for("b", "short", "B");
  add_shop_car("a", 0, "rqm",
               {{"engine level", "2"},
                {"performance level", "1"},
                {"brakes level", "1"},
                {"gearbox level", "2"}});
  add_shop_car("a", 1, "rqm");
  add_shop_car("b", 0, "rqm", {{"engine level", "2"}});
  add_skin_for("c", "heads", "C");
  add_shop_car("c", 0, "rqm", {{"engine level", "1"}, {"performance level", "1"}});
  // After sorting by vehicle type the entries are 0 and 1 for the two cars of skin "a", 2 for "b"
  // and 3 for "c".
  build();
  // The cylinder-heads array of the engine level (1) is missing.
  EXPECT_FATAL(shop_car_cylinder_heads_factor(3), "car heads is missing cylinder heads 1 factors");
  EXPECT_FLOAT_EQ(shop_car_engine_factor(0), 1.1f);
  // Capacities have an entry for level 0 as well, the 358 checked below, whereas factors start at
  // level 1 and are simply 1 at level 0.
  EXPECT_EQ(shop_car_engine_capacity(0), 390);
  EXPECT_FLOAT_EQ(shop_car_brake_factor(0), 1.1f);
  EXPECT_EQ(shop_car_gearbox_tunables(0), 2);
  // The cylinder-heads array is the one of the engine level.
  EXPECT_FLOAT_EQ(shop_car_cylinder_heads_factor(0), 1.08f);
  // Level 0: every factor 1, tunables 0, the first capacity.
  EXPECT_FLOAT_EQ(shop_car_engine_factor(1), 1.0f);
  EXPECT_FLOAT_EQ(shop_car_cylinder_heads_factor(1), 1.0f);
  EXPECT_EQ(shop_car_gearbox_tunables(1), 0);
  EXPECT_EQ(shop_car_engine_capacity(1), 358);
  // The level counts from 1, so level 2 needs a second factor and the array has one. This is found
  // on access; the build above went through.
  EXPECT_FATAL(shop_car_engine_factor(2), "car short has 1 engine factors, want level 2");
  // The car has only an engine level, yet gets 1.3, the larger of the model's two factors: the
  // result is the widest the model allows and not the current level's.
  EXPECT_FLOAT_EQ(shop_car_max_tire_width_factor(2), 1.3f);
  EXPECT_FLOAT_EQ(shop_car_chassis_damage_resistance(0), 1.5f);
}

TEST_F(Shop, CarParametersAndSteeringLock) {
  add_shop_model("stock", "Pro Stock", "Stocker",
                 "brake front right = 0.1\r\nmax travel rl = 1.2\r\n");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  add_shop_car("a", 1, "rqm", {{"steering lock", "30.0"}});
  build();
  // Car 0 has no lock of its own and takes the one from the car's parameters; car 1 overrides it
  // with its own key.
  EXPECT_NEAR(shop_car_steering_lock(0), 28.6479f, 1e-4);
  EXPECT_FLOAT_EQ(shop_car_steering_lock(1), 30.0f);
  float brakes[4], travels[4], gears[4], final_drive = 0, front = 0, rear = 0;
  shop_car_brake_strengths(0, brakes);
  // The model file sets the front right brake alone, so the 0.1 at index 1 is its value while the
  // others keep their defaults. The travels work the same way, with the rear left at index 2.
  EXPECT_FLOAT_EQ(brakes[0], 0.2f);
  EXPECT_FLOAT_EQ(brakes[1], 0.1f);
  EXPECT_FLOAT_EQ(brakes[3], 0.8f);
  shop_car_max_travels(0, travels);
  EXPECT_FLOAT_EQ(travels[2], 1.2f);
  EXPECT_FLOAT_EQ(travels[0], 1.0f);
  shop_car_gear_ratios(0, gears, &final_drive);
  EXPECT_FLOAT_EQ(gears[0], 3.0f);
  EXPECT_FLOAT_EQ(final_drive, 5.0f);
  shop_car_wheel_circumferences(0, &front, &rear);
  // 6.2831855 is two pi, so the rest of each product is the wheel's radius: about 86.04 in front
  // and 96.80 at the rear.
  EXPECT_NEAR(front, 1.6 * 8.558713 * 6.2831855, 1e-3);
  EXPECT_NEAR(rear, 1.8 * 8.558713 * 6.2831855, 1e-3);
}

TEST_F(Shop, CarParameterFaults) {
  // Replaces the shared parameters with a file that has no steering lock, so nothing is left to
  // supply the value the last check asks for.
  write("global_cars/params.str", "p = 1\r\n");
  // Five values are needed because the array holds the four gears and the final drive together.
  add_shop_model("stock", "Pro Stock", "Stocker", "rev ratio = {3.0,2.0}\r\n");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  build();
  float gears[4], final_drive;
  EXPECT_FATAL(shop_car_gear_ratios(0, gears, &final_drive),
               "Car stock should have 5 rev ratio values (found 2)");
  EXPECT_FATAL(shop_car_steering_lock(0), "car stock is missing it's steering lock");
}

TEST_F(Shop, UnreadableParameterFileIsFatalAtStartUp) {
  add_shop_model("stock", "Pro Stock", "Stocker");
  add_skin_for("a", "stock", "A");
  add_shop_car("a", 0, "rqm");
  // The brace is never closed. The file is parsed during the build, so a syntax error stops
  // start-up, whereas a missing or short value waits for its accessor.
  write("cars/stock/data/default/params.str", "broken = {\r\n");
  EXPECT_FATAL(build(),
               "Error reading store file data\\cars\\stock\\data\\default\\params.str\n"
               "parsing failure (line 1)");
}

TEST_F(Shop, AccessorsLeaveTheStoresCurrentSectionAsFound) {
  standard();
  build();
  Store* skin = skinlist_stores[size_t(shop_catalogue.skin_index[0])];
  // Moves the store to a section the shop accessors do not read from, so one that failed to
  // restore it would be noticed.
  store_set_section(skin, "display names");
  EXPECT_EQ(shop_car_cost(0), 12000);
  float four[4];
  shop_car_torsions(0, four);
  EXPECT_STREQ(shop_car_avail(0), "r");
  // "english" is looked up in the current section. Had an accessor left the store elsewhere, the
  // lookup would return the null default and the comparison would fail.
  EXPECT_STREQ(store_get_string(skin, "english", nullptr), "Alpha Stock");
}

}  // namespace
