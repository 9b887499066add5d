// Every contact of a car with the track inside one step: the four wheels
// with their suspension, the rebound limiter, the body and roof spheres, the
// tyre forces, the settling of brake overshoot, the tyre wear of the step,
// and the per-race tyre grip set-up.
//
// Contacts answer through the car's response graphs: a penetration depth d
// and an approach speed v give graph(d) + k graph(v) + k graph(d) graph(v),
// k = 1 while the point approaches and a negative damping factor while it
// separates. The surface under a contact comes from the engine's terrain
// query under the collision face; its friction values from the track's
// terrain table (car_grip.h). A face without a terrain map gives no surface:
// body and roof spheres then ignore it, and a wheel on it grips as on the
// table's first surface.
//
// Every cast scans the step's face list (car_step.h) and nothing else.
//
// Main thread only.
#pragma once

// Sub-steps of the current car, in the order of the step.
void car_wheel_rebound();
void car_wheel_contacts();
void car_roof_contacts();
void car_body_contacts();
void car_tyre_forces();
void car_apply_pending_spin();
// The tyre wear of the step (with the tyre-wear option on).
void car_tyre_wear();

// Race start, after the set-up filled each wheel's tyre grip, compound and
// pressure: the compound, the track's wetness and the pressure scale the
// grip of every tyre of cars 0 .. count - 1. Fatal "ground_plane_interaction:
// Invalid tyre_compound %d," for a compound outside 0..4.
void ground_plane_interaction(int count);
