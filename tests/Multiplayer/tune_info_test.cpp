// Tune info: the record's round trip, what a receiver refuses, ignores and
// holds to a player's choices, and what it applies to the slot's car.
#include "Multiplayer/tune_info.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "catalogue/carlist.h"
#include "race/car.h"
#include "race/car_setup.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/race/oval_world.h"
#include "tests/race/race_option.h"

namespace {

// Tests here turn a known garage car into a TuneInfo, write it to bytes, and parse those bytes or
// hand them to nre_apply_tune_info, whose effect is read from the global cars array. The fixture
// builds a three-car world and resets the module and the race settings around every test, because
// they are shared state. Where a test edits a store or an option, it does so before applying the
// record, as the result depends on them. Slot 1 is the usual receiver: the hooks report slot 0 as
// the local player's and slot 2 as not in use.
constexpr float kDeg = 0.017453292f;

// Sizes, brake shares and compounds differ from wheel to wheel, so a record that swapped two
// wheels would not pass for a correct one.
GarageCar garage_car() {
  GarageCar g{};
  g.car = "demo";
  g.shop_entry = 0;
  const float sizes[4] = {84.0f, 84.5f, 96.0f, 100.0f};
  for (int w = 0; w < 4; ++w) {
    WheelSetup& s = g.wheels[w];
    s.toe = 1.5f;
    s.offset = 4.0f;
    s.tire_size = sizes[w];
    s.brake_share = 0.4f + 0.05f * float(w);
    s.weight_share = 0.25f;
    s.travel = 8.0f;
    s.torsion = 1.2f;
    s.compression = 0.3f;
    s.rebound = 0.6f;
    s.pressure = 12.0f;
    // The compound equals the wheel index. The fixed-effects test relies on this to see compounds
    // 0 to 3 on one car.
    s.compound = w;
  }
  g.steering_lock = 20.0f;
  g.tire_width_factor = 1.1f;
  g.engine_factor = 1.2f;
  // Neutral factors, so the combined engine power factor of 1.2 expected later comes from
  // engine_factor alone.
  g.exhaust_factor = g.carburetor_factor = g.gearbox_factor = g.performance_factor = 1.0f;
  g.engine_damage_resistance = 1.5f;
  const float ratios[4] = {2.5f, 1.8f, 1.3f, 1.0f};
  for (int i = 0; i < 4; ++i) g.gear_ratio[i] = ratios[i];
  g.final_drive = 5.0f;
  g.brakes_level = 2;
  g.brake_factor = 1.1f;
  g.suspension_level = 1;
  return g;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and cannot stand
// in a function that returns bytes.
std::vector<uint8_t> record(int slot, const TuneInfo& t) {
  ByteWriter out;
  EXPECT_TRUE(tune_info_write(out, slot, t));
  return out.buffer();
}

// Empties the demo car's "tyres" arrays (a store keeps its keys; an empty
// array is one without entries).
void without_tyre_arrays() {
  // The edit goes to the demo car's own store, found through the car list, so the world has to
  // exist before this is called.
  Store* store = carlist_stores[size_t(carlist_find_car("demo"))];
  store_push_section(store, "tyres");
  for (const char* key : {"tyre wear minimum", "tyre wear maximum"})
    store_set_int_array(store, key, nullptr, 0);
  for (const char* key : {"minimum prop", "tyre compounds effect"})
    store_set_float_array(store, key, nullptr, 0);
  store_pop_section(store);
}

int local_slot() { return 0; }
// Answers yes for slots outside the three-car world too, so when slot 9 or 16 is refused, this
// hook's answer is not the reason.
int in_use(int slot) { return slot != 2; }

class TuneInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<OvalWorld>(3, kControlNone);
    race_settings_test_reset();
    tune_info_test_reset();
    // Static because only its address is handed over; the table has to outlive SetUp for the hooks
    // to be called from the test body.
    static const TuneInfoNeighbours hooks{.send_message = nullptr,
                                          .local_slot = local_slot,
                                          .slot_in_use = in_use,
                                          .slot_car_name = nullptr};
    tune_info_set_neighbours(&hooks);
    // Comes after the world is built, since the conversion measures tyre sizes against the demo
    // car's data.
    tune_info_from_garage_car(garage_car(), &info_);
  }
  void TearDown() override {
    tune_info_test_reset();
    race_settings_test_reset();
    world_.reset();
  }
  std::unique_ptr<OvalWorld> world_;
  TuneInfo info_{};
};

TEST_F(TuneInfoTest, RecordRoundTripsAndCarriesTheGarageCarsValues) {
  // Slot 5 has no car in this world. Writing and parsing still accept it; whether a slot may be
  // changed is decided when the record is applied.
  const std::vector<uint8_t> bytes = record(5, info_);
  ASSERT_EQ(bytes.size(), 276u);
  EXPECT_EQ(bytes[0], 55);
  EXPECT_EQ(bytes[1], 5);
  int slot = -1;
  TuneInfo back;
  ASSERT_TRUE(tune_info_parse(bytes.data(), bytes.size(), &slot, &back));
  EXPECT_EQ(slot, 5);
  EXPECT_EQ(std::memcmp(&back, &info_, sizeof back), 0);
  // The garage car's values: toe negated on the left, the tyre size against
  // the new car's, the lock in radians, the engine factors multiplied.
  EXPECT_FLOAT_EQ(back.wheels[0].toe, -1.5f * kDeg);
  EXPECT_FLOAT_EQ(back.wheels[1].toe, 1.5f * kDeg);
  EXPECT_FLOAT_EQ(back.wheels[2].toe, -1.5f * kDeg);
  EXPECT_FLOAT_EQ(back.wheels[3].toe, 1.5f * kDeg);
  EXPECT_FLOAT_EQ(back.wheels[0].size_ratio, 1.0f);
  // Wheel 3 has size 100 against the new car's 105, a ratio of about 0.952, while wheel 0 matches
  // its new size and gives exactly 1.
  EXPECT_FLOAT_EQ(back.wheels[3].size_ratio, 100.0f / 105.0f);
  EXPECT_FLOAT_EQ(back.wheels[1].offset, 4.0f * 0.11684f);
  EXPECT_FLOAT_EQ(back.steering_lock, 20.0f * kDeg);
  EXPECT_FLOAT_EQ(back.engine_power_factor, 1.2f);
  // The offsets of the layout: +228 lock, +256 brakes level, +272 the last.
  float lock;
  std::memcpy(&lock, &bytes[228], 4);
  EXPECT_EQ(lock, back.steering_lock);
  int32_t level;
  std::memcpy(&level, &bytes[256], 4);
  EXPECT_EQ(level, 2);
  int32_t compound3;
  // A 4-byte header is followed by 56 bytes per wheel, so wheel 3 starts at 172 and its compound
  // lies at 216.
  std::memcpy(&compound3, &bytes[4 + 3 * 56 + 44], 4);
  EXPECT_EQ(compound3, 3);
}

TEST_F(TuneInfoTest, BrokenRecordsAreRefusedWhole) {
  // Addressed to slot 1, which is in use and not local, so only the damage done below can cause
  // the refusal.
  const std::vector<uint8_t> good = record(1, info_);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1), longer = good, type = good,
                                                              slot = good, nan = good, inf = good;
  longer.push_back(0);
  type[0] = 54;
  // 15 is the highest slot number, so 16 is the first one out of range.
  slot[1] = 16;
  const uint32_t n = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  std::memcpy(&nan[4 + 56 + 40], &n, 4);  // wheel 1's pressure
  const uint32_t i = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  // These are the four bytes just before the brakes level at 256, so the check for finite values
  // has to reach past the wheel blocks.
  std::memcpy(&inf[252], &i, 4);
  // Compared after every case, to show that a refused record leaves no partly applied values
  // behind.
  const float toe_before = cars[1].wheels[1].toe;
  for (const Case& c : {Case{"short", shorter}, Case{"long", longer}, Case{"type", type},
                        Case{"slot", slot}, Case{"NaN", nan}, Case{"infinity", inf}}) {
    EXPECT_EQ(nre_apply_tune_info(c.bytes.data(), c.bytes.size()), 0) << c.what;
    EXPECT_EQ(cars[1].wheels[1].toe, toe_before) << c.what;
  }
}

TEST_F(TuneInfoTest, TheOwnSlotAndSlotsNotInUseAreIgnored) {
  for (int slot : {0, 2, 9}) {
    // Slot 9 has no car to compare, so slot 1 is copied merely to give the variable a value; the
    // comparison below is skipped for it.
    const CarState before = cars[slot < 3 ? slot : 1];
    const std::vector<uint8_t> bytes = record(slot, info_);
    EXPECT_EQ(nre_apply_tune_info(bytes.data(), bytes.size()), 0) << slot;
    if (slot < 3) {
      EXPECT_EQ(std::memcmp(&before.wheels, &cars[slot].wheels, sizeof before.wheels), 0) << slot;
    }
  }
}

TEST_F(TuneInfoTest, ApplyingSetsTheCarUpWithValuesHeldToAPlayersChoices) {
  TuneInfo t = info_;
  t.wheels[0].compound = 9;  // beyond the compound table
  t.steering_lock = 3.0f;    // 172 degrees
  t.wheels[1].toe = 1.0f;    // 57 degrees
  t.wheels[2].pressure = 400.0f;
  t.suspension_level = -4;
  t.engine_power_factor = 1e9f;
  // The power factor multiplies what the car already has, so the earlier value is needed to work
  // out the expected one.
  const float accel_before = cars[1].acceleration_factor;
  without_tyre_arrays();
  const std::vector<uint8_t> bytes = record(1, t);
  ASSERT_EQ(nre_apply_tune_info(bytes.data(), bytes.size()), 1);
  const CarState& c = cars[1];
  // The excessive values end at their nearest limit: compound 9 becomes 4, the 172 degree lock 50
  // degrees, the 57 degree toe 10 degrees, pressure 400 becomes 16 and suspension level -4 becomes
  // 0.
  EXPECT_EQ(c.wheels[0].tyre_compound, 4);
  EXPECT_FLOAT_EQ(c.steeringfarangleradians, 50.0f * kDeg);
  EXPECT_NEAR(c.wheels[1].toe, 10.0f * kDeg, 1e-5f);
  EXPECT_FLOAT_EQ(c.wheels[2].tyre_pressure, 16.0f);
  EXPECT_EQ(c.conditions.suspension_kind, 0);
  EXPECT_FLOAT_EQ(c.acceleration_factor, accel_before * kTuneMaxFactor);
  // A level within range passes through unchanged, so the limits do not disturb ordinary choices.
  EXPECT_EQ(c.conditions.brakes_level, 2);
  EXPECT_EQ(c.conditions.engine_condition, 1.0);
  EXPECT_EQ(c.wheels[3].tyre_condition, 1.0);
  EXPECT_FLOAT_EQ(c.conditions.engine_damage_resistance, 1.5f);
  // A store without "tyres" arrays: the defaults.
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(c.wheels[w].wear_min, 20000);
    EXPECT_EQ(c.wheels[w].wear_max, 48000);
    EXPECT_FLOAT_EQ(c.wheels[w].min_grip, 0.85f);
  }
}

TEST_F(TuneInfoTest, FixedCompoundEffectsWhenBothOptionsAreOnAndTheStoreHasNone) {
  without_tyre_arrays();
  set_race_option(&RaceSettings::tyre_wear, 1);
  set_race_option(&RaceSettings::tyre_compounds_affect_traction, 1);
  const std::vector<uint8_t> bytes = record(1, info_);
  ASSERT_EQ(nre_apply_tune_info(bytes.data(), bytes.size()), 1);
  // With the effects array empty, the scale falls by 0.01 per compound, from 1.02 for compound 0
  // to 0.99 for compound 3.
  const float expected[4] = {1.02f, 1.01f, 1.0f, 0.99f};  // compounds 0..3
  for (int w = 0; w < 4; ++w) EXPECT_FLOAT_EQ(cars[1].wheels[w].tyre_grip_scale, expected[w]);
}

TEST_F(TuneInfoTest, DamageToleranceAtLevelZeroReadsTheFirstEntry) {
  Store* store = carlist_stores[size_t(carlist_find_car("demo"))];
  store_push_section(store, "damage");
  const float tol[3] = {4.0f, 6.0f, 8.0f};
  store_set_float_array(store, "damage tol", tol, 3);
  store_pop_section(store);
  for (int level : {0, 1, 3}) {
    store_push_section(main_store, "comms settings");
    store_set_int(main_store, "game damage", level);
    store_pop_section(main_store);
    // The level counts from 1 while the array counts from 0: level 1 reads tol[0] = 4 and level 3
    // reads tol[2] = 8. Level 0 would give index -1, so it shares the first entry with level 1.
    EXPECT_FLOAT_EQ(tune_info_damage_tolerance(1), tol[level > 0 ? level - 1 : 0]) << level;
  }
}

}  // namespace
