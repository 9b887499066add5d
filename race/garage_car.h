// The garage car: one car of the player's garage with its identity, its
// set-up for every wheel, its upgrade levels with the factors they give, the
// conditions of its tyres, engine, gearbox and chassis, and the limits up to
// which those may be repaired.
//
// The career's garage owns the records (career/garage.h); the race
// session sets the player's car up from the current one and writes its
// conditions back after a career session, reaching it through its hook
// record. Wheels are front left, front right, rear left, rear right. Main
// thread only.
#pragma once
#include <cstdint>

// One wheel's set-up; the same block is a set-up file's wheel.
struct WheelSetup {
  float toe;     // degrees, -10 to 10
  float offset;  // wheel spacing in set-up units (x 0.11684 for the car), 0 to 11
  float tire_size;
  float brake_share;   // 0 to 1
  float weight_share;  // corner weight, the four sum to 1
  float travel;        // suspension travel in set-up units (x 0.11684), 5 to 12
  float torsion;       // spring strength, 1 to 1.5
  float compression;   // 0 to 1
  float rebound;       // 0 to 1
  float pressure;      // psi
  int32_t compound;    // fitted tyre compound 0 to 4, always an available one
};

// A tyre compound: whether the car may fit it and the condition of its tyre
// on each wheel (1 = new).
struct CompoundState {
  int32_t available;
  float condition[4];
};

constexpr int kGarageCompounds = 5;
constexpr int kGarageChassisParts = 8;
// The set-up's gears: first to fourth; a car with more keeps its own ratios
// for the rest.
constexpr int kGarageGears = 4;

struct GarageCar {
  const char* car;   // car folder name, owned by the car catalogue
  const char* skin;  // skin folder name, owned by the skin catalogue
  int32_t shop_entry;
  int32_t cost;      // dollars
  int32_t upgraded;  // 1 once any upgrade was bought
  WheelSetup wheels[4];
  float steering_lock;  // degrees, 7 to 50
  CompoundState compounds[kGarageCompounds];
  int32_t tire_width_level;
  float tire_width_factor;
  int32_t engine_level;
  float engine_factor;
  float engine_damage_resistance;
  float engine_condition;  // 1 = new, 0 = destroyed
  int32_t engine_capacity;
  int32_t exhaust_level;
  float exhaust_factor;
  int32_t carburetor_level;
  float carburetor_factor;
  float gear_ratio[kGarageGears];  // first to fourth gear, 0.1 to 4
  float final_drive;               // 4.6 to 6
  int32_t gearbox_level;
  float gearbox_factor;
  float gearbox_damage_resistance;
  int32_t gearbox_tunables;
  float gearbox_condition;
  // The race car's session wear is 1 - this; written back after a session.
  float race_wear_condition;
  float chassis_condition[kGarageChassisParts];
  float acceleration_factor;
  float engine_repair_limit;
  float chassis_repair_limit;  // for the mean chassis condition
  float gearbox_repair_limit;
  int32_t performance_level;  // cylinder heads
  float performance_factor;
  int32_t weight_reduction_level;
  float weight_reduction_factor;
  int32_t brakes_level;
  float brake_factor;
  int32_t suspension_level;
};
