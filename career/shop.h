// The shop catalogue: every car that can be bought or driven. Each skin of
// the skin catalogue offers one or more shop cars in its store (section
// "shop": "num cars"; sections "shop car %d"), each a skin on its car with a
// price, availability letters, a factory set-up, upgrade levels and
// conditions.
//
// The catalogue is built once at start-up (`shop_init`), sorted by vehicle
// type, class name and display name of the car, and split into three
// availability lists: the race shop ('r'), the quick race ('q') and
// multiplayer ('m'). Everything else addresses a shop car by its entry
// index (0 .. count - 1; indexes passed in are not range-checked); outside
// the running program a shop car is named "<skin folder>\<number>".
//
// The accessors read the entry's skin store with "shop car %d" pushed and
// popped again, so the store's current section is as they found it. The
// car's parameter files ("%sglobal_cars\params.str" overlaid by
// "%scars\<car>\data\default\params.str") are read once per car when the
// catalogue is built, not on each accessor call. Broken data is fatal.
// Main thread only; the catalogue is read-only once built.
#pragma once
#include <vector>

struct ShopCatalogue {
  int count = 0;
  std::vector<int> skin_index;  // per entry: index into the skin catalogue
  std::vector<int> car_number;  // per entry: the car's number within its skin's "shop"
  // Entry indexes in catalogue order.
  std::vector<int> race_shop;
  std::vector<int> quick_race;
  std::vector<int> multiplayer;
};
extern ShopCatalogue shop_catalogue;

// Builds the catalogue (after the car and skin catalogues); start-up
// registers shop_free on the clean-up stack.
void shop_init();
void shop_free();

const char* shop_car_skin(int entry);
// The entry of "<skin>\<number>" (skin compared without regard to case, the
// number decimal digits only), or -1 for null, no backslash or no entry.
int shop_find_car(const char* name);
int shop_find_car_or_first(const char* name);
// Fatal "shop car '%s' does not exist" when no entry has that name.
int shop_get_car(const char* name);

// Shop-car values. Wheels 0..3 are front left, front right, rear left, rear
// right; another wheel is fatal "invalid wheel %d".
int shop_car_cost(int entry);              // dollars, -1 when absent
float shop_car_toe(int entry, int wheel);  // degrees
float shop_car_offset(int entry, int wheel);
void shop_car_compounds_available(int entry, int out[5]);
void shop_car_tire_conditions(int entry, int wheel, float out[5]);
void shop_car_tire_pressures(int entry, float out[4]);
// Springs and dampers; the first keys' percentages come back as fractions.
void shop_car_torsions(int entry, float out[4]);
void shop_car_compressions(int entry, float out[4]);
void shop_car_rebounds(int entry, float out[4]);
int shop_car_tire_width_level(int entry);
int shop_car_engine_level(int entry);
int shop_car_exhaust_level(int entry);
int shop_car_carburetor_level(int entry);
int shop_car_gearbox_level(int entry);
int shop_car_performance_level(int entry);
int shop_car_weight_reduction_level(int entry);
int shop_car_brakes_level(int entry);
float shop_car_engine_condition(int entry);
float shop_car_gearbox_condition(int entry);
float shop_car_chassis_condition(int entry);
const char* shop_car_avail(int entry);       // "" when absent
int shop_car_suspension_level(int entry);    // 2
float shop_car_gearbox_damage_resistance();  // 1

// Upgrade factors of the car at the shop car's levels (car store, section
// "upgrades"); 1 (tunables 0) at level 0.
float shop_car_tire_width_factor(int entry);
float shop_car_engine_factor(int entry);
float shop_car_engine_damage_resistance(int entry);
float shop_car_exhaust_factor(int entry);
float shop_car_carburetor_factor(int entry);
float shop_car_gearbox_factor(int entry);
int shop_car_gearbox_tunables(int entry);
float shop_car_cylinder_heads_factor(int entry);
float shop_car_weight_reduction_factor(int entry);
float shop_car_brake_factor(int entry);
int shop_car_engine_capacity(int entry);  // the value at level 0 included

// Other values of the car.
float shop_car_max_tire_width_factor(int entry);
float shop_car_chassis_damage_resistance(int entry);
float shop_car_steering_lock(int entry);  // degrees
// The wheels' circumferences from "wheel radii" (front, rear).
void shop_car_wheel_circumferences(int entry, float* front, float* rear);
void shop_car_brake_strengths(int entry, float out[4]);
void shop_car_max_travels(int entry, float out[4]);
float shop_car_acceleration_factor(int entry);
void shop_car_gear_ratios(int entry, float gears[4], float* final_drive);
// The computer drivers' pace on the chosen track with this car.
void shop_car_ai_pace_factor(int entry, float* factor);
// Writes "dummy mesh %d" sections (numbered on from `first`) for the first
// shop car of every skin into `store`, composes entry 0's skin for display
// slot 0, and returns the next number.
struct Store;
int shop_export_dummy_meshes(int first, Store* store);
