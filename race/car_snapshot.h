// Physics snapshots: the recorded start state of one car on a track.
//
// A track keeps one snapshot per car slot in its "record" folder,
// "%stracks\<track>\record\car%d.phy". Snapshots place cars for recorded
// control runs, let the grid put cars at recorded places, let the replay
// viewer and the network race restart cars, and are the state a car is put
// back to when it leaves the track's bounds. The game reads them and never
// writes them (tools/mkdemo writes the demo's with car_snapshot_encode).
//
// File layout, little-endian, exactly 192 bytes:
//   0    u32        header, not interpreted
//   4    8 x 3 f32  right, up, forward, position, angular momentum,
//                   momentum, torque accumulator, force accumulator
//   100  2 x u32    not interpreted
//   108  u32        gear, stored one below the car's gear number (so all
//                   bits set is neutral)
//   112  4 x 20     per wheel (front left, front right, rear left, rear
//                   right): suspension extension, steer angle, spin (f32),
//                   then 2 x u32 not interpreted
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "race/car.h"

constexpr int kCarSnapshotFileSize = 192;

// Reads a snapshot file through the pack layer. Fatal: "Couldn't find
// physics snapshot file %s." (missing), "Physics snapshot file %s is not 192
// bytes long." (short or long), "Physics snapshot file %s holds a value that
// is not a number or out of range." (a float that is not finite or beyond
// ±1e6).
void car_read_physics_snapshot(const char* path, CarSnapshot* snapshot);
// Puts the car into the snapshot's state. The gear is clamped into the car's
// range -1 .. num_gears. Applying the same snapshot twice gives the same state.
void car_apply_physics_snapshot(CarState* car, const CarSnapshot* snapshot);
// Reads snapshot file `file_number` of the current track (the game store's
// "track data source") into slot `car`'s snapshot and applies it.
void car_load_physics_snapshot(int file_number, int car);
// Resets the slot's computer driver, then reads the slot's own snapshot file
// and applies it.
void car_restart_from_snapshot(int car);

// The 192 bytes of a snapshot file (the fields not interpreted written 0).
std::vector<uint8_t> car_snapshot_encode(const CarSnapshot& snapshot);
