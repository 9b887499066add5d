// Cars of a session: the quick-race drivers and field, the balanced choice,
// and the player's and computer drivers' cars tuned from garage and shop.
#include "race/session_cars.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "core/game_rand.h"
#include "race/car_params.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/race_fixture.h"
#include "tests/race/race_option.h"
#include "tests/support/fake_time.h"

namespace {

// A shop of four cars: "blue\0" and "blue\1" (Pro Stock, quick race), "red\0"
// (Pro Stock, not in quick races), "green\0" (Late Model, quick race).
const char* const kShopNames[] = {"blue\\0", "blue\\1", "red\\0", "green\\0"};
const char* const kShopSkins[] = {"blue", "blue", "red", "green"};
// Read by index together with the names and skins. A "q" offers the car for quick races: entries
// 0, 1 and 3, which fake_shop()'s quick-race list has to match.
const char* const kShopAvail[] = {"qc", "q", "c", "q"};

GarageCar g_garage;
std::vector<std::string> g_slots;  // "skin slot player number"

SessionCarNeighbours fake_shop() {
  SessionCarNeighbours n{};
  n.shop.find_car = [](const char* name) {
    for (int i = 0; i < 4; ++i)
      if (std::string(name) == kShopNames[i]) return i;
    return -1;
  };
  n.shop.avail = [](int e) { return kShopAvail[e]; };
  n.shop.skin = [](int e) { return kShopSkins[e]; };
  n.shop.quick_race_count = [] { return 3; };
  n.shop.quick_race_entry = [](int i) { return i == 2 ? 3 : i; };
  n.shop.wheel_circumferences = [](int, float* front, float* rear) {
    *front = 90.0f;
    *rear = 100.0f;
  };
  n.garage_current_car = [] { return static_cast<const GarageCar*>(&g_garage); };
  n.skin_setup_car_slot = [](const char* skin, int slot, int player, int number, const char*) {
    g_slots.push_back(std::string(skin) + " " + std::to_string(slot) + " " +
                      std::to_string(player) + " " + std::to_string(number));
  };
  n.pick_sponsor = []() -> const char* { return nullptr; };
  return n;
}

// The constructor writes the skins before it reads the catalogues, then lays out a neutral garage
// car and installs the fake shop. With the garage's factors at 1, a test that changes one setting
// can tell its effect from the car's own values.
class SessionCars : public RaceTest {
 protected:
  SessionCars() {
    race_event_cars_test_reset();
    for (const char* skin : {"blue", "red"})
      write(std::string("skins/") + skin + "/skin.str", "car = demo\r\n");
    // Of another class than the other two skins, so "green\0" is a quick-race car that an opponent
    // of a Pro Stock player must not get.
    write("skins/green/skin.str", "car = latemodel\r\n");
    build_catalogues();
    skinlist_init();
    choose_car("demo");
    g_slots.clear();
    g_garage = GarageCar{};
    g_garage.car = "demo";
    g_garage.skin = "blue";
    g_garage.shop_entry = 0;
    g_garage.tire_width_factor = 1.0f;
    for (float* f : {&g_garage.engine_factor, &g_garage.exhaust_factor, &g_garage.carburetor_factor,
                     &g_garage.gearbox_factor, &g_garage.performance_factor,
                     &g_garage.weight_reduction_factor})
      *f = 1.0f;
    g_garage.gear_ratio[0] = 3.0f;
    g_garage.gear_ratio[1] = 2.0f;
    g_garage.gear_ratio[2] = 1.5f;
    g_garage.gear_ratio[3] = 1.2f;
    g_garage.final_drive = 4.8f;
    g_garage.brake_factor = 1.0f;
    // The values follow the order of WheelSetup's fields: the third is the tyre size, the sixth
    // the travel that comes back as 6 times 0.11684 in the player's car.
    for (WheelSetup& w : g_garage.wheels) w = {0, 0, 90, 1, 25, 6, 0.5f, 0.5f, 0.5f, 12, 2};
    for (CompoundState& c : g_garage.compounds)
      for (float& k : c.condition) k = 1.0f;
    const SessionCarNeighbours shop = fake_shop();
    race_event_set_car_neighbours(&shop);
  }
  ~SessionCars() override {
    race_event_cars_test_reset();
    skinlist_free();
  }
  void set_root(const char* key, int v) {
    store_push_section(main_store, "");
    store_set_int(main_store, key, v);
    store_pop_section(main_store);
  }
  void set_root(const char* key, const char* v) {
    store_push_section(main_store, "");
    store_set_string(main_store, key, v);
    store_pop_section(main_store);
  }
  int last_section() {
    store_push_section(main_store, "game logic options");
    const int v = store_get_int(main_store, "last driver section", -99);
    store_pop_section(main_store);
    return v;
  }
  // A driver store of `sections` sections of `drivers` drivers each; the
  // drivers of section s are named "S<s>D<i>" with number 10 s + i.
  void drivers(int sections, int per_section, int method = 0, const std::string& extra = "") {
    std::string text = "selection method = " + std::to_string(method) + "\r\n";
    for (int s = 0; s < sections; ++s) {
      text += "\r\n[Drivers " + std::to_string(s) + "]\r\n";
      for (int i = 0; i < per_section; ++i)
        text += "name " + std::to_string(i) + " = S" + std::to_string(s) + "D" + std::to_string(i) +
                "\r\nnumber " + std::to_string(i) + " = " + std::to_string(10 * s + i) + "\r\n";
      // Section 0 is still the last one in the text here, so the extra lines become part of it.
      if (s == 0) text += extra;
    }
    write("quickrace.str", text);
  }
};

// The last section is 2 of 0 to 2, so the next would be 3 and wraps to 0. The load writes its
// choice back to the store, and the second load goes on from there to section 1.
TEST_F(SessionCars, MethodZeroTakesTheSectionAfterTheLastAndWraps) {
  drivers(3, 4);
  store_push_section(main_store, "game logic options");
  store_set_int(main_store, "last driver section", 2);
  store_pop_section(main_store);
  // No slot is the player's, so the drivers fill the slots from 0 on; 99 is a number that no
  // driver of this store has.
  car_player = -1;
  race_event_load_quick_race_drivers(4, 99, 0);
  EXPECT_EQ(last_section(), 0);
  // All four drivers of section 0, in index order.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(race_event_quick_race_slot(i).name, "S0D" + std::to_string(i));
  race_event_load_quick_race_drivers(2, 99, 0);
  EXPECT_EQ(last_section(), 1);
  EXPECT_EQ(race_event_quick_race_slot(0).name.substr(0, 2), "S1");
}

// With two sections, never repeating means strict alternation. A plain random choice would pass
// the last five comparisons one time in 32, so six runs make a missed repeat unlikely.
TEST_F(SessionCars, RandomMethodTwoNeverRepeatsTheLastSection) {
  drivers(2, 3, 2);
  car_player = -1;
  game_srand(7);
  int last = last_section();
  for (int run = 0; run < 6; ++run) {
    race_event_load_quick_race_drivers(1, 99, 0);
    EXPECT_NE(last_section(), last);
    last = last_section();
  }
}

TEST_F(SessionCars, DriversSkipThePlayersSlotAndFreeTheirNumbers) {
  // Driver 0's number is the player's 3; 0 and 1 belong to drivers 1 and 2.
  write("quickrace.str",
        "[Drivers 0]\r\nname 0 = Ann\r\nnumber 0 = 3\r\nname 1 = Bob\r\nnumber 1 = 0\r\nname 2 = "
        "Cy\r\n"
        "number 2 = 1\r\nskin 2 = blue\r\nname 3 = Di\r\n");
  // The player has slot 1 and number 3. The four asked for below are drivers, not slots, so they
  // go to slots 0, 2, 3 and 4.
  car_player = 1;
  game_srand(1);
  race_event_load_quick_race_drivers(4, 3, 0);
  EXPECT_EQ(race_event_quick_race_slot(0).name, "Ann");
  // Ann's 3 is the player's, and 0 and 1 belong to Bob and Cy further down the section, so the
  // lowest free number is 2. Numbers of drivers still to come count as taken.
  EXPECT_EQ(race_event_quick_race_slot(0).number, 2);
  EXPECT_EQ(race_event_quick_race_slot(1).name, "");  // the player's
  EXPECT_EQ(race_event_quick_race_slot(2).name, "Bob");
  EXPECT_EQ(race_event_quick_race_slot(3).number, 1);
  EXPECT_EQ(race_event_quick_race_slot(3).preset, 0);  // "blue\0" runs in quick races
  // Di's number defaults to her index, 3, the player's too: 0 to 3 are taken.
  EXPECT_EQ(race_event_quick_race_slot(4).number, 4);
  EXPECT_EQ(race_event_quick_race_slot(2).preset, -1);
}

TEST_F(SessionCars, DriverStoreFailuresAreFatal) {
  car_player = -1;
  drivers(1, 2);
  EXPECT_FATAL(race_event_load_quick_race_drivers(3, 99, 0), "Ran out of drivers to allocate.");
  // A section with a number but no name does not count as a driver section, so this fails as a
  // store without sections would.
  write("quickrace.str", "selection method = 0\r\n[Drivers 0]\r\nnumber 0 = 4\r\n");
  EXPECT_FATAL(race_event_load_quick_race_drivers(1, 99, 0),
               "No driver sections found in the quick race driver store!");
  // The store is read anew at each load: with the file gone, the same call now fails at reading
  // it.
  remove("quickrace.str");
  try {
    race_event_load_quick_race_drivers(1, 99, 0);
    ADD_FAILURE() << "a missing store loaded";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Couldn't read quick race driver store: ", 0), 0u)
        << e.what();
  }
}

TEST_F(SessionCars, BalancedPickTakesALeastUsedEntryAndNeverPicksFromNothing) {
  EXPECT_EQ(race_event_balanced_pick(nullptr, 0), -1);
  BalancedCandidate list[3] = {{10, 1}, {11, 0}, {12, 0}};
  game_srand(3);
  std::vector<int> picks;
  for (int i = 0; i < 3; ++i) picks.push_back(race_event_balanced_pick(list, 3));
  std::sort(picks.begin(), picks.end());
  // The two unused first (in some order), then all three have one use and
  // any may come.
  EXPECT_NE(picks[0], picks[1]);
  // The list starts with one use in all, and each of the three picks adds one to the entry it
  // took: 1 + 3 = 4. The uses kept in the list are what balances the next pick.
  int total = 0;
  for (const BalancedCandidate& c : list) total += c.uses;
  EXPECT_EQ(total, 4);
}

TEST_F(SessionCars, QuickRaceOfTwoPutsThePlayerSecondAndTheOpponentAtTheTop) {
  drivers(1, 3);
  set_root("quick race opponents", 1);
  set_root("quick race name", "Player");
  set_root("quick race number", 7);
  FakeTime time;
  race_event_setup_quick_race();
  EXPECT_EQ(car_count, 2);
  EXPECT_EQ(race_event_quick_race_player(), 1);
  // No difficulty is set, and the expected top is the one for 0.5: (0.5 + 1) / 2 = 0.75. A lone
  // opponent gets the top of the range, not its bottom.
  const float high = (0.5f + 1.0f) * 0.5f;
  EXPECT_FLOAT_EQ(race_event_quick_race_slot(0).ability, high);
  EXPECT_EQ(race_event_quick_race_slot(1).ability, 0.0f);
  EXPECT_EQ(race_event_quick_race_slot(1).name, "Player");
  // The opponent drives a quick-race shop car of the garage car's class.
  const int entry = race_event_quick_race_slot(0).shop_entry;
  EXPECT_TRUE(entry == 0 || entry == 1) << entry;
  ASSERT_EQ(g_slots.size(), 2u);
  EXPECT_EQ(g_slots[1], "blue 1 1 7");
}

TEST_F(SessionCars, QuickRaceOfSixSpreadsAbilitiesAndRepeatsWithTheTick) {
  drivers(1, 8);
  set_root("quick race name", "Player");
  set_root("quick race number", 7);
  store_push_section(main_store, "");
  store_set_float(main_store, "quick race AI difficulty", 0.9f);
  store_pop_section(main_store);
  FakeTime time;
  race_event_setup_quick_race();
  const int player = race_event_quick_race_player();
  EXPECT_GE(player, 1);
  EXPECT_LE(player, 5);
  // From 0.684 to 0.95, five opponents lie 0.0665 apart: 0.684, 0.7505, 0.817, 0.8835, 0.95. Which
  // opponent gets which is left open, hence the sort below.
  const float low = 0.9f * 0.76f, high = 1.9f * 0.5f;
  std::vector<float> abilities;
  for (int i = 0; i < 6; ++i)
    if (i != player) abilities.push_back(race_event_quick_race_slot(i).ability);
  std::sort(abilities.begin(), abilities.end());
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(abilities[size_t(k)], low + (high - low) * float(k) / 4.0f, 1e-5f);
  // Every opponent's car is a Pro Stock of the quick-race list, used in turn.
  int uses[2] = {};
  std::vector<std::string> first;
  for (int i = 0; i < 6; ++i) {
    if (i == player) continue;
    const int e = race_event_quick_race_slot(i).shop_entry;
    ASSERT_TRUE(e == 0 || e == 1) << e;
    ++uses[e];
    first.push_back(race_event_quick_race_slot(i).name);
  }
  // Five opponents share two cars, so this difference is even and the bound of 1 leaves one split:
  // 2 uses of entry 0 and 3 of entry 1.
  EXPECT_LE(std::abs(uses[0] + 1 - uses[1]), 1);  // the garage car counts once
  // The same tick, the same field.
  race_event_setup_quick_race();
  // k counts the opponents alone, as first was filled. A player placed in another slot the second
  // time would show up here as a wrong name.
  for (int i = 0, k = 0; i < 6; ++i) {
    if (i != player) {
      EXPECT_EQ(race_event_quick_race_slot(i).name, first[size_t(k++)]);
    }
  }
}

// Each step mends the setting that stopped the one before, so the next check is reached: 16
// opponents and the player make 17 cars, 2 opponents pass but the name is missing, and with a name
// the number 100 is refused.
TEST_F(SessionCars, QuickRaceChecksThePlayersDetails) {
  drivers(1, 3);
  set_root("quick race opponents", 16);
  EXPECT_FATAL(race_event_setup_quick_race(),
               "must be between 2 and 16 cars in quick race (found 17)");
  set_root("quick race opponents", 2);
  EXPECT_FATAL(race_event_setup_quick_race(), "quick race name missing");
  set_root("quick race name", "P");
  set_root("quick race number", 100);
  EXPECT_FATAL(race_event_setup_quick_race(), "invalid player number 100");
}

TEST_F(SessionCars, PlayersCarTakesTheGarageSetUp) {
  // The set-up replaces or scales what is loaded here, so the parameters come first and the base
  // values are kept for the comparisons.
  car_load_params(0);
  CarState& c = cars[0];
  const float rear_radius = c.wheels[kWheelRearLeft].radius;
  const float base_accel = c.acceleration_factor;
  g_garage.wheels[0].toe = 1.0f;
  g_garage.wheels[1].toe = 1.0f;
  g_garage.wheels[2].tire_size = 96.0f;
  g_garage.wheels[3].tire_size = 100.0f;
  g_garage.engine_factor = 1.1f;
  g_garage.race_wear_condition = 0.75f;
  set_root("car damage", 0);
  static int damaged = 0;
  SessionCarNeighbours n = fake_shop();
  n.apply_engine_condition = [](int car) { cars[car].engine_damage = 0.75; };
  n.apply_part_conditions = [](int) { ++damaged; };
  race_event_set_car_neighbours(&n);
  race_event_setup_player_car(0);
  // One degree is 0.017453292 radians; the same garage toe gets opposite signs on the two front
  // wheels.
  EXPECT_FLOAT_EQ(c.wheels[0].toe, -0.017453292f);
  EXPECT_FLOAT_EQ(c.wheels[1].toe, 0.017453292f);
  // The fake shop's rear circumference is 100, so a tyre of 96 gives 0.96 of the loaded radius,
  // and the factor 1.05 makes that 1.008.
  EXPECT_FLOAT_EQ(c.wheels[2].radius, rear_radius * 96.0f * 1.05f / 100.0f);
  EXPECT_FLOAT_EQ(c.wheels[3].radius, rear_radius * 100.0f * 1.05f / 100.0f);
  // The demo car's store names no tyre wear maximum.
  EXPECT_EQ(c.wheels[1].wear_max, 48000);
  EXPECT_EQ(c.damage_tolerance, 1.0f);
  EXPECT_FLOAT_EQ(c.engine_power, 0.6f);
  EXPECT_FLOAT_EQ(c.acceleration_factor, base_accel * 1.1f);
  // The wear is what the race wear condition lacks of 1: 1 - 0.75.
  EXPECT_DOUBLE_EQ(c.session_wear, 0.25);
  EXPECT_FLOAT_EQ(c.gears[c.num_gears].rev_ratio, 4.8f);
  EXPECT_FLOAT_EQ(c.wheels[2].max_travel, 6.0f * 0.11684f);
  EXPECT_EQ(damaged, 1);
  // The tyre widths by class: the rears sum to k, the fronts to 1.83263.
  EXPECT_FLOAT_EQ(c.wheels[2].tyre_width + c.wheels[3].tyre_width,
                  c.rear_tyre_width_factor * 2.4054f);
  EXPECT_FLOAT_EQ(c.wheels[0].tyre_width + c.wheels[1].tyre_width, 1.83263f);
}

TEST_F(SessionCars, DamageLevelPicksTheCarsToleranceAndAFreshComputerCar) {
  car_load_params(2);
  write_store_sections("cars/demo/car.str", "[damage]\r\n\r\ndamage tol = {4.0,6.0}\r\n");
  // The catalogues were read before car.str changed, so they are freed and read again.
  carlist_free();
  tracklist_free();
  skinlist_free();
  build_catalogues();
  skinlist_init();
  set_race_option(&RaceSettings::car_damage, 2);
  // Left over as if from an earlier race: the set-up has to clear both, and with the damage gone
  // the engine power is back at 1.
  cars[2].engine_damage = 0.9;
  cars[2].retired = 1;
  race_event_setup_ai_car(2, 1);
  EXPECT_EQ(cars[2].damage_tolerance, 6.0f);
  EXPECT_EQ(cars[2].retired, 0);
  EXPECT_EQ(cars[2].engine_damage, 0.0);
  EXPECT_EQ(cars[2].engine_power, 1.0f);
}

}  // namespace
