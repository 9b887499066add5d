/*
 * Keeps the player's cars, the index of the current one and a single remembered set-up. A car is
 * built from a shop entry by small helpers, one for each part of the set-up, and the reset
 * functions run the same helpers again with the entry stored in the car. Set-ups also travel to
 * and from files; a loaded one is copied in first and then limited field by field, because a file
 * may hold any value. Index lookups go through `valid`, so a bad index gives null or does nothing,
 * except for a bad set-up list row, which is fatal.
 */
#include "career/garage.h"

#include <cmath>
#include <memory>
#include <vector>

#include "career/loadsave.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/etrace.h"

namespace {

// Indexed by wheel, front left to rear right. Shop data plays no part in the size a new or reset
// wheel gets.
constexpr float kNewTyreSize[4] = {84.0f, 84.5f, 96.0f, 105.0f};
// The offset a new car gets where its shop offset lies outside 0 to 11.
constexpr float kNewCarOffset[4] = {0.0f, 0.0f, 0.0f, 2.0f};
// A shop travel of 0.5 becomes about 4.28 before it is limited.
constexpr float kTravelUnits = 8.558713f;  // car units to set-up units
// Order of preference, not a ranking by index: with only compounds 0 and 3 available, 3 is chosen.
constexpr int kCompoundOrder[kGarageCompounds] = {2, 1, 3, 0, 4};

// The career's: its cars and the current one (-1 none), cleared with one
// assignment when a career starts, is loaded or is left.
struct Garage {
  // Held by pointer so that a car's address stays the same when the vector grows or an earlier car
  // is erased; callers keep references to cars.
  std::vector<std::unique_ptr<GarageCar>> cars;
  int current = -1;
} garage;

// The shop entry acts as the key: -1 means nothing is remembered, and a restore needs the same
// entry in the car.
struct GarageSetupMemory {
  int shop_entry = -1;
  WheelSetup wheels[4] = {};
  float steering_lock = 0.0f;
  float gear_ratio[4] = {};
  float final_drive = 0.0f;
};
GarageSetupMemory memory;

float limit(SetupValue value, float v, int wheel = 0) {
  return garage_limit_setup(value, v, wheel);
}
// A value that is not a number fails both comparisons and counts as outside.
bool within(SetupValue value, float v, int wheel) {
  const SetupRange& r = loadsave_setup_range(value);
  return v >= r.low[wheel] && v <= r.high[wheel];
}

// `clamp_offsets` decides what happens to an offset out of range. With a range of 0 to 11, a shop
// offset of 13 on the last wheel becomes 2 for a new car, which takes `kNewCarOffset`, but 11 on a
// reset, which takes the nearest limit.
void set_wheel_geometry(GarageCar& g, int entry, bool clamp_offsets) {
  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = g.wheels[k];
    w.toe = limit(SetupValue::kToe, shop_car_toe(entry, k));
    const float offset = shop_car_offset(entry, k);
    if (clamp_offsets)
      w.offset = limit(SetupValue::kOffset, offset);
    else
      w.offset = within(SetupValue::kOffset, offset, k) ? offset : kNewCarOffset[k];
  }
  g.steering_lock = limit(SetupValue::kSteeringLock, shop_car_steering_lock(entry));
  for (int k = 0; k < 4; ++k) g.wheels[k].tire_size = kNewTyreSize[k];
}

// The car's `available` flags must be filled before this runs, as the choice reads them and not
// the shop entry. A car with none available is fatal.
void fit_default_compound(GarageCar& g, int entry) {
  const int compound = garage_default_compound(g);
  if (compound < 0)
    ETRACE_FATAL("skin %s shop car %d has no available compounds?", shop_car_skin(entry),
                 shop_catalogue.car_number[size_t(entry)]);
  for (WheelSetup& w : g.wheels) w.compound = compound;
}

void set_brakes(GarageCar& g, int entry) {
  float brakes[4];
  shop_car_brake_strengths(entry, brakes);
  for (int k = 0; k < 4; ++k) g.wheels[k].brake_share = limit(SetupValue::kBrakeShare, brakes[k]);
}

void set_pressures(GarageCar& g, int entry) {
  float pressures[4];
  shop_car_tire_pressures(entry, pressures);
  for (int k = 0; k < 4; ++k) g.wheels[k].pressure = limit(SetupValue::kPressure, pressures[k], k);
}

// Without `clamp` the shop's ratios go in as they are, even outside the set-up range.
// `garage_load_setup` uses that form and limits the ratios itself at the end.
void set_gears(GarageCar& g, int entry, bool clamp) {
  float gears[4], final_drive = 0.0f;
  shop_car_gear_ratios(entry, gears, &final_drive);
  for (int k = 0; k < 4; ++k)
    g.gear_ratio[k] = clamp ? limit(SetupValue::kGearRatio, gears[k]) : gears[k];
  g.final_drive = clamp ? limit(SetupValue::kFinalDrive, final_drive) : final_drive;
}

// Only travel needs converting to set-up units; the other three are already in the units their
// ranges use.
void set_suspension(GarageCar& g, int entry) {
  float travel[4], torsion[4], compression[4], rebound[4];
  shop_car_max_travels(entry, travel);
  shop_car_torsions(entry, torsion);
  shop_car_compressions(entry, compression);
  shop_car_rebounds(entry, rebound);
  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = g.wheels[k];
    w.travel = limit(SetupValue::kTravel, travel[k] * kTravelUnits);
    w.torsion = limit(SetupValue::kTorsion, torsion[k]);
    w.compression = limit(SetupValue::kCompression, compression[k]);
    w.rebound = limit(SetupValue::kRebound, rebound[k]);
  }
}

bool valid(int index) { return index >= 0 && index < int(garage.cars.size()); }

}  // namespace

float garage_limit(float v, float lo, float hi) {
  if (v > hi) return hi;
  // Written as a negated test because a value that is not a number fails every comparison: it
  // passes the line above and ends here as `lo`.
  if (!(v >= lo)) return lo;  // below the range, or not a number
  return v;
}

float garage_limit_setup(SetupValue value, float v, int wheel) {
  const SetupRange& r = loadsave_setup_range(value);
  // A wheel outside 0..3 uses the range of wheel 0, which keeps the array reads in bounds.
  const int k = wheel >= 0 && wheel < 4 ? wheel : 0;
  return garage_limit(v, r.low[k], r.high[k]);
}

int garage_count() { return int(garage.cars.size()); }
int garage_current_index() { return garage.current; }
// An invalid index leaves the current car as it was, so this cannot be used to select none.
void garage_set_current(int index) {
  if (valid(index)) garage.current = index;
}
GarageCar* garage_car(int index) {
  return valid(index) ? garage.cars[size_t(index)].get() : nullptr;
}
GarageCar* garage_current_car() { return garage_car(garage.current); }

int garage_default_compound(const GarageCar& car) {
  for (int c : kCompoundOrder)
    if (car.compounds[c].available) return c;
  return -1;
}

bool garage_is_two_gear_car(const GarageCar& car) {
  // A missing or unknown car name gives false, and the car's set-up is then handled with four
  // gears.
  const int index = carlist_find_car(car.car ? car.car : "");
  if (index < 0) return false;
  return carlist_get_vehicle_type(index) != kProStock && carlist_class_is_base_type(index) == 1;
}

// The steps depend on each other: the compound flags must be copied before the default compound is
// fitted, and the car joins the list only once it is complete.
int garage_add_car(int entry) {
  auto record = std::make_unique<GarageCar>();
  GarageCar& g = *record;
  g = GarageCar{};
  const int skin = skinlist_get_skin_index(shop_car_skin(entry));
  g.skin = skinlist_names[size_t(skin)].c_str();
  // The record keeps a pointer into the catalogue's own string, so the car name list must not
  // change while the car exists.
  g.car = carlist_names[size_t(carlist_get_car_index(skinlist_get_car(g.skin)))].c_str();
  g.shop_entry = entry;
  g.cost = shop_car_cost(entry);
  g.upgraded = 0;

  set_wheel_geometry(g, entry, false);
  int available[kGarageCompounds];
  shop_car_compounds_available(entry, available);
  for (int c = 0; c < kGarageCompounds; ++c) g.compounds[c].available = available[c];
  // Conditions are read for one wheel across all compounds but stored by compound, then wheel.
  for (int k = 0; k < 4; ++k) {
    float conditions[kGarageCompounds];
    shop_car_tire_conditions(entry, k, conditions);
    for (int c = 0; c < kGarageCompounds; ++c) g.compounds[c].condition[k] = conditions[c];
  }
  fit_default_compound(g, entry);

  g.tire_width_level = shop_car_tire_width_level(entry);
  g.tire_width_factor = shop_car_tire_width_factor(entry);
  set_brakes(g, entry);
  for (WheelSetup& w : g.wheels) w.weight_share = 0.25f;

  g.engine_level = shop_car_engine_level(entry);
  g.engine_factor = shop_car_engine_factor(entry);
  g.engine_damage_resistance = shop_car_engine_damage_resistance(entry);
  g.engine_condition = shop_car_engine_condition(entry);
  g.exhaust_level = shop_car_exhaust_level(entry);
  g.exhaust_factor = shop_car_exhaust_factor(entry);
  g.carburetor_level = shop_car_carburetor_level(entry);
  g.carburetor_factor = shop_car_carburetor_factor(entry);

  set_gears(g, entry, true);
  g.gearbox_level = shop_car_gearbox_level(entry);
  g.gearbox_factor = shop_car_gearbox_factor(entry);
  g.gearbox_damage_resistance = shop_car_gearbox_damage_resistance();
  g.gearbox_tunables = shop_car_gearbox_tunables(entry);
  g.gearbox_condition = shop_car_gearbox_condition(entry);
  g.race_wear_condition = 1.0f;
  const float chassis = shop_car_chassis_condition(entry);
  for (float& c : g.chassis_condition) c = chassis;

  set_suspension(g, entry);
  set_pressures(g, entry);

  g.engine_capacity = shop_car_engine_capacity(entry);
  g.acceleration_factor = shop_car_acceleration_factor(entry);
  g.engine_repair_limit = g.chassis_repair_limit = g.gearbox_repair_limit = 1.0f;
  g.performance_level = shop_car_performance_level(entry);
  g.performance_factor = shop_car_cylinder_heads_factor(entry);
  g.weight_reduction_level = shop_car_weight_reduction_level(entry);
  g.weight_reduction_factor = shop_car_weight_reduction_factor(entry);
  g.brakes_level = shop_car_brakes_level(entry);
  g.brake_factor = shop_car_brake_factor(entry);
  g.suspension_level = shop_car_suspension_level(entry);

  garage.cars.push_back(std::move(record));
  // The return value is the count, one more than the new index: the first car gets index 0 and the
  // call returns 1.
  garage.current = int(garage.cars.size()) - 1;
  return int(garage.cars.size());
}

// Pointers and references to cars are dead after this. The remembered set-up is separate and
// stays.
void garage_clear() { garage = Garage{}; }

int garage_car_class(int index) {
  const GarageCar* g = garage_car(index);
  return g ? carlist_get_class_index(carlist_get_car_index(g->car)) : -1;
}

GarageCar& garage_append_blank_car() {
  garage.cars.push_back(std::make_unique<GarageCar>());
  *garage.cars.back() = GarageCar{};
  return *garage.cars.back();
}

// With three cars and the current index 2, a removal leaves two and the index becomes 1. Removing
// the last remaining car leaves size 0, so the index becomes -1.
void garage_remove_car(int index) {
  if (!valid(index)) return;
  garage.cars.erase(garage.cars.begin() + index);
  if (garage.current >= int(garage.cars.size())) garage.current = int(garage.cars.size()) - 1;
}

// Covers toe, offset, steering lock, tyre size, compound, brakes and pressures. Weight shares and
// suspension also live in the wheels but have resets of their own.
void garage_reset_wheels() {
  GarageCar* g = garage_current_car();
  if (!g) return;
  set_wheel_geometry(*g, g->shop_entry, true);
  fit_default_compound(*g, g->shop_entry);
  set_brakes(*g, g->shop_entry);
  set_pressures(*g, g->shop_entry);
}

void garage_reset_weights() {
  if (GarageCar* g = garage_current_car())
    for (WheelSetup& w : g->wheels) w.weight_share = 0.25f;
}

void garage_reset_gears() {
  if (GarageCar* g = garage_current_car()) set_gears(*g, g->shop_entry, true);
}

void garage_reset_gears_unclamped() {
  if (GarageCar* g = garage_current_car()) set_gears(*g, g->shop_entry, false);
}

void garage_reset_suspension() {
  if (GarageCar* g = garage_current_car()) set_suspension(*g, g->shop_entry);
}

void garage_remember_setup(int index) {
  const GarageCar* g = garage_car(index);
  if (!g) return;
  memory.shop_entry = g->shop_entry;
  // Copies whole wheels, so compound, weight share, pressure and suspension are remembered along
  // with the geometry.
  for (int k = 0; k < 4; ++k) memory.wheels[k] = g->wheels[k];
  memory.steering_lock = g->steering_lock;
  for (int k = 0; k < 4; ++k) memory.gear_ratio[k] = g->gear_ratio[k];
  memory.final_drive = g->final_drive;
}

void garage_restore_setup(int index) {
  GarageCar* g = garage_car(index);
  // The check is on the shop entry and not the index, so the set-up still fits after the car has
  // moved within the list.
  if (!g || memory.shop_entry != g->shop_entry) return;
  for (int k = 0; k < 4; ++k) g->wheels[k] = memory.wheels[k];
  g->steering_lock = memory.steering_lock;
  for (int k = 0; k < 4; ++k) g->gear_ratio[k] = memory.gear_ratio[k];
  g->final_drive = memory.final_drive;
}

// `loadsave_save_setup` reports success as 0; this function turns that into 1.
int garage_save_setup(int index, const char* name) {
  const GarageCar* g = garage_car(index);
  if (!g || !loadsave_setup_name_ok(name)) return 0;
  CarSetup setup;
  for (int k = 0; k < 4; ++k) setup.wheels[k] = g->wheels[k];
  setup.steering_lock = g->steering_lock;
  const bool two_gears = garage_is_two_gear_car(*g);
  for (int k = 0; k < 4; ++k) setup.gear_ratio[k] = two_gears && k >= 2 ? 1.0f : g->gear_ratio[k];
  setup.final_drive = g->final_drive;
  return loadsave_save_setup(&setup, sif_setup_path(name).c_str()) == 0 ? 1 : 0;
}

namespace {

// Corner weights from a file: finite, not negative and summing to 1.
void normalise_weights(GarageCar& g) {
  float sum = 0.0f;
  bool usable = true;
  for (const WheelSetup& w : g.wheels) {
    if (!std::isfinite(w.weight_share) || w.weight_share < 0.0f) usable = false;
    sum += w.weight_share;
  }
  // Four finite shares can still overflow when added, and four zeros would divide by zero, so the
  // sum is tested as well as each share.
  if (!usable || !std::isfinite(sum) || !(sum > 0.0f)) {
    for (WheelSetup& w : g.wheels) w.weight_share = 0.25f;
    return;
  }
  for (WheelSetup& w : g.wheels) w.weight_share /= sum;
}

}  // namespace

// Reads into a local record first and touches the car only after the whole file was accepted. The
// row is checked before the car, so a bad row is fatal even without a car.
int garage_load_setup(int index, int row) {
  const SetupFolderList& list = sif_setup_list();
  if (row < 0 || row >= list.count) ETRACE_FATAL("Attempting to load an invalid setup...?");
  GarageCar* g = garage_car(index);
  if (!g) return 0;
  CarSetup setup;
  // A set-up that cannot be read whole changes nothing of the car.
  if (loadsave_try_load_setup(sif_setup_path(list.entries[size_t(row)].name).c_str(), &setup))
    return 0;
  for (int k = 0; k < 4; ++k) g->wheels[k] = setup.wheels[k];
  g->steering_lock = setup.steering_lock;
  // Puts the shop's ratios in first, so that a two-gear car keeps real third and fourth ratios
  // instead of the 1.0 that saving writes for them. The file's values then replace the gears in
  // use and the final drive.
  set_gears(*g, g->shop_entry, false);
  const bool two_gears = garage_is_two_gear_car(*g);
  for (int k = 0; k < 4; ++k)
    if (k < 2 || !two_gears) g->gear_ratio[k] = setup.gear_ratio[k];
  g->final_drive = setup.final_drive;

  for (int k = 0; k < 4; ++k) {
    WheelSetup& w = g->wheels[k];
    w.toe = limit(SetupValue::kToe, w.toe, k);
    w.offset = limit(SetupValue::kOffset, w.offset, k);
    w.tire_size = limit(SetupValue::kTireSize, w.tire_size, k);
    // A file may name a compound this car does not have; the range test must come first because
    // the value indexes `compounds`.
    if (w.compound < 0 || w.compound >= kGarageCompounds || !g->compounds[w.compound].available) {
      w.compound = garage_default_compound(*g);
      if (w.compound < 0) ETRACE_FATAL("car has no available compounds??");
    }
    w.brake_share = limit(SetupValue::kBrakeShare, w.brake_share, k);
    w.travel = limit(SetupValue::kTravel, w.travel, k);
    w.torsion = limit(SetupValue::kTorsion, w.torsion, k);
    w.compression = limit(SetupValue::kCompression, w.compression, k);
    w.rebound = limit(SetupValue::kRebound, w.rebound, k);
    w.pressure = limit(SetupValue::kPressure, w.pressure, k);
  }
  // Shares have no range in this pass; they are made to sum to 1 instead.
  normalise_weights(*g);
  g->steering_lock = limit(SetupValue::kSteeringLock, g->steering_lock);
  for (float& ratio : g->gear_ratio) ratio = limit(SetupValue::kGearRatio, ratio);
  g->final_drive = limit(SetupValue::kFinalDrive, g->final_drive);
  return 1;
}

float garage_chassis_condition(const GarageCar& car) {
  float sum = 0.0f;
  for (float c : car.chassis_condition) sum += c;
  // 0.125 is one eighth, for the eight chassis parts.
  return sum * 0.125f;
}

// Only the compound fitted on each wheel is looked at, so worn tyres of another compound do not
// count. A condition of exactly 0.1 passes.
int garage_car_needs_repair(int index) {
  const GarageCar* g = garage_car(index);
  if (!g) return 0;
  constexpr float kWorn = 0.1f;
  for (int k = 0; k < 4; ++k) {
    const int compound = g->wheels[k].compound;
    if (compound >= 0 && compound < kGarageCompounds && g->compounds[compound].condition[k] < kWorn)
      return 1;
  }
  for (float c : g->chassis_condition)
    if (c < kWorn) return 1;
  return g->gearbox_condition < kWorn || g->engine_condition < kWorn ? 1 : 0;
}

// `garage_clear` leaves the remembered set-up alone, so it is emptied here too.
void garage_test_reset() {
  garage_clear();
  memory = GarageSetupMemory{};
}
