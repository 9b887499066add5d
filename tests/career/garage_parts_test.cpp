// The parts catalogue: the lists at each level, what a purchase fits, the
// sale value, and broken car data refused with messages naming the car.
#include <gtest/gtest.h>

#include <string>

#include "career/garage.h"
#include "career/garage_parts.h"
#include "tests/GameStructure/career_fixture.h"
#include "tests/support/fatal.h"

namespace {

// A car with three engines and one or two levels of everything else.
std::string upgrades(const std::string& replace_key = "", const std::string& value = "") {
  struct Key {
    const char* key;
    const char* value;
  };
  // A part with N levels has N + 1 names, the first for level 0, but only N factors and costs.
  // Level 2 of the engine is thus name "E2", cost 6000 at index 1 and factor 1.1. Engine
  // capacities also include level 0, so index 2 gives 390. The number in the cylinder heads keys
  // is the engine level they belong to.
  const Key keys[] = {
      {"num tire widths", "2"},
      {"english tire width strings", "{\"T0\",\"T1\",\"T2\"}"},
      {"tire width factors", "{1.1,1.2}"},
      {"tire width costs", "{300,600}"},
      {"num engines", "3"},
      {"english engine strings", "{\"E0\",\"E1\",\"E2\",\"E3\"}"},
      {"engine factors", "{1.05,1.1,1.2}"},
      {"engine damage resistances", "{1.2,1.4,1.6}"},
      {"engine capacities", "{358,372,390,410}"},
      {"engine costs", "{4000,6000,9000}"},
      {"num exhausts", "1"},
      {"english exhaust strings", "{\"X0\",\"X1\"}"},
      {"exhaust factors", "{1.03}"},
      {"exhaust costs", "{900}"},
      {"num carburetors", "0"},
      {"english carburetor strings", "{\"C0\"}"},
      {"num gearboxes", "1"},
      {"english gearbox strings", "{\"G0\",\"G1\"}"},
      {"gearbox factors", "{1.02}"},
      {"gearbox damage resistances", "{1.3}"},
      {"gearbox tunables", "{2}"},
      {"gearbox costs", "{1500}"},
      {"cylinder heads 0 num", "1"},
      {"english cylinder heads 0 strings", "{\"H0\",\"H0a\"}"},
      {"cylinder heads 0 factors", "{1.06}"},
      {"cylinder heads 0 costs", "{700}"},
      {"cylinder heads 1 num", "2"},
      {"english cylinder heads 1 strings", "{\"H1\",\"H1a\",\"H1b\"}"},
      {"cylinder heads 1 factors", "{1.07,1.12}"},
      {"cylinder heads 1 costs", "{800,1600}"},
      {"cylinder heads 2 num", "0"},
      {"english cylinder heads 2 strings", "{\"H2\"}"},
      {"cylinder heads 3 num", "0"},
      {"english cylinder heads 3 strings", "{\"H3\"}"},
      {"weight reduction 0 num", "1"},
      {"english weight reduction 0 strings", "{\"W0\",\"W0a\"}"},
      {"weight reduction 0 factors", "{1.05}"},
      {"weight reduction 0 costs", "{600}"},
      {"weight reduction 1 num", "0"},
      {"english weight reduction 1 strings", "{\"W1\"}"},
      {"weight reduction 2 num", "0"},
      {"english weight reduction 2 strings", "{\"W2\"}"},
      {"weight reduction 3 num", "0"},
      {"english weight reduction 3 strings", "{\"W3\"}"},
      {"num brakes", "1"},
      {"english brakes strings", "{\"B0\",\"B1\"}"},
      {"brakes costs", "{500}"},
      {"brake factors", "{1.1}"},
      {"num suspensions", "2"},
      {"english suspension strings", "{\"S0\",\"S1\",\"S2\"}"},
      {"suspension costs", "{400,800}"},
  };
  std::string s;
  bool replaced = false;
  for (const Key& k : keys) {
    // An empty value drops the key altogether, while "{}" keeps it with an empty array. The
    // broken-data cases need both forms.
    if (replace_key == k.key) {
      replaced = true;
      if (!value.empty()) s += std::string(k.key) + " = " + value + "\r\n";
      continue;
    }
    s += std::string(k.key) + " = " + k.value + "\r\n";
  }
  // This price belongs to the "[repairs]" section, so it is handled apart from the table and
  // written after the section header.
  const std::string tyre = replace_key == "tyre replacement" ? value : "100";
  // A key that is not in the table is appended while the upgrades section is still open.
  if (!replace_key.empty() && !replaced && replace_key != "tyre replacement")
    s += replace_key + " = " + value + "\r\n";
  return s + "\r\n[repairs]\r\n\r\ntyre replacement = " + tyre + "\r\n";
}

// The part lists are global, so they are reset when each test's fixture is destroyed, before the
// base class is torn down.
class GarageParts : public CareerTest {
 protected:
  ~GarageParts() override { garage_parts_test_reset(); }
  // One car with `data` as its "upgrades" section, bought into the garage
  // with `keys` on its shop section.
  GarageCar& buy(const std::string& data = upgrades(),
                 const std::map<std::string, std::string>& keys = {}) {
    // The model, the skin and the shop car must be registered before build(), and only then can
    // entry 0 be bought. The returned reference is the garage's own car, so tests change its
    // levels directly through it.
    add_shop_model("stock", "Pro Stock", "Stocker", "", data);
    add_skin_for("a", "stock", "A");
    add_shop_car("a", 0, "rqm", keys);
    build();
    garage_add_car(0);
    return *garage_current_car();
  }
  static const PartList& list(UpgradeKind k) { return garage_part_lists[k]; }
};

TEST_F(GarageParts, ListsStartWithTheInstalledPartAndOfferEveryBetterLevel) {
  GarageCar& g = buy(upgrades(), {{"engine level", "1"}});
  garage_prepare_parts();
  const PartList& engines = list(kUpgradeEngine);
  ASSERT_EQ(engines.count, 3);
  // Entry 0 describes what the car has now, and the offers follow in rising level. At engine level
  // 1 of 3 that makes three entries: E1 installed, then levels 2 and 3.
  EXPECT_EQ(engines.entries[0].installed, 1);
  EXPECT_EQ(engines.entries[0].text, "E1");
  EXPECT_EQ(engines.entries[1].installed, 0);
  EXPECT_EQ(engines.entries[1].level, 2);
  EXPECT_EQ(engines.entries[1].cost, 6000);
  EXPECT_EQ(engines.entries[1].capacity_or_tunables, 390);
  EXPECT_FLOAT_EQ(engines.entries[1].factor, 1.1f);
  EXPECT_FLOAT_EQ(engines.entries[1].damage_resistance, 1.4f);
  EXPECT_EQ(engines.entries[2].level, 3);
  EXPECT_EQ(engines.entries[2].cost, 9000);
  EXPECT_EQ(engines.entries[2].capacity_or_tunables, 410);
  EXPECT_EQ(engines.entries[2].text, "E3");
  // The heads of the car's engine level, a part with no levels, the top
  // suspension a bought car has.
  ASSERT_EQ(list(kUpgradePerformance).count, 3);
  // Engine level 1 selects "cylinder heads 1", whose two levels follow the installed H1. The heads
  // of engine level 0 would give only two entries.
  EXPECT_EQ(list(kUpgradePerformance).entries[2].text, "H1b");
  ASSERT_EQ(list(kUpgradeCarburetor).count, 1);
  EXPECT_EQ(list(kUpgradeCarburetor).entries[0].text, "C0");
  EXPECT_EQ(g.suspension_level, 2);
  EXPECT_EQ(list(kUpgradeSuspension).count, 1);
  // Compounds 1 and 2 available: offers for 0, 3 and 4 at five tyres each.
  const PartList& tyres = list(kUpgradeCompound);
  // Unlike the other lists, this one has no installed entry at the front: even entry 0 is an
  // offer. The cost of 500 is five times the tyre replacement price of 100 from upgrades().
  ASSERT_EQ(tyres.count, 3);
  EXPECT_EQ(tyres.entries[0].level, 0);
  EXPECT_EQ(tyres.entries[1].level, 3);
  EXPECT_EQ(tyres.entries[2].level, 4);
  EXPECT_EQ(tyres.entries[0].cost, 500);
  EXPECT_EQ(tyres.entries[0].installed, 0);
}

TEST_F(GarageParts, AnEngineResetsHeadsAndWeightAndAGearboxIsNew) {
  GarageCar& g = buy(upgrades(), {{"performance level", "1"}});
  // A worn gearbox with a lowered repair limit shows what fitting a new one changes: the condition
  // returns to 1.0 and the limit stays at 0.5.
  g.gearbox_condition = 0.4f;
  g.gearbox_repair_limit = 0.5f;
  garage_prepare_parts();
  garage_apply_upgrade(list(kUpgradeEngine).entries[2]);  // level 2
  EXPECT_EQ(g.engine_level, 2);
  EXPECT_EQ(g.engine_capacity, 390);
  EXPECT_FLOAT_EQ(g.engine_factor, 1.1f);
  // Heads belong to one engine level, so the level 1 heads bought with the old engine cannot carry
  // over, and their factor falls back to 1.0.
  EXPECT_EQ(g.performance_level, 0);
  EXPECT_FLOAT_EQ(g.performance_factor, 1.0f);
  EXPECT_EQ(g.weight_reduction_level, 0);
  EXPECT_EQ(g.upgraded, 1);
  // The lists reflect the car as it was when they were prepared. They are rebuilt here so that the
  // heads offered are those of the new engine.
  garage_prepare_parts();
  EXPECT_EQ(list(kUpgradePerformance).count, 1);  // the heads of engine level 2
  EXPECT_EQ(list(kUpgradePerformance).entries[0].text, "H2");
  garage_apply_upgrade(list(kUpgradeGearbox).entries[1]);
  EXPECT_FLOAT_EQ(g.gearbox_condition, 1.0f);
  EXPECT_FLOAT_EQ(g.gearbox_repair_limit, 0.5f);
  EXPECT_EQ(g.gearbox_tunables, 2);
  // A compound: available, new on every wheel, not fitted.
  const int fitted = g.wheels[0].compound;
  // One wheel's set is worn beforehand, so the check below proves that the purchase renews it.
  // Entry 2 is compound 4, since the offers are 0, 3 and 4.
  g.compounds[4].condition[2] = 0.1f;
  garage_apply_upgrade(list(kUpgradeCompound).entries[2]);
  EXPECT_EQ(g.compounds[4].available, 1);
  EXPECT_FLOAT_EQ(g.compounds[4].condition[2], 1.0f);
  EXPECT_EQ(g.wheels[0].compound, fitted);
  PartOffer bad;
  bad.kind = 10;
  EXPECT_FATAL(garage_apply_upgrade(bad), "invalid upgrade type 10");
}

TEST_F(GarageParts, AtTheTopLevelOnlyTheInstalledEntryAndNoFurtherArraysRead) {
  // No exhaust arrays at all: with no levels they are not read.
  std::string data = upgrades("exhaust factors", "");
  // Together with the dropped factors this leaves the exhaust with a count of 0 and one name,
  // which is all that a part without levels needs.
  data = data.replace(data.find("exhaust costs"), std::string("exhaust costs = {900}").size(), "");
  data = data.replace(data.find("num exhausts = 1"), 16, "num exhausts = 0");
  data = data.replace(data.find("{\"X0\",\"X1\"}"), 11, "{\"X0\"}");
  // Level 2 is the last of the two tyre widths, so nothing better is left to offer.
  buy(data, {{"tire width level", "2"}});
  garage_prepare_parts();
  EXPECT_EQ(list(kUpgradeExhaust).count, 1);
  EXPECT_EQ(list(kUpgradeTireWidth).count, 1);
  EXPECT_EQ(list(kUpgradeTireWidth).entries[0].text, "T2");
}

struct BrokenCase {
  const char* name;
  const char* key;
  const char* value;  // "" removes the key
  const char* message;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenParts : public GarageParts, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenParts, AreFatalNamingTheCar) {
  // Buying succeeds even with broken data. The arrays are checked when the lists are prepared, so
  // only that call is expected to be fatal.
  buy(upgrades(GetParam().key, GetParam().value));
  EXPECT_FATAL(garage_prepare_parts(), GetParam().message);
}

// Each row breaks one key and leaves the rest valid. TenLevels also makes the engine arrays too
// short, but the limit of 9 is reported first. CapacitiesShort gives three values for three
// levels, one too few because level 0 needs a capacity as well.
const BrokenCase kBroken[] = {
    {"NegativeCount", "num engines", "-1", "car stock has negative engines"},
    {"TenLevels", "num engines", "10",
     "car stock has 10 levels of one part; at most 9 are allowed"},
    {"NamesMissing", "english exhaust strings", "", "car stock is missing its exhaust strings"},
    {"NamesShort", "english engine strings", "{\"E0\",\"E1\"}",
     "car stock engine strings array is of invalid length"},
    {"CostsShort", "engine costs", "{1,2}", "car stock engine array is of invalid length"},
    {"CapacitiesShort", "engine capacities", "{1,2,3}",
     "car stock engine capacities array is of invalid length"},
    {"BrakeFactorsShort", "brake factors", "{}",
     "car stock brake factors array is of invalid length"},
    {"HeadsMissing", "cylinder heads 0 costs", "",
     "car stock is missing its cylinder heads 0 costs"},
    {"NoTyrePrice", "tyre replacement", "-5",
     "tyre replacement cost for car stock is missing or negative"},
};
// Test names may hold only letters, digits and underscores, so the rows' names are written without
// spaces.
INSTANTIATE_TEST_SUITE_P(Data, BrokenParts, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(GarageParts, ALevelPastTheListIsRefused) {
  GarageCar& g = buy();
  EXPECT_EQ(garage_car_levels_ok(g), 1);
  g.engine_level = 1;
  g.performance_level = 2;  // engine 1's heads have two levels
  EXPECT_EQ(garage_car_levels_ok(g), 1);
  // Cleared so that the engine level, one past the top level of 3, is the only thing wrong with
  // the car. The engine is put back in the same way before the exhaust is tried.
  g.performance_level = 0;
  g.engine_level = 4;
  EXPECT_EQ(garage_car_levels_ok(g), 0);
  g.engine_level = 0;
  g.exhaust_level = -1;
  EXPECT_EQ(garage_car_levels_ok(g), 0);
  g.exhaust_level = 5;  // as a damaged save could carry
  EXPECT_EQ(garage_car_levels_ok(g), 0);
  // The check above answers 0 for such a car, whereas preparing the lists stops with a fatal
  // error, so a loaded car has to be checked first.
  EXPECT_FATAL(garage_prepare_parts(), "car stock has level 5 of a part that has 1 levels");
}

TEST_F(GarageParts, SaleValueIsThreeTenthsOfCostAndPartsInWholeTens) {
  buy(upgrades(), {{"cost", "10000"}, {"engine level", "1"}});
  // The 14,000 is the price of 10,000 plus 4,000 for engine level 1. The suspension fitted at
  // purchase adds nothing.
  EXPECT_EQ(garage_sale_value(0), 4200);  // 14,000 x 0.3
  garage_clear();
  garage_add_car(0);
  GarageCar& g = *garage_current_car();
  g.engine_level = 0;
  g.cost = 12345;
  // 12,345 x 0.3 is 3,703.5, which comes down to whole tens as 3,700.
  EXPECT_EQ(garage_sale_value(0), 3700);
  // Heads of the car's engine level; the gearbox adds nothing.
  g.engine_level = 1;
  // Only the cost of the level reached counts, not the sum of the steps: 4,000 for the engine plus
  // 1,600 for heads level 2 makes 5,600. The gearbox's 1,500 is left out.
  g.performance_level = 2;
  g.gearbox_level = 1;
  g.cost = 0;
  EXPECT_EQ(garage_sale_value(0), 1680);  // 5,600 x 0.3
  // Engine level 1 has two heads costs, so level 3 has none to read and the call is fatal.
  g.performance_level = 3;
  EXPECT_FATAL(garage_sale_value(0), "car stock has insufficient cylinder heads costs");
  // A price past the largest int does not wrap.
  g.performance_level = 0;
  // The engine still adds 4,000, which would take a 32-bit sum past its limit and make it
  // negative. Three tenths of the true sum is about 644 million, well above the bound.
  g.cost = 2147483647;
  EXPECT_GT(garage_sale_value(0), 600000000);
}

}  // namespace
