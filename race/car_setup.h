// Car set-up accessors: the garage, the race set-up and the network tuning
// messages change a car's set-up through these, which keep the dependent
// fields of the car record consistent.
//
// Values may come from a peer, so every accessor checks what it is given
// and changes nothing when it refuses: the wheel index k must be 0..3 (0
// front left, 1 front right, 2 rear left, 3 rear right) and every float
// must be finite, with the further limits each one states. A value it
// takes is then limited to what the garage's set-up pages let a player
// choose (in the car's units: degrees x 0.017453292, spacings and travels
// x 0.11684), so a peer cannot give a car a set-up no player could. Each
// returns true when it applied the value (a getter: when it wrote `out`).
//
// Lengths are world units, angles radians, levels the garage's 0..1 sliders
// (other finite levels extrapolate the same straight line).
//
// Main thread only.
#pragma once

#include "race/car.h"

// The centre of gravity moved from its base by the four corner weights
// (front left, front right, rear left, rear right): sideways by
// ((fr + rr) - (fl + rl)) / sum x 0.2 x the track (the mean distance
// between left and right mounts), lengthways by
// ((fl + fr) - (rl + rr)) / sum x 0.2 x half the wheelbase. Accepts weights
// of 0 or more with a sum above 0; each corner's share of the sum is
// limited to 0.2 .. 0.4.
bool car_set_corner_weights(CarState* car, float fl, float fr, float rl, float rr);

// The wheel's sideways offset; the left wheels' mounts move out to -x, the
// right wheels' to +x. Accepts any finite offset, limited to 0 .. 11 x
// 0.11684.
bool car_get_wheel_offset(const CarState* car, int k, float* out);
bool car_set_wheel_offset(CarState* car, int k, float offset);

// The wheel radius; nothing else changes (call car_update_gear_factors after
// changing a rear wheel). Accepts a radius above 0, limited to the radii
// of the tyre sizes a set-up may fit (82 .. 108 set-up units round, x 1.05:
// 1.601 .. 2.109 world units).
bool car_get_wheel_radius(const CarState* car, int k, float* out);
bool car_set_wheel_radius(CarState* car, int k, float radius);

// The tyre width, with the wheel's effective inertia and forward resistance.
// Accepts a width above 0.
bool car_get_tyre_width(const CarState* car, int k, float* out);
bool car_set_tyre_width(CarState* car, int k, float width);

// The toe angle (radians). Accepts any finite angle, limited to -10 .. 10
// degrees.
bool car_get_wheel_toe(const CarState* car, int k, float* out);
bool car_set_wheel_toe(CarState* car, int k, float toe);

// The suspension's maximum travel and the scale of its byte encoding
// (255 / travel). Accepts a travel of 0 or more, limited to 5 .. 12 x
// 0.11684.
bool car_set_max_travel(CarState* car, int k, float travel);

// The brake share of wheel k. Accepts any finite value, limited to 0 .. 1.
bool car_set_wheel_brake(CarState* car, int k, float brake);

// The final drive and the ratios of gears 1 .. count (`ratios` holds
// `count` values; a car with more gears keeps the ratios of the others, a
// car with fewer takes only its own), and each gear's wheel rim speed per
// rpm from them and the rear wheels' radii; the gears' inertias keep their
// loaded values. Accepts ratios and a final drive above 0, the ratios
// limited to 0.1 .. 4 and the final drive to 4.6 .. 6.
bool car_set_gear_ratios(CarState* car, const float* ratios, int count, float final_drive);
// Every gear's rim speed per rpm again from the stored ratios and the
// current rear wheel radii.
void car_update_gear_factors(CarState* car);

// Spring 0.7 at level 0 up to 3.5, 4 or 5 at level 1 (suspension kind 0, 1,
// 2); bump and rebound damping 0.2 at level 0 up to 1.2 at level 1. Accept
// any finite level, limited to 0 .. 1.5 for the spring (the torsion
// slider's top) and 0 .. 1 for the damping.
bool car_set_spring_strength(CarState* car, int k, float level);
bool car_set_bump_damping(CarState* car, int k, float level);
bool car_set_rebound_damping(CarState* car, int k, float level);

// The tyre pressure (psi); its grip effect is applied at the race start.
// Accepts any finite pressure, limited to 7 .. 16 on the front wheels and
// 1 .. 16 on the rear ones.
bool car_set_tyre_pressure(CarState* car, int k, float pressure);

// A wheel bent by an impact (the damage code): its offset and toe as given,
// beyond what a set-up may choose. Accepts finite values.
bool car_bend_wheel(CarState* car, int k, float offset, float toe);
