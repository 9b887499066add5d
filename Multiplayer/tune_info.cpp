/*
 * Carries a car's set-up from one client to the others. Sending runs from the garage car through
 * tune_info_from_garage_car and tune_info_write to the send hook; receiving runs through
 * tune_info_parse, then held, then apply, and that order matters because apply uses the values
 * without checking them. Writer and parser walk the same for_each_field, which keeps their layouts
 * equal. Several steps of apply multiply what the car already holds, so they count on a car that
 * still has its unscaled values.
 */
#include "Multiplayer/tune_info.h"

#include <algorithm>
#include <cmath>

#include "catalogue/carlist.h"
#include "core/hook_record.h"
#include "race/car.h"
#include "race/car_setup.h"
#include "race/race_settings.h"
#include "race/session_cars.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

// The defaults let a receiver work unwired: own slot -1 equals no parsed slot, so no record counts
// as the client's own, and a null car name leads slot_car_store to the catalogue's first car.
void drop_message(const uint8_t*, size_t) {}
int no_slot() { return -1; }
int every_slot(int) { return 1; }
const char* first_car(int) { return nullptr; }

const TuneInfoNeighbours kDefaults{
    .send_message = drop_message,
    .local_slot = no_slot,
    .slot_in_use = every_slot,
    .slot_car_name = first_car,
};
TuneInfoNeighbours hooks = kDefaults;

constexpr float kDegrees = 0.017453292f;
constexpr float kSetupUnit = 0.11684f;
// Divisors for size_ratio, one for each wheel: a tyre of size 84 on wheel 0 gives 1.0.
constexpr float kNewCarTyreSize[4] = {84.0f, 84.5f, 96.0f, 105.0f};
// Indexed by compound without a check, so the compound must already be held to 0..4.
constexpr float kCompoundGrip[5] = {1.02f, 1.01f, 1.0f, 0.99f, 0.98f};
// In radians, about 0.122 to 0.873, as the record carries the lock.
constexpr float kMinLock = 7.0f * kDegrees, kMaxLock = 50.0f * kDegrees;

// The record's fields in order: a float or an int32 at each offset.
enum class Kind : uint8_t { kFloat, kInt };
struct Field {
  size_t offset;
  Kind kind;
};

template <typename Visit>
void for_each_field(TuneInfo& t, Visit&& visit) {
  // Offsets are spelled out rather than taken from the struct, so reordering or padding TuneInfo
  // does not alter the record. The visitor receives a float or an int32 pointer and must accept
  // both. Wheel 2, for example, starts at 4 + 112 = 116 and has its compound at 160.
  for (int k = 0; k < 4; ++k) {
    TuneWheel& w = t.wheels[k];
    const size_t base = 4 + 56 * size_t(k);
    float* floats[] = {&w.toe,         &w.offset,       &w.radius_factor, &w.size_ratio,
                       &w.brake_share, &w.weight_share, &w.travel,        &w.torsion,
                       &w.compression, &w.rebound,      &w.pressure};
    // The eleven floats fill offsets 0 to 40 of the block; the integer compound at 44 breaks the
    // run, so the rest are visited one by one.
    for (size_t i = 0; i < std::size(floats); ++i) visit(base + 4 * i, floats[i]);
    visit(base + 44, &w.compound);
    visit(base + 48, &w.width_factor);
    visit(base + 52, &w.max_width_factor);
  }
  visit(228, &t.steering_lock);
  for (int g = 0; g < 4; ++g) visit(232 + 4 * size_t(g), &t.gear_ratios[g]);
  visit(248, &t.final_drive);
  visit(252, &t.engine_power_factor);
  visit(256, &t.brakes_level);
  visit(260, &t.brake_factor);
  visit(264, &t.suspension_level);
  visit(268, &t.chassis_damage_resistance);
  visit(272, &t.engine_damage_resistance);
}

// Bounds a factor to 0.25..4, so 9 becomes 4. A NaN would pass through std::clamp unchanged, which
// is why tune_info_parse refuses it beforehand.
float factor(float v) { return std::clamp(v, kTuneMinFactor, kTuneMaxFactor); }

// Every value held to what a player could choose (the set-up accessors
// hold the set-up values themselves).
TuneInfo held(TuneInfo t) {
  for (TuneWheel& w : t.wheels) {
    // Keeps the compound a valid index for kCompoundGrip in apply.
    w.compound = std::clamp(w.compound, 0, 4);
    w.radius_factor = factor(w.radius_factor);
    w.size_ratio = factor(w.size_ratio);
    w.width_factor = factor(w.width_factor);
    w.max_width_factor = factor(w.max_width_factor);
  }
  t.steering_lock = std::clamp(t.steering_lock, kMinLock, kMaxLock);
  t.engine_power_factor = factor(t.engine_power_factor);
  t.brake_factor = factor(t.brake_factor);
  t.brakes_level = std::clamp(t.brakes_level, 0, kTuneMaxLevel);
  t.suspension_level = std::clamp(t.suspension_level, 0, 2);
  t.chassis_damage_resistance = factor(t.chassis_damage_resistance);
  t.engine_damage_resistance = factor(t.engine_damage_resistance);
  return t;
}

// A missing or unknown car name falls back to catalogue entry 0, so the result is null when the
// catalogue is empty; callers have to allow for that.
Store* slot_car_store(int slot) {
  const char* name = hooks.slot_car_name(slot);
  int index = name ? carlist_find_car(name) : -1;
  if (index < 0 && !carlist_stores.empty()) index = 0;
  return index < 0 ? nullptr : carlist_stores[size_t(index)];
}

// Reads one element of an array in the store's current section. A missing array and an index past
// its end both give def, so a car file with fewer entries than compounds still works.
float float_at(Store* s, const char* key, int i, float def) {
  int count = 0;
  const float* v = store_get_float_array(s, key, &count, nullptr);
  return v && i >= 0 && i < count ? v[i] : def;
}
int int_at(Store* s, const char* key, int i, int def) {
  int count = 0;
  const int* v = store_get_int_array(s, key, &count, nullptr);
  return v && i >= 0 && i < count ? v[i] : def;
}

// Expects a slot inside cars and a record that has been through held.
void apply(int slot, const TuneInfo& t) {
  CarState* c = &cars[slot];
  for (int w = 0; w < 4; ++w) car_set_wheel_toe(c, w, t.wheels[w].toe);
  for (int w = 0; w < 4; ++w) car_set_wheel_offset(c, w, t.wheels[w].offset);
  c->steeringfarangleradians = t.steering_lock;
  for (int w = 0; w < 4; ++w) {
    const TuneWheel& tw = t.wheels[w];
    race_event_car_neighbours().set_wheel_scale(slot, w, tw.radius_factor, tw.size_ratio,
                                                tw.max_width_factor);
    float radius = 0.0f, width = 0.0f;
    // Scales the radius the car has now: 0.30 with a factor of 1.1 becomes 0.33. A wheel whose
    // size cannot be read is left as it is.
    if (car_get_wheel_radius(c, w, &radius)) car_set_wheel_radius(c, w, radius * tw.radius_factor);
    if (car_get_tyre_width(c, w, &width)) car_set_tyre_width(c, w, width * tw.width_factor);
  }
  for (int w = 0; w < 4; ++w) {
    // Stored before the wear loop below, which reads the compound back as its table index.
    c->wheels[w].tyre_compound = t.wheels[w].compound;
    c->wheels[w].tyre_condition = 1.0;
  }
  Store* store = slot_car_store(slot);
  // Both race settings must be on for a compound to change grip; otherwise tyre_grip_scale keeps
  // the value it had.
  const bool compounds =
      race_settings().tyre_compounds_affect_traction && race_settings().tyre_wear;
  // Push and pop stand under the same null test, so the store leaves with the section it came
  // with.
  if (store) store_push_section(store, "tyres");
  for (int w = 0; w < 4; ++w) {
    CarWheel& wheel = c->wheels[w];
    const int k = wheel.tyre_compound;
    // The same default serves for a missing store and for a missing entry.
    wheel.wear_min = store ? int_at(store, "tyre wear minimum", k, 20000) : 20000;
    wheel.wear_max = store ? int_at(store, "tyre wear maximum", k, 48000) : 48000;
    wheel.min_grip = store ? float_at(store, "minimum prop", k, 0.85f) : 0.85f;
    if (compounds)
      wheel.tyre_grip_scale =
          store ? float_at(store, "tyre compounds effect", k, kCompoundGrip[k]) : kCompoundGrip[k];
  }
  if (store) store_pop_section(store);
  for (int w = 0; w < 4; ++w) car_set_wheel_brake(c, w, t.wheels[w].brake_share);
  car_set_corner_weights(c, t.wheels[0].weight_share, t.wheels[1].weight_share,
                         t.wheels[2].weight_share, t.wheels[3].weight_share);
  CarConditions& k = c->conditions;
  // The engine's power is what the physics' acceleration factor scales.
  c->acceleration_factor *= t.engine_power_factor;
  k.engine_condition = 1.0;
  k.engine_damage_resistance = t.engine_damage_resistance;
  car_set_gear_ratios(c, t.gear_ratios, 4, t.final_drive);
  k.gearbox_condition = 1.0;
  c->gearbox_wear = 0.0;
  // The record carries no wear or damage, so the car's parts start whole: conditions at 1, wear
  // and damage at 0.
  for (double& part : k.part_conditions) part = 1.0;
  c->engine_damage = 0.0;
  k.chassis_damage_resistance = t.chassis_damage_resistance;
  for (int w = 0; w < 4; ++w) car_set_max_travel(c, w, t.wheels[w].travel);
  k.suspension_kind = t.suspension_level;
  for (int w = 0; w < 4; ++w) {
    car_set_spring_strength(c, w, t.wheels[w].torsion);
    car_set_bump_damping(c, w, t.wheels[w].compression);
    car_set_rebound_damping(c, w, t.wheels[w].rebound);
  }
  for (int w = 0; w < 4; ++w) car_set_tyre_pressure(c, w, t.wheels[w].pressure);
  k.brakes_level = t.brakes_level;
  // Multiplies the strength already there, as with acceleration_factor above.
  c->brake_strength *= t.brake_factor;
}

}  // namespace

void tune_info_set_neighbours(const TuneInfoNeighbours* neighbours) {
  hook_record_install("TuneInfoNeighbours", &hooks, neighbours, kDefaults);
}

void tune_info_from_garage_car(const GarageCar& g, TuneInfo* out) {
  const ShopQueries& shop = race_event_car_neighbours().shop;
  // Starting at 1 keeps the divisions below defined if the query leaves a value alone.
  float front = 1.0f, rear = 1.0f;
  shop.wheel_circumferences(g.shop_entry, &front, &rear);
  const float widest = shop.max_tire_width_factor(g.shop_entry);
  *out = TuneInfo{};
  for (int w = 0; w < 4; ++w) {
    const WheelSetup& s = g.wheels[w];
    TuneWheel& t = out->wheels[w];
    const float toe = s.toe * kDegrees;
    // The sign flips on the left wheels, so equal toe settings mirror each other: 2 degrees is
    // about -0.035 on wheel 0 and +0.035 on wheel 1.
    t.toe = w == 0 || w == 2 ? -toe : toe;
    t.offset = s.offset * kSetupUnit;
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear pair.
    const float circumference = w < 2 ? front : rear;
    // A tyre size of 100 on a circumference of 105 gives 1.0. The guard matters beyond this wheel:
    // dividing by zero would give a value that is not finite, and the receiver would refuse the
    // whole record.
    t.radius_factor = circumference > 0.0f ? s.tire_size * 1.05f / circumference : 1.0f;
    t.size_ratio = s.tire_size / kNewCarTyreSize[w];
    t.brake_share = s.brake_share;
    t.weight_share = s.weight_share;
    t.travel = s.travel * kSetupUnit;
    t.torsion = s.torsion;
    t.compression = s.compression;
    t.rebound = s.rebound;
    t.pressure = s.pressure;
    t.compound = s.compound;
    // Both width factors build on radius_factor, which therefore has to be computed first.
    t.width_factor = t.radius_factor * g.tire_width_factor;
    t.max_width_factor = t.radius_factor * widest;
  }
  out->steering_lock = g.steering_lock * kDegrees;
  for (int i = 0; i < 4; ++i) out->gear_ratios[i] = g.gear_ratio[i];
  out->final_drive = g.final_drive;
  // Five parts are folded into one number, and the receiver bounds their product, not the parts.
  out->engine_power_factor = g.engine_factor * g.exhaust_factor * g.carburetor_factor *
                             g.gearbox_factor * g.performance_factor;
  out->brakes_level = g.brakes_level;
  out->brake_factor = g.brake_factor;
  out->suspension_level = g.suspension_level;
  out->chassis_damage_resistance = shop.chassis_damage_resistance(g.shop_entry);
  out->engine_damage_resistance = g.engine_damage_resistance;
}

bool tune_info_write(ByteWriter& out, int slot, const TuneInfo& info) {
  if (slot < 0 || slot > 15) return false;
  // Zero-filled, so the two unused bytes after the slot go out as 0.
  std::vector<uint8_t> bytes(kTuneInfoBytes, 0);
  bytes[0] = kTuneInfoType;
  bytes[1] = uint8_t(slot);
  // for_each_field needs a record it may modify, hence the copy of the const argument.
  TuneInfo copy = info;
  for_each_field(copy, [&](size_t at, auto* value) {
    uint32_t bits;
    std::memcpy(&bits, value, 4);
    // Shifting fixes the byte order whatever the host's: 1.0f is 0x3F800000 and goes out as 00 00
    // 80 3F.
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(bits >> (8 * i));
  });
  out.write_bytes(bytes.data(), bytes.size());
  return true;
}

// On false the caller's slot is untouched, but out may already hold part of the record and must
// not be used.
bool tune_info_parse(const uint8_t* data, size_t size, int* slot, TuneInfo* out) {
  if (size != kTuneInfoBytes) return false;
  ByteReader in(data, size);
  if (in.read_u8() != kTuneInfoType) return false;
  const int s = in.read_u8();
  if (s > 15) return false;
  *out = TuneInfo{};
  bool finite = true;
  for_each_field(*out, [&](size_t at, auto* value) {
    // Seeking to the table's offset also skips the two unused bytes.
    in.seek(at);
    // The pointer's type picks the reading, so a field's type in TuneInfo decides how its four
    // bytes are taken.
    if constexpr (std::is_same_v<decltype(value), float*>) {
      *value = in.read_le_f32();
      finite = finite && std::isfinite(*value);
    } else {
      *value = in.read_le_s32();
    }
  });
  if (!in.ok() || !finite) return false;
  *slot = s;
  return true;
}

void tune_info_send_own(int slot) {
  const GarageCar* g = race_event_car_neighbours().garage_current_car();
  // Without a current garage car nothing is sent.
  if (!g) return;
  TuneInfo info;
  tune_info_from_garage_car(*g, &info);
  ByteWriter out;
  if (tune_info_write(out, slot, info)) hooks.send_message(out.buffer().data(), out.size());
}

float tune_info_damage_tolerance(int slot) {
  store_push_section(main_store, "comms settings");
  const int level = store_get_int(main_store, "game damage", 0);
  store_pop_section(main_store);
  Store* store = slot_car_store(slot);
  if (!store) return 10.0f;
  store_push_section(store, "damage");
  // Level 3 reads entry 2, while levels 1 and 0 both read entry 0. A missing entry gives 10, as
  // does a missing store.
  const float tolerance = float_at(store, "damage tol", std::max(level - 1, 0), 10.0f);
  store_pop_section(store);
  return tolerance;
}

int nre_apply_tune_info(const uint8_t* message, size_t size) {
  int slot = -1;
  TuneInfo info;
  if (!tune_info_parse(message, size, &slot, &info)) return 0;
  // The parser has bounded the slot to 0..15; the comparison with car_count keeps it inside the
  // cars in play.
  if (slot == hooks.local_slot() || slot >= car_count || !hooks.slot_in_use(slot)) return 0;
  apply(slot, held(info));
  return 1;
}

void tune_info_test_reset() { hooks = kDefaults; }
