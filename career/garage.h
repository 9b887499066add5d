// The garage: the ordered list of cars the player owns (`GarageCar`,
// race/garage_car.h), one of them the current car, and one remembered
// set-up.
//
// A car enters as a copy of a shop car (`garage_add_car`), with every
// set-up value limited to its range; the workshop, yard and sale pages, the
// saved game and the set-up files work on the current car. Limiting a value
// to [a, b] here means: above b becomes b, anything else below a (or not a
// number) becomes a. The records live until the garage is cleared or the car
// removed; references stay valid while the car is in the garage. Broken shop
// data is fatal through the shop's accessors. Main thread only.
#pragma once
#include "career/loadsave.h"
#include "race/garage_car.h"

// The cars in the order they were added and the current index (-1 when the
// garage is empty).
int garage_count();
int garage_current_index();
void garage_set_current(int index);
GarageCar* garage_car(int index);
// The current car, or null.
GarageCar* garage_current_car();

// Builds a car from shop entry `entry`, appends it, makes it current and
// returns the new count.
int garage_add_car(int entry);
// Frees every car: count 0, current index -1.
void garage_clear();
// The class index (car catalogue) of car i's car.
int garage_car_class(int index);
// Appends a zeroed record for a reader that fills every field; the current
// index is not changed.
GarageCar& garage_append_blank_car();
// Frees car i and moves the later ones down; a current index now past the
// end becomes the last car (-1 when none is left).
void garage_remove_car(int index);

// Parts of the current car's set-up back to its shop car's values.
void garage_reset_wheels();
void garage_reset_weights();
void garage_reset_gears();
void garage_reset_gears_unclamped();
void garage_reset_suspension();

// The set-up memory: remembers car i's set-up, and gives it back to car i
// only when car i is the same shop car.
void garage_remember_setup(int index);
void garage_restore_setup(int index);

// Set-up files of the current set-up folder. Saving writes car i's set-up
// as "<name>.str" (a two-gear car's third and fourth gear as 1.0): 1 when
// written, 0 when the name is refused (`loadsave_setup_name_ok`), there is
// no car i or the store cannot be written. Loading reads the set-up list's
// row into car i (fatal "Attempting to load an invalid setup...?" for a row
// past the list) and limits every value to its range; weight shares that
// are not finite, negative or sum to nothing become 0.25 each, others are
// scaled to sum to 1.
int garage_save_setup(int index, const char* name);
// 1 when loaded; 0 when the file is refused (loadsave_setup_error gives
// the reason) or there is no such car, and the car is then unchanged.
int garage_load_setup(int index, int row);

// The mean of the car's eight chassis conditions.
float garage_chassis_condition(const GarageCar& car);
// 1 when car i's fitted tyre on any wheel, a chassis part, the gearbox or
// the engine is below 0.1.
int garage_car_needs_repair(int index);

// The default compound of a car: the first available in the order 2, 1, 3,
// 0, 4, or -1 when none is.
int garage_default_compound(const GarageCar& car);
// A car that uses only its first two gears: not a Pro Stock, and of its
// vehicle type's own class.
bool garage_is_two_gear_car(const GarageCar& car);

// Limits `v` to [lo, hi] as described above.
float garage_limit(float v, float lo, float hi);
// `v` limited as garage_limit does to the range of `value` for `wheel`
// (0..3, front left .. rear right): the set-up table's row.
float garage_limit_setup(SetupValue value, float v, int wheel = 0);

// For tests: an empty garage and an empty set-up memory.
void garage_test_reset();
