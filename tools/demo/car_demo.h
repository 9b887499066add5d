// The car and track data of the demo, written by our own code for the demo
// data builder and the tests: the global car parameters and graphs, the
// class graph overlays, each demo car's own parameters, the misc car
// constants, and the demo oval's grip rings, terrain table and grid
// snapshots.
//
// Units of these values (the car files carry no units of their own): the
// demo's world unit, a sixth of a metre (kDemoUnitsPerMetre, qs2_demo.h),
// y up; one step is 1/57 s; "velocity scale" is 1, so a speed unit is one
// world unit per step (9.5 m/s) and the stocker's top speed of about 49 m/s
// (110 mph) reads as 5.2; "gravity force" 0.01812 is 9.81 m/s^2 in units
// per step squared. A car's "mass" of 33 is a mass unit of about 40 kg, so
// a force (momentum per step) of 0.15 is a quarter of the car's weight,
// what one wheel carries at rest. Wheel spin is a rim speed in units per
// step and the wheel radius is in units, so the gear ratios are a real
// car's.
//
// Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/qs2_demo.h"

// The demo cars' mass in mass units (of about 40 kg), and what a mass of
// the 130 units of 10 kg the car's figures were first worked out for comes
// to in them.
constexpr float kCarDemoMass = 33.0f;
constexpr float kCarDemoMassRatio = kCarDemoMass / 130.0f;
// The factor on the "rev power" graphs' vertical scale of those figures: a
// force times a speed.
constexpr float kCarDemoPowerScale = kCarDemoMassRatio * kDemoUnitsPerMetre * kDemoUnitsPerMetre;

// One key of a parameter file: its name, its value as the store text
// writes it, and, for a required key, the name its missing-key message gives
// (nullptr for a key with a default).
struct CarDemoKey {
  const char* key;
  std::string value;
  const char* required_as;
};

// Every key of "global_cars\params.str", in the loader's order.
std::vector<CarDemoKey> car_demo_global_params();
// The text of a store holding the keys (root section).
std::string car_demo_params_text(const std::vector<CarDemoKey>& keys);
// The demo cars' folders and their own "data\default\params.str" texts.
struct CarDemoCar {
  const char* folder;
  std::string params;
};
std::vector<CarDemoCar> car_demo_cars();

// "global_cars\graphs.str": all 35 graphs with their scales.
std::string car_demo_global_graphs();
// "sfx\cars\ps.str" (vehicle type 0) and "sfx\cars\lm.str" (the others):
// the graphs a class changes.
std::string car_demo_class_graphs(int vehicle_type);
// "misc\car_misc.str".
std::string car_demo_misc();

// The keys of the oval's "Grip" section (no header), for the oval's shape.
std::string car_demo_oval_grip_keys(const Qs2OvalParams& oval = Qs2OvalParams{});
// "misc\default_grip.str": an even grip everywhere.
std::string car_demo_default_grip();
// The oval's "graphst\terrain.txt" (LF line ends), matching the surface codes
// of its terrain maps (dirt, grass, wall).
std::string car_demo_oval_terrain();
// "misc\default_terrain.txt": the 14 dust lines of a linked track.
std::string car_demo_default_terrain();
// The snapshot file of grid slot 0..15 on the oval's south straight.
std::vector<uint8_t> car_demo_oval_grid_snapshot(int slot,
                                                 const Qs2OvalParams& oval = Qs2OvalParams{});

// A float as the store text writes it (always with a point).
std::string car_demo_float(float value);
