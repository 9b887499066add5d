// Tune info: the set-up values of a racer's car that every other client
// needs to build that car like its owner, packed into the 276-byte
// UM_TUNE_INFO record at race set-up, and applied by each receiver to the
// car of the slot the server stamped in.
//
// Record (little-endian, float32 floats, offsets from the type byte):
//   +0 uint8 55; +1 uint8 slot; +2 two bytes unused (0)
//   +4 + 56k wheel block k (0 front left, 1 front right, 2 rear left, 3 rear right):
//     +0 toe (rad, negated on wheels 0 and 2)  +4 offset x 0.11684
//     +8 wheel radius factor w                 +12 tyre size / new-car size
//     +16 brake share  +20 weight share        +24 travel x 0.11684
//     +28 torsion  +32 compression  +36 rebound  +40 pressure (psi)
//     +44 int32 compound  +48 w x tyre width factor  +52 w x widest tyre factor
//   +228 steering lock (rad)   +232 gear ratios 1..4   +248 final drive
//   +252 engine power factor   +256 int32 brakes level  +260 brake factor
//   +264 int32 suspension level  +268 chassis damage resistance
//   +272 engine damage resistance
// The layout is one table of fields (tune_info.cpp) that the writer and the
// parser share.
//
// What a receiver applies is checked first: the record is exactly 276 bytes
// of type 55, every float finite (else the whole record is refused); a
// record for the own slot or a slot not in use is ignored; then every value
// is held to what a player could choose: the compound to the compound
// table (0..4), the suspension level to its kinds (0..2), the brakes level
// to 0..kTuneMaxLevel, the steering lock to 7..50 degrees, and the factors
// and resistances to kTuneMinFactor..kTuneMaxFactor (the car's set-up
// accessors, race/car_setup.h, hold the set-up values to the set-up pages'
// ranges themselves).
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "race/garage_car.h"

constexpr int kTuneInfoType = 55;
constexpr size_t kTuneInfoBytes = 276;
constexpr int kTuneMaxLevel = 10;
constexpr float kTuneMinFactor = 0.25f;
constexpr float kTuneMaxFactor = 4.0f;

struct TuneWheel {
  float toe, offset, radius_factor, size_ratio, brake_share, weight_share, travel;
  float torsion, compression, rebound, pressure;
  int32_t compound;
  float width_factor, max_width_factor;
};

struct TuneInfo {
  TuneWheel wheels[4];
  float steering_lock;
  float gear_ratios[4];
  float final_drive;
  float engine_power_factor;
  int32_t brakes_level;
  float brake_factor;
  int32_t suspension_level;
  float chassis_damage_resistance;
  float engine_damage_resistance;
};

struct TuneInfoNeighbours {
  // Sends a TCP message to the server (default: drops it).
  void (*send_message)(const uint8_t* data, size_t size);
  // The local client's own slot (default -1) and whether a slot is in use
  // (default: every slot).
  int (*local_slot)();
  int (*slot_in_use)(int slot);
  // The car folder name of a slot's car (default: the catalogue's first).
  const char* (*slot_car_name)(int slot);
};
void tune_info_set_neighbours(const TuneInfoNeighbours* neighbours);

// The record of a garage car, with the shop entry's circumferences, widest
// tyre factor and chassis damage resistance from the session's shop queries
// (race_event_car_neighbours).
void tune_info_from_garage_car(const GarageCar& car, TuneInfo* out);
// The 276 bytes; false when an int field does not fit (slot 0..15).
bool tune_info_write(ByteWriter& out, int slot, const TuneInfo& info);
// Parses a whole message from its type byte: false unless it is 276 bytes
// of type 55 with every float finite. The slot is 0..15 or false.
bool tune_info_parse(const uint8_t* data, size_t size, int* slot, TuneInfo* out);
// Builds the own car's record from the current garage car and sends it.
void tune_info_send_own(int slot);
// The damage tolerance of the own car in a network race: the car store's
// "damage" / "damage tol" entry of the game's "comms settings" "game
// damage" level; level 0 (and below) reads the first entry.
float tune_info_damage_tolerance(int slot);
// UM_TUNE_INFO received: checked, then applied to the car of its slot. 1
// when applied.
int nre_apply_tune_info(const uint8_t* message, size_t size);

void tune_info_test_reset();
