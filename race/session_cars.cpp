/*
 * Equips the cars in the race slots: the player's from the current garage car, a computer driver's
 * from a shop entry, both through shared wheel, width and damage steps. The quick race draws
 * drivers from a store file, spreads abilities over them, picks shop cars of the player's class
 * and then sets up each slot; the demo race only hands out skins. Garage, shop and skin data come
 * through `hooks`, and the quick race keeps its result in `quick` and `quick_player`. Set-up
 * multiplies into values the car already holds, such as wheel radius, acceleration and brake
 * strength, so repeating it on a slot without restoring them compounds the factors.
 */
#include "race/session_cars.h"
#include "core/hook_record.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/sponsor_dirs.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "platform/time.h"
#include "race/car_hooks.h"
#include "race/car_setup.h"
#include "race/race_settings.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr float kDegrees = 0.017453292f;  // radians per degree
constexpr float kSetupUnit = 0.11684f;    // car units per set-up unit
// Tyre sizes of the default wheels: front left, front right, rear left, rear right.
constexpr float kDefaultTyreSize[kCarWheels] = {84.0f, 84.5f, 96.0f, 105.0f};
// Indexed by compound 0..4; used for the player's wheels when the car's store gives no figure.
constexpr float kCompoundGrip[5] = {1.02f, 1.01f, 1.0f, 0.99f, 0.98f};
constexpr int kMaxNumber = 99;
// The numbered shop entries tried for a driver's skin, suffixes 0 to 10.
constexpr int kShopCarsPerSkin = 11;

// --- defaults ----------------------------------------------------------------

void circumferences(int, float* front, float* rear) {
  // The default tyres keep their size.
  *front = kDefaultTyreSize[0] * 1.05f;
  *rear = kDefaultTyreSize[2] * 1.05f;
}
float one(int) { return 1.0f; }
float no_angle(int, int) { return 0.0f; }
void four_halves(int, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = 0.5f;
}
void pressures(int, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = 12.0f;
}
int zero(int) { return 0; }
int suspension(int) { return 2; }
int no_car(const char*) { return -1; }
const char* no_text(int) { return ""; }
int no_count() { return 0; }
int no_entry(int) { return -1; }
const GarageCar* no_garage_car() { return nullptr; }
void no_skin(const char*, int, int, int, const char*) {}
int slot_class(int slot) { return car_neighbours().slot_vehicle_type(slot); }
void no_scale(int, int, float, float, float) {}
double no_wear(int, int) { return 0.0; }
void no_car_op(int) {}
void no_redent(int, int) {}
const char* catalogue_sponsor() { return sponsor_dirs_pick_random(); }

// The entries are matched to the fields by position. Many share a signature, so a swapped pair
// would still compile; keep the order in step with the struct.
constexpr SessionCarNeighbours kDefaults = {
    {circumferences,
     one,
     no_angle,
     no_angle,
     one,
     one,
     one,
     one,
     one,
     one,
     one,
     one,
     four_halves,
     four_halves,
     four_halves,
     pressures,
     one,
     one,
     zero,
     one,
     suspension,
     no_car,
     no_text,
     no_text,
     no_count,
     no_entry},
    no_garage_car,
    no_skin,
    slot_class,
    no_scale,
    no_wear,
    no_car_op,
    no_car_op,
    no_car_op,
    no_redent,
    no_car_op,
    catalogue_sponsor,
};

SessionCarNeighbours hooks = kDefaults;

template <typename F>
void take(F& slot, F given, F fallback) {
  slot = given ? given : fallback;
}

// Indexed by race slot, the player's included.
QuickRaceSlot quick[kCarSlots];
int quick_player = -1;

bool slot_ok(int slot) { return slot >= 0 && slot < kCarSlots; }

// --- set-up steps shared by both kinds of car ---------------------------------

// Wheel sizes: each wheel scaled from its tyre size against the shop car's
// circumference, its width by `width_factor` (and the tyre's own scale).
void scale_wheels(int slot, int entry, const float sizes[kCarWheels], bool player_sizes,
                  float width_factor, float max_width) {
  CarState* c = &cars[slot];
  float front = 1.0f, rear = 1.0f;
  hooks.shop.wheel_circumferences(entry, &front, &rear);
  for (int w = 0; w < kCarWheels; ++w) {
    const float circumference = w < 2 ? front : rear;
    // Written as a negated test so that a NaN is skipped too, as well as zero and negative sizes;
    // the wheel then keeps its radius and width.
    if (!(circumference > 0.0f)) continue;
    // The ratio of the wanted tyre to the shop car's. With the default front circumference of 84 x
    // 1.05, a size of 84.5 gives about 1.006.
    const float s = sizes[w] * 1.05f / circumference;
    // The player's tyre is also measured against the default size for the same wheel; a computer
    // driver's car passes 1, and its width limit is not scaled by `s`.
    const float s2 = player_sizes ? sizes[w] / kDefaultTyreSize[w] : 1.0f;
    hooks.set_wheel_scale(slot, w, s, s2, max_width * (player_sizes ? s : 1.0f));
    float radius = 0.0f, width = 0.0f;
    car_get_wheel_radius(c, w, &radius);
    car_set_wheel_radius(c, w, radius * s);
    car_get_tyre_width(c, w, &width);
    car_set_tyre_width(c, w, width * s * width_factor);
  }
}

// Tyre widths by car class: the rears share k, the fronts 1.83263 x the
// width factor; the computer drivers' rolling factor from the rears.
void class_widths(int slot, float width_factor) {
  CarState* c = &cars[slot];
  const int car_class = hooks.skin_get_car_class(slot);
  const float per_class = car_class == 0 ? 2.4054f : car_class == 1 ? 2.72174f : 2.81344f;
  // The sum the two rear widths are brought to. With both factors 1 and class 0 it is 2.4054, so
  // rears of 1.0 and 1.2 become about 1.093 and 1.312.
  const float k = c->rear_tyre_width_factor * width_factor * per_class;
  const float rears = c->wheels[kWheelRearLeft].tyre_width + c->wheels[kWheelRearRight].tyre_width;
  const float fronts =
      c->wheels[kWheelFrontLeft].tyre_width + c->wheels[kWheelFrontRight].tyre_width;
  // Dividing by the current sum keeps the left-to-right ratio but discards the overall size, so
  // the width factor applied in `scale_wheels` does not count twice. A sum of zero leaves the pair
  // alone.
  if (rears > 0.0f)
    for (int w : {kWheelRearLeft, kWheelRearRight})
      car_set_tyre_width(c, w, c->wheels[w].tyre_width * k / rears);
  if (fronts > 0.0f)
    for (int w : {kWheelFrontLeft, kWheelFrontRight})
      car_set_tyre_width(c, w, c->wheels[w].tyre_width * (width_factor * 1.83263f) / fronts);
  // Summed afresh because the widths have just been changed. A sum of 2.4054 gives a factor of
  // about 1.345; wider rears give a smaller one.
  const float rear_sum =
      c->wheels[kWheelRearLeft].tyre_width + c->wheels[kWheelRearRight].tyre_width;
  if (rear_sum > 0.0f) c->ai_rolling_factor = 3.2354529f / rear_sum;
}

// Element `index` of a store array, or `def`.
float float_at(Store* store, const char* key, int index, float def) {
  int count = 0;
  const float* v = store_get_float_array(store, key, &count, nullptr);
  // A missing key, an array that is too short and a negative index all end in `def`, so callers
  // need not know the array's length.
  return v && index >= 0 && index < count ? v[index] : def;
}
int int_at(Store* store, const char* key, int index, int def) {
  int count = 0;
  const int* v = store_get_int_array(store, key, &count, nullptr);
  return v && index >= 0 && index < count ? v[index] : def;
}

// The catalogue store of the car a slot's garage car names, or null.
Store* car_store(const std::string& folder) {
  const int index = carlist_find_car(folder.c_str());
  return index < 0 ? nullptr : carlist_stores[size_t(index)];
}

// The session's damage level and the car's damage tolerance.
void read_damage_level(int slot, Store* store) {
  const int d = race_settings().car_damage;
  // Damage level 0 gives 1. Levels 1 and 2 read elements 0 and 1 of the car's list, and 10 stands
  // in when there is no store or no such element.
  float tolerance = 1.0f;
  if (d > 0) {
    tolerance = 10.0f;
    if (store) {
      store_push_section(store, "damage");
      tolerance = float_at(store, "damage tol", d - 1, 10.0f);
      store_pop_section(store);
    }
  }
  cars[slot].damage_tolerance = tolerance;
}

// The car class (vehicle type) a skin dresses, -1 when unknown.
int skin_class(const char* skin) {
  // Goes from skin to car to class; a failure at any of the steps gives -1. Callers compare
  // results directly, so two unknown skins count as the same class.
  if (!skin || skinlist_find_skin(skin) < 0) return -1;
  const int car = carlist_find_car(skinlist_get_car(skin));
  return car < 0 ? -1 : carlist_get_vehicle_type(car);
}

// A range of zero or less gives 0 instead of dividing by zero.
int random_below(int n) { return n > 0 ? game_rand() % n : 0; }

int root_int(const char* key, int def) {
  store_push_section(main_store, "");
  const int v = store_get_int(main_store, key, def);
  store_pop_section(main_store);
  return v;
}

}  // namespace

const SessionCarNeighbours& race_event_car_neighbours() { return hooks; }

void race_event_set_car_neighbours(const SessionCarNeighbours* n) {
  hook_record_install("SessionCarNeighbours", &hooks, n, kDefaults);
}

// --- the player's car --------------------------------------------------------

void race_event_setup_player_car(int slot) {
  const GarageCar* g = hooks.garage_current_car();
  // With a bad slot or no garage car the slot is left exactly as it was.
  if (!slot_ok(slot) || !g) return;
  CarState* c = &cars[slot];
  for (int w = 0; w < kCarWheels; ++w) {
    const float toe = g->wheels[w].toe * kDegrees;
    // The left wheels take the opposite sign, so one set-up value turns both sides symmetrically:
    // 2 degrees is about -0.035 radians on the left and +0.035 on the right.
    car_set_wheel_toe(c, w, w == kWheelFrontLeft || w == kWheelRearLeft ? -toe : toe);
    car_set_wheel_offset(c, w, g->wheels[w].offset * kSetupUnit);
  }
  c->steeringfarangleradians = g->steering_lock * kDegrees;

  float sizes[kCarWheels];
  for (int w = 0; w < kCarWheels; ++w) sizes[w] = g->wheels[w].tire_size;
  scale_wheels(slot, g->shop_entry, sizes, true, g->tire_width_factor,
               hooks.shop.max_tire_width_factor(g->shop_entry));
  // Must follow `scale_wheels`: it reads the widths written there and brings each axle to its
  // class total.
  class_widths(slot, g->tire_width_factor);

  Store* store = car_store(g->car ? g->car : "");
  // Compounds change the grip only while tyre wear is on as well. Otherwise the wheels keep the
  // grip scale they already have.
  const bool compounds =
      race_settings().tyre_compounds_affect_traction && race_settings().tyre_wear;
  for (int w = 0; w < kCarWheels; ++w) {
    CarWheel& wheel = c->wheels[w];
    // Clamped because it indexes the five grip figures and the garage car's compound list.
    const int t = std::clamp(g->wheels[w].compound, 0, 4);
    // These stand when the car has no store. The reads below repeat them as defaults, so a store
    // lacking a key gives the same result.
    wheel.wear_min = 20000;
    wheel.wear_max = 48000;
    wheel.min_grip = 0.85f;
    if (store) {
      store_push_section(store, "tyres");
      wheel.wear_min = int_at(store, "tyre wear minimum", t, 20000);
      wheel.wear_max = int_at(store, "tyre wear maximum", t, 48000);
      wheel.min_grip = float_at(store, "minimum prop", t, 0.85f);
      if (compounds)
        wheel.tyre_grip_scale = float_at(store, "tyre compounds effect", t, kCompoundGrip[t]);
      store_pop_section(store);
    } else if (compounds) {
      wheel.tyre_grip_scale = kCompoundGrip[t];
    }
    wheel.tyre_compound = t;
    wheel.tyre_condition = g->compounds[t].condition[w];
    // The hook gets only the slot and wheel, so the tyre's condition is written into the car
    // before the call.
    wheel.wear = hooks.wear_from_tyre_condition(slot, w);
  }

  read_damage_level(slot, store);

  for (int w = 0; w < kCarWheels; ++w) car_set_wheel_brake(c, w, g->wheels[w].brake_share);
  car_set_corner_weights(c, g->wheels[0].weight_share, g->wheels[1].weight_share,
                         g->wheels[2].weight_share, g->wheels[3].weight_share);
  // The factors multiply together: 1.1 and 1.05 with the rest at 1 raise the acceleration by 15.5
  // percent.
  for (float f : {g->engine_factor, g->exhaust_factor, g->carburetor_factor, g->gearbox_factor,
                  g->performance_factor, g->weight_reduction_factor})
    c->acceleration_factor *= f;

  CarConditions& k = c->conditions;
  k.engine_condition = g->engine_condition;
  k.engine_damage_resistance = g->engine_damage_resistance;
  car_set_gear_ratios(c, g->gear_ratio, kGarageGears, g->final_drive);
  k.gearbox_condition = g->gearbox_condition;
  k.gearbox_damage_resistance = 1.0f;
  // Condition and wear are complements: a condition of 0.9 becomes a wear of 0.1.
  c->session_wear = 1.0 - g->race_wear_condition;
  // The loop below copies by index with one bound for both arrays, so their sizes must agree.
  static_assert(kCarDamageSections == kGarageChassisParts, "one condition per body part");
  for (int p = 0; p < kCarDamageSections; ++p) k.part_conditions[p] = g->chassis_condition[p];
  k.chassis_damage_resistance = hooks.shop.chassis_damage_resistance(g->shop_entry);

  for (int w = 0; w < kCarWheels; ++w) car_set_max_travel(c, w, g->wheels[w].travel * kSetupUnit);
  k.suspension_kind = g->suspension_level;
  for (int w = 0; w < kCarWheels; ++w) {
    car_set_spring_strength(c, w, g->wheels[w].torsion);
    car_set_bump_damping(c, w, g->wheels[w].compression);
    car_set_rebound_damping(c, w, g->wheels[w].rebound);
    car_set_tyre_pressure(c, w, g->wheels[w].pressure);
  }
  k.brakes_level = g->brakes_level;
  c->brake_strength *= g->brake_factor;

  // These hooks receive nothing but the slot, so the conditions and resistances above have to be
  // in the car record first.
  hooks.apply_engine_condition(slot);
  hooks.apply_gearbox_condition(slot);
  hooks.apply_part_conditions(slot);
  // Full power up to a damage of 0.5, then a straight fall: 0.75 gives 0.6 and 1.0 gives 0.2. It
  // comes after the condition hooks so that damage they write is counted.
  c->engine_power = c->engine_damage > 0.5 ? float(1.0 - 1.6 * (c->engine_damage - 0.5)) : 1.0f;
  hooks.redent_from_parts(slot, 1);
}

// --- a computer driver's car ------------------------------------------------------

void race_event_setup_ai_car(int slot, int entry, int event_type) {
  if (!slot_ok(slot)) return;
  CarState* c = &cars[slot];
  const ShopQueries& s = hooks.shop;
  for (int w = 0; w < kCarWheels; ++w) {
    const float toe = s.toe(entry, w) * kDegrees;
    car_set_wheel_toe(c, w, w == kWheelFrontLeft || w == kWheelRearLeft ? -toe : toe);
    car_set_wheel_offset(c, w, s.offset(entry, w) * kSetupUnit);
  }
  const float width_factor = s.tire_width_factor(entry);
  // Computer drivers run the default tyre sizes, so the shop car's circumference alone decides how
  // far each wheel is scaled.
  scale_wheels(slot, entry, kDefaultTyreSize, false, width_factor, s.max_tire_width_factor(entry));
  class_widths(slot, width_factor);
  // In this event type all four wheels are put on compound 0 before the wear hook is asked.
  if (event_type == 7)
    for (CarWheel& w : c->wheels) w.tyre_compound = 0;
  for (int w = 0; w < kCarWheels; ++w) c->wheels[w].wear = hooks.wear_from_tyre_condition(slot, w);

  const char* skin = s.skin(entry);
  const char* car_name = skin && skinlist_find_skin(skin) >= 0 ? skinlist_get_car(skin) : nullptr;
  Store* store = car_name ? car_store(car_name) : nullptr;
  // The tyre figures come from element 2, the middle of the five compounds, whatever
  // `tyre_compound` holds. The defaults are set first so that a car without a store can leave the
  // loop body early with complete values.
  for (CarWheel& w : c->wheels) {
    w.wear_min = 20000;
    w.wear_max = 48000;
    w.min_grip = 0.85f;
    w.tyre_grip_scale = 1.0f;
    if (!store) continue;
    store_push_section(store, "tyres");
    w.wear_min = int_at(store, "tyre wear minimum", 2, 20000);
    w.wear_max = int_at(store, "tyre wear maximum", 2, 48000);
    w.min_grip = float_at(store, "minimum prop", 2, 0.85f);
    w.tyre_grip_scale = float_at(store, "tyre compounds effect", 2, 1.0f);
    store_pop_section(store);
  }
  read_damage_level(slot, store);

  CarConditions& k = c->conditions;
  c->acceleration_factor *= s.engine_factor(entry);
  k.engine_damage_resistance = s.engine_damage_resistance(entry);
  c->acceleration_factor *= s.exhaust_factor(entry);
  c->acceleration_factor *= s.carburetor_factor(entry);
  car_update_gear_factors(c);
  k.gearbox_damage_resistance = s.gearbox_damage_resistance(entry);
  c->acceleration_factor *= s.gearbox_factor(entry);
  k.chassis_damage_resistance = s.chassis_damage_resistance(entry);

  // Unlike the player's car, which brings its garage condition along, this one starts with damage
  // and wear cleared and the engine and gearbox conditions at 1. This precedes the condition hooks
  // below, which would otherwise meet the slot's earlier values.
  c->retired = 0;
  c->engine_power = 1.0f;
  c->engine_damage = 0.0;
  c->engine_damage_level = 0.0f;
  c->gearbox_wear = c->session_wear = 0.0;
  k.engine_condition = k.gearbox_condition = 1.0;
  for (float& d : c->part_damage) d = 0.0f;
  hooks.reset_damage(slot);

  k.suspension_kind = s.suspension_level(entry);
  // The shop returns these for a whole car at once, four values in wheel order, so they are
  // fetched before the wheel loop.
  float torsion[4], compression[4], rebound[4], pressure[4];
  s.torsions(entry, torsion);
  s.compressions(entry, compression);
  s.rebounds(entry, rebound);
  s.tire_pressures(entry, pressure);
  for (int w = 0; w < kCarWheels; ++w) {
    car_set_spring_strength(c, w, torsion[w]);
    car_set_bump_damping(c, w, compression[w]);
    car_set_rebound_damping(c, w, rebound[w]);
    car_set_tyre_pressure(c, w, pressure[w]);
  }
  c->acceleration_factor *= s.weight_reduction_factor(entry) * s.cylinder_heads_factor(entry);
  k.brakes_level = s.brakes_level(entry);
  c->brake_strength *= s.brake_factor(entry);

  hooks.apply_engine_condition(slot);
  hooks.apply_gearbox_condition(slot);
  hooks.apply_part_conditions(slot);
}

// --- quick-race drivers ------------------------------------------------------

const QuickRaceSlot& race_event_quick_race_slot(int slot) {
  // Static because the function returns a reference, which must outlive the call. Callers get an
  // empty record for a bad slot and need no null check.
  static const QuickRaceSlot kNone{"", -1, -1, 0.0f, -1};
  return slot_ok(slot) ? quick[slot] : kNone;
}

int race_event_quick_race_player() { return quick_player; }

void race_event_load_quick_race_drivers(int count, int player_number, int first) {
  Store* store = store_create();
  const std::string path = format_temp("%squickrace.str", data_dir);
  if (store_load_file(store, path.c_str()) != 0) {
    // The message is copied into a string before the store it describes is freed.
    const std::string error = store_file_fault_text(store, path);
    store_free(store);
    ETRACE_FATAL("Couldn't read quick race driver store: %s", error.c_str());
  }
  store_push_section(store, "");
  // 1 draws a section at random, 2 draws one other than the last used, and any other value takes
  // the next in turn.
  const int method = store_get_int(store, "selection method", 0);
  store_pop_section(store);

  auto section = [](int k) { return std::string(format_temp("Drivers %d", k)); };
  auto has_key = [&](const std::string& name, const char* key) {
    store_push_section(store, name.c_str());
    const bool found = store_get_string(store, key, nullptr) != nullptr;
    store_pop_section(store);
    return found;
  };
  // Sections are numbered from 0 without gaps: the count stops at the first that lacks "name 0",
  // and later ones are not seen. The cap bounds the search.
  int sections = 0;
  while (sections < 1000 && has_key(section(sections), "name 0")) ++sections;
  if (sections == 0) {
    store_free(store);
    ETRACE_FATAL("No driver sections found in the quick race driver store!");
  }

  store_push_section(main_store, "game logic options");
  const int last = store_get_int(main_store, "last driver section", -1);
  int chosen = 0;
  if (sections > 1) {
    if (method == 1) {
      chosen = random_below(sections);
    } else if (method == 2) {
      // Ends because there are at least two sections here, so one differs from `last`.
      do chosen = random_below(sections);
      while (chosen == last);
    } else {
      // With nothing stored, `last` is -1 and the turn starts at 0. With four sections, 3 is
      // followed by 0.
      chosen = last + 1 >= 0 && last + 1 < sections ? last + 1 : 0;
    }
  }
  // Saved in the main store so that the next race can continue from this choice.
  store_set_int(main_store, "last driver section", chosen);
  store_pop_section(main_store);

  store_push_section(store, section(chosen).c_str());
  int drivers = 0;
  while (drivers < 10000 && store_get_string(store, format_temp("name %d", drivers), nullptr))
    ++drivers;
  if (drivers == 0) {
    store_pop_section(store);
    store_free(store);
    ETRACE_FATAL("No quick race drivers in section %d to add!", chosen);
  }
  // Needed by the draw below, which looks for `count` different drivers and would never finish
  // with fewer.
  if (drivers < count) {
    store_pop_section(store);
    store_free(store);
    ETRACE_FATAL("Ran out of drivers to allocate.");
  }
  std::vector<int> marked(size_t(drivers), 0);
  for (int i = 0; i < count; ++i) {
    int d;
    // Draws again on a driver already marked, so nobody is picked twice.
    do d = random_below(drivers);
    while (marked[size_t(d)]);
    marked[size_t(d)] = 1;
  }

  std::vector<int> marked_numbers;
  // The numbers of all the drawn drivers are gathered before any slot is filled, so a replacement
  // number also avoids drivers who are placed later.
  for (int i = 0; i < drivers; ++i)
    if (marked[size_t(i)])
      marked_numbers.push_back(store_get_int(store, format_temp("number %d", i), i));
  std::vector<int> filled;
  int slot = first;
  // Places the marked drivers in file order, not in the order drawn. `car_player` must already be
  // set, since its slot is passed over: from 0 with the player in 2, the slots run 0, 1, 3.
  for (int i = 0; i < drivers; ++i) {
    if (!marked[size_t(i)]) continue;
    if (slot == car_player) ++slot;
    if (!slot_ok(slot)) break;
    QuickRaceSlot& q = quick[slot];
    const char* name = store_get_string(store, format_temp("name %d", i), nullptr);
    q.name = name ? name : format_temp("Driver %d", i);
    q.number = store_get_int(store, format_temp("number %d", i), i);
    // The player keeps the number and the driver gets the lowest free one. If the player has 7 and
    // the drawn drivers have 7, 0 and 1, the clashing driver becomes 2. When 0 to 99 are all taken
    // it falls back to 0.
    if (q.number == player_number) {
      int free_number = 0;
      for (free_number = 0; free_number <= kMaxNumber; ++free_number) {
        const bool taken = free_number == player_number ||
                           std::find(marked_numbers.begin(), marked_numbers.end(), free_number) !=
                               marked_numbers.end() ||
                           std::find(filled.begin(), filled.end(), free_number) != filled.end();
        if (!taken) break;
      }
      q.number = free_number <= kMaxNumber ? free_number : 0;
    }
    filled.push_back(q.number);
    const char* skin = store_get_string(store, format_temp("skin %d", i), nullptr);
    if (skin) {
      const std::string skin_name = skin;
      // The first numbered entry whose availability text contains 'q' becomes the preset. If none
      // does, `preset` is not written, so the caller has to clear the slots beforehand.
      for (int n = 0; n < kShopCarsPerSkin; ++n) {
        const int entry = hooks.shop.find_car(format_temp("%s\\%d", skin_name.c_str(), n));
        const char* avail = entry >= 0 ? hooks.shop.avail(entry) : nullptr;
        if (avail && std::strchr(avail, 'q')) {
          q.preset = entry;
          break;
        }
      }
    }
    ++slot;
  }
  store_pop_section(store);
  store_free(store);
}

// --- the balanced choice -----------------------------------------------------

int race_event_balanced_pick(BalancedCandidate* list, int count) {
  if (!list || count <= 0) return -1;
  // Sorts the caller's own list, least used first, so positions change between calls and only `id`
  // identifies a candidate.
  for (int i = 0; i + 1 < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j)
      if (list[j].uses < list[best].uses) best = j;
    std::swap(list[i], list[best]);
  }
  // Counts the leading entries that share the lowest use. Uses of 2, 0, 1, 0 sort to 0, 0, 1, 2,
  // and the draw is between the first two.
  int tied = 1;
  while (tied < count && list[tied].uses == list[0].uses) ++tied;
  BalancedCandidate& chosen = list[random_below(tied)];
  // The count is raised in the list itself, which is what makes repeated calls with the same list
  // spread the choices.
  ++chosen.uses;
  return chosen.id;
}

// --- quick and demo races ----------------------------------------------------

void race_event_setup_quick_race() {
  game_srand(plat::tick_count());
  // The stored value counts opponents, and the player is added: the default of 5 makes six cars.
  const int count = root_int("quick race opponents", 5) + 1;
  if (count < 2 || count > kCarSlots)
    ETRACE_FATAL("must be between 2 and 16 cars in quick race (found %d)", count);
  car_count = count;
  // The player starts in slot 1 to 5, or lower with fewer cars, and never in slot 0. With two cars
  // it has to be slot 1.
  const int player = 1 + random_below(std::min(count - 1, 5));
  car_player = player;
  quick_player = player;

  store_push_section(main_store, "");
  const char* name = store_get_string(main_store, "quick race name", nullptr);
  const std::string player_name = name ? name : "";
  const int number = store_get_int(main_store, "quick race number", -1);
  const float difficulty = store_get_float(main_store, "quick race AI difficulty", 0.5f);
  store_pop_section(main_store);
  // Checked after the pop, so the store's section is closed before an error is raised.
  if (!name) ETRACE_FATAL("quick race name missing");
  if (number < 0 || number > kMaxNumber) ETRACE_FATAL("invalid player number %d", number);

  // Clears the last race's entries; the driver loader relies on this for slots that get no preset.
  for (QuickRaceSlot& q : quick) q = QuickRaceSlot{"", -1, -1, 0.0f, -1};
  quick[player].name = player_name;
  quick[player].number = number;
  // The range of abilities: a difficulty of 0.5 gives 0.38 to 0.75, and 1.0 gives 0.76 to 1.0.
  const float low = difficulty * 0.76f, high = (difficulty + 1.0f) * 0.5f;
  race_event_load_quick_race_drivers(count - 1, number, 0);

  int k = 0;
  for (int i = 0; i < count; ++i) {
    if (i == player) continue;
    // Even steps from high to low in slot order, leaving out the player. Six cars at difficulty
    // 0.5 get 0.75, 0.6575, 0.565, 0.4725 and 0.38. With a single opponent the divisor is held at
    // 1, and that driver gets the high end.
    quick[i].ability = high - (high - low) * float(k) / float(std::max(count - 2, 1));
    ++k;
  }
  for (int i = count - 1; i >= 0; --i) {
    if (i == player) continue;
    // Picks a partner at most two slots away; one off the grid or on the player means no swap. The
    // field stays roughly ordered, though an ability can travel further through several swaps as
    // the loop moves down.
    const int j = i + random_below(5) - 2;
    if (j >= 0 && j < count && j != player) std::swap(quick[i].ability, quick[j].ability);
  }

  const GarageCar* garage = hooks.garage_current_car();
  const int garage_entry = garage ? garage->shop_entry : -1;
  const int garage_class = garage_entry >= 0 ? skin_class(hooks.shop.skin(garage_entry)) : -1;
  std::vector<BalancedCandidate> candidates;
  for (int i = 0; i < hooks.shop.quick_race_count(); ++i) {
    const int entry = hooks.shop.quick_race_entry(i);
    if (entry < 0 || skin_class(hooks.shop.skin(entry)) != garage_class) continue;
    candidates.push_back({entry, 0});
  }
  // The use counts start from what is already spoken for. An entry that is the player's car and
  // also one driver's preset starts at 2, so the balanced pick turns to others first.
  for (BalancedCandidate& c : candidates) {
    if (c.id == garage_entry) ++c.uses;
    for (int i = 0; i < count; ++i)
      if (quick[i].preset == c.id) ++c.uses;
  }

  for (int i = 0; i < count; ++i) {
    const char* sponsor = hooks.pick_sponsor();
    if (i == player) {
      // The skin goes on before the set-up, which asks for the slot's car class to choose the tyre
      // widths.
      if (garage) hooks.skin_setup_car_slot(garage->skin, i, 1, number, sponsor);
      race_event_setup_player_car(i);
      quick[i].shop_entry = garage_entry;
      continue;
    }
    int entry = -1;
    const int preset = quick[i].preset;
    // A preset holds only if it is among the candidates, that is, in the player's class. Its use
    // was counted above, so it is not raised again here.
    const bool preset_ok = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const BalancedCandidate& c) { return c.id == preset; });
    if (preset >= 0 && preset_ok)
      entry = preset;
    else
      entry = race_event_balanced_pick(candidates.data(), int(candidates.size()));
    // Without a shop car of the player's class the opponent drives the
    // player's own model.
    if (entry < 0) entry = garage_entry;
    // Neither a candidate nor a garage entry exists, so the slot gets no skin or set-up and its
    // `shop_entry` stays -1.
    if (entry < 0) continue;
    hooks.skin_setup_car_slot(hooks.shop.skin(entry), i, 0, quick[i].number, sponsor);
    race_event_setup_ai_car(i, entry);
    quick[i].shop_entry = entry;
  }
}

void race_event_setup_demo_race(const char* demo_skin) {
  const int demo_class = skin_class(demo_skin);
  std::vector<BalancedCandidate> list;
  for (int i = 0; i < skinlist_count; ++i) {
    const char* skin = skinlist_names[size_t(i)].c_str();
    // The large starting count keeps skins of other classes out of the draw as long as the demo
    // car's class has any skin at all.
    int uses = skin_class(skin) == demo_class ? 0 : 10000;
    // One use in advance, so the demo car's own skin comes up only after the others of its class
    // have each been used once.
    if (demo_skin && strcasecmp(skin, demo_skin) == 0) ++uses;
    list.push_back({i, uses});
  }
  // Slot 0 is left alone, and the slot number serves as the car's racing number.
  for (int slot = 1; slot < car_count && slot < kCarSlots; ++slot) {
    const int skin = race_event_balanced_pick(list.data(), int(list.size()));
    if (skin < 0) break;
    hooks.skin_setup_car_slot(skinlist_names[size_t(skin)].c_str(), slot, 0, slot, nullptr);
  }
}

// Restores the hooks and the quick-race record only; `car_count` and `car_player`, which the quick
// race also sets, keep their values.
void race_event_cars_test_reset() {
  hooks = kDefaults;
  for (QuickRaceSlot& q : quick) q = QuickRaceSlot{"", -1, -1, 0.0f, -1};
  quick_player = -1;
}
