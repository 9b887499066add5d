// Car-to-car collisions and slipstream, once per physics frame after every
// car was stepped.
//
// Each car is three spheres along its forward axis (the middle one lifted
// by `sphere_lift`). For every ordered pair (a simulated, b not out of the
// running) a's response to b is computed from a's collision graphs; the
// push waits in a's `force` and `torque` for a's next step like any force,
// so the order of the pairs only decides which impact a car records. The
// pass also damages and kicks the steering of a hit car, gives every
// simulated car its slipstream factor behind the cars ahead, and records
// each car's impact of the frame in its 30-frame history.
//
// Main thread only.
#pragma once

struct CarState;

// The pass (pairs and slipstream when a car is simulated; the history always).
void car_collide_cars();
void car_collide_pairs();
// The response of car a to car b (slots).
void car_collide_pair(int a, int b);
void car_draft();
