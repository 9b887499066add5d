// Cars of a session: the physics record of every car slot tuned to the car
// it stands for, and the choice of the opponents of quick and demo races.
//
// The player's car takes the set-up, upgrades and conditions of the
// player's current garage car; a computer driver's car those of its shop
// car. Garage cars and the shop belong to the career code, the skins to the
// presentation and the damage model to its own module: all of them are
// reached through the hook record below (harmless defaults: no garage car,
// factors of 1, nothing drawn), so the choices run in tests.
//
// Quick-race driver store "%squickrace.str": root "selection method" (0
// sections in turn, 1 a random section, 2 a random section other than the
// last); sections "Drivers %d" (0, 1, ... while "name 0" is present) with
// "name %d", "number %d" (default the index) and "skin %d". The game
// store's "game logic options" keep "last driver section".
//
// Random draws come from the shared generator (game_rand), seeded from the
// tick count at the quick-race set-up, so a run repeats with the same tick.
//
// Fatal: "Couldn't read quick race driver store: %s", "No driver sections
// found in the quick race driver store!", "No quick race drivers in section
// %d to add!", "Ran out of drivers to allocate.", "must be between 2 and 16
// cars in quick race (found %d)", "quick race name missing", "invalid player
// number %d".
//
// Main thread only.
#pragma once
#include <string>

#include "race/car.h"
#include "race/garage_car.h"

// The shop queries of a shop entry (the career's shop catalogue).
struct ShopQueries {
  void (*wheel_circumferences)(int entry, float* front, float* rear);
  float (*max_tire_width_factor)(int entry);
  float (*toe)(int entry, int wheel);  // degrees
  float (*offset)(int entry, int wheel);
  float (*tire_width_factor)(int entry);
  float (*engine_factor)(int entry);
  float (*engine_damage_resistance)(int entry);
  float (*exhaust_factor)(int entry);
  float (*carburetor_factor)(int entry);
  float (*gearbox_factor)(int entry);
  float (*gearbox_damage_resistance)(int entry);
  float (*chassis_damage_resistance)(int entry);
  // Four values each, wheel order.
  void (*torsions)(int entry, float out[4]);
  void (*compressions)(int entry, float out[4]);
  void (*rebounds)(int entry, float out[4]);
  void (*tire_pressures)(int entry, float out[4]);
  float (*cylinder_heads_factor)(int entry);
  float (*weight_reduction_factor)(int entry);
  int (*brakes_level)(int entry);
  float (*brake_factor)(int entry);
  int (*suspension_level)(int entry);
  // A shop car by name ("<skin>\<number>"), or -1; its availability letters
  // (a quick race looks for 'q') and its skin.
  int (*find_car)(const char* name);
  const char* (*avail)(int entry);
  const char* (*skin)(int entry);
  // The quick-race availability list.
  int (*quick_race_count)();
  int (*quick_race_entry)(int i);
};

struct SessionCarNeighbours {
  ShopQueries shop;
  // The player's current garage car, or null (default).
  const GarageCar* (*garage_current_car)();
  // Skins: sets slot up from a skin (or a shop-car name) for the player
  // (1) or a computer driver (0) with a number and a sponsor (null none);
  // the car class of a slot (default: the slot's vehicle type).
  void (*skin_setup_car_slot)(const char* skin, int slot, int player, int number,
                              const char* sponsor);
  int (*skin_get_car_class)(int slot);
  // The wheel's drawn scale: size, scale of the tyre, tyre width.
  void (*set_wheel_scale)(int car, int wheel, float scale, float tyre_scale, float width);
  // Damage: the tyre wear of a wheel from its condition (default 0), the
  // engine, gearbox and part conditions applied, the body re-dented from
  // the parts, a fresh body.
  double (*wear_from_tyre_condition)(int car, int wheel);
  void (*apply_engine_condition)(int car);
  void (*apply_gearbox_condition)(int car);
  void (*apply_part_conditions)(int car);
  void (*redent_from_parts)(int car, int flag);
  void (*reset_damage)(int car);
  // A sponsor folder drawn at random, or null (default: the catalogue's).
  const char* (*pick_sponsor)();
};
// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void race_event_set_car_neighbours(const SessionCarNeighbours* neighbours);
// The installed record; every slot is set.
const SessionCarNeighbours& race_event_car_neighbours();

// The player's car in `slot` from the current garage car (nothing without one).
void race_event_setup_player_car(int slot);
// A computer driver's car in `slot` from shop entry `entry`; `event_type`
// 7 (lap-time recording) puts every tyre on compound 0.
void race_event_setup_ai_car(int slot, int entry, int event_type = 6);

// What a quick race gives each slot.
struct QuickRaceSlot {
  std::string name;
  int number;
  int preset;      // shop entry chosen by the driver store, -1 none
  float ability;   // 0 for the player
  int shop_entry;  // the car the slot got, -1 none
};
const QuickRaceSlot& race_event_quick_race_slot(int slot);
// The player's slot of the last quick-race set-up, -1 before.
int race_event_quick_race_player();

// Names, numbers and presets of `count` opponents from the driver store,
// in the slots from `first` on, skipping the player's slot (car_player).
void race_event_load_quick_race_drivers(int count, int player_number, int first);

// The quick race's field: car count, the player's slot, abilities, every
// slot's car (balanced among the shop cars of the garage car's class).
void race_event_setup_quick_race();
// The demo race's field: slot 0 has the demo skin, every other slot a skin
// of its class chosen in balance.
void race_event_setup_demo_race(const char* demo_skin);

// The balanced choice: among the entries sharing the smallest use count,
// one at random, which gains a use. -1 (and no draw) for an empty list.
struct BalancedCandidate {
  int id;
  int uses;
};
int race_event_balanced_pick(BalancedCandidate* list, int count);

// Test support: every value back to its start, the default neighbours.
void race_event_cars_test_reset();
