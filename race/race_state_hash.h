// A fingerprint of the running state of the cars of a race, to check that
// a race repeats exactly: two runs with the same inputs give the same hash
// after every physics frame, and any difference in any car's pose, motion,
// wheels, engine, contacts or damage changes it.
//
// The hash covers the cars in slots 0 .. car_count - 1, field by field
// (floats by their bits, so -0 and 0 differ and a NaN is seen), never the
// record's raw bytes: padding and pointers are not state. It is a 64-bit
// FNV-1a over the fields in a fixed order; equal hashes mean equal state
// only with overwhelming likelihood, unequal hashes always mean a
// difference.
//
// Main thread only (it reads the car records).
#pragma once
#include <cstdint>

uint64_t race_state_hash();
// One car's part of it (a car outside 0..15 hashes as nothing).
uint64_t race_state_hash_car(int car);
