// One physics step of a simulated car (motion mode 0): the controls from its
// control source, the rigid-body integration, the anti-tunnelling pass of
// the core point, the wings, the roll-over logic, the engine failure and
// the impact damage, around the contact, tyre and drivetrain sub-steps of
// wheels.h and drivetrain.h, in one fixed order (car_simulate).
//
// Every sub-step works on the current car (car_current, car.h), which
// car_step (the physics frame) sets. The step is 1/57 s of game time and no
// function takes a time argument: every constant is per step. A force is a
// momentum change per step; forces and torques wait in the car's `force` and
// `torque` until the next step adds them (car_add_force and its kin).
//
// Geometry queries: each step collects the track faces around the car once
// (at most kQS2FaceListSize, through the engine's sphere query with the
// car's touched-object list active) into one face list, and every sphere
// and segment cast of the step scans that list only. Nothing allocates.
//
// A step never divides by zero: a car at rest, a zero axis inertia and a
// zero momentum all give finite states (car_state_is_finite checks a car).
//
// Main thread only.
#pragma once
#include "QS2/collision.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"

// --- The step ---------------------------------------------------------------

// One step of the current car, which must be `car`.
void car_simulate(CarState* car);
// Resets the step's markers, keeps the previous positions and smooths the
// suspension activity (the first thing of a step, also for path-driven cars).
void car_begin_step(CarState* car);
// Impact damage of the step (right after car_simulate).
void car_after_step(CarState* car);

// The controls used by the current step (read by the tyres, the drivetrain
// and the recordings).
extern CarControls car_step_controls;
// Body and roof contacts of the current step.
extern int car_contact_count;

// --- Forces -----------------------------------------------------------------

void car_add_force(CarState* car, Vector3 f);
void car_add_torque(CarState* car, Vector3 t);
// f at the point r (relative to `position`, world axes): force += f,
// torque += f x (r - centre of gravity in world axes).
void car_add_force_at_point(CarState* car, Vector3 r, Vector3 f);
// The same with each torque component multiplied by the matching one of s.
void car_add_force_at_point_scaled(CarState* car, Vector3 r, Vector3 f, Vector3 s);
// Torque of the current car turning v towards target: a = |target - v| x
// strength, torque += a x ((target - v) x v).
void car_align_torque(Vector3 target, Vector3 v, float strength);

// --- Rigid body -------------------------------------------------------------

// v rotated about the unit axis by angle (radians), then normalised unless
// its length is 0.
Vector3 car_rotate_about_axis(Vector3 v, Vector3 axis, float angle);
// The current car's moment of inertia about a unit world axis.
float car_axis_inertia(Vector3 axis);
// Turns the current car by its angular momentum and damps the momentum.
void car_integrate_rotation();
void car_apply_force_acc();
// Adds the torque, damping roll and pitch to a quarter when the wheels
// stand on two very different surfaces.
void car_apply_torque_acc();
// The momentum of the point r (relative to `position`) of a body turning
// with angular momentum L about spin_axis: momentum + t (h x L), h being r
// without its part along the axis.
Vector3 car_point_momentum(Vector3 L, Vector3 r, float t);
// Point momenta of every wheel and roof sphere.
void car_point_momenta();
// Mount, middle and bottom of the travel of the four wheels.
void car_wheel_geometry();
void car_wings();
void car_rollover();
void car_update_reference_point();
void car_finish_impacts();
// After a car is placed: no faces, core fraction 0.5, no tracked faces
// (car_clear_dynamics, car.h), its previous position and core at
// `position`, and its body points and roof spheres where they stand on it
// now (car_place_contact_points, car.h); no force or torque gathered.
void car_reset_motion(CarState* car);

// --- Controls ---------------------------------------------------------------

// The player's digital pedal ramps (0.25 per step) and keyboard steering
// filter; the state is the player's (one set).
float car_ramp_throttle(float throttle, float brake);
float car_ramp_brake(float throttle, float brake);
float car_filter_keyboard_steering(float x);
// The player's controls at rest for a new session: the steering filter
// centred, both pedal ramps at 0, no auto-reverse hold.
void car_reset_player_controls();

// --- Faces and casts --------------------------------------------------------

// A penetrating face of the last sphere cast: its index in the face list and
// its (negative) distance.
struct CarPenetration {
  int face;
  float distance;
};
// The face list of the current step (a face's `user` word is its skip flag)
// and the penetrations of the last sphere cast.
extern FaceContact car_faces[kQS2FaceListSize];
extern int car_face_count;
extern CarPenetration car_penetrations[kQS2FaceListSize];
extern int car_penetration_count;

// The faces within `bounding_radius` of the middle of the step's move.
void car_collect_faces();
// Keeps the core point from passing through faces.
void car_core_pass();
// Skips every face whose front side does not face the point.
void car_flag_faces_behind(Vector3 point);
// Result of a cast: the index of the face in car_faces (-1 none) and its
// distance (negative: penetrating).
struct CarCast {
  int face;
  float distance;
};
// The shallowest penetrating face (or, without one, the nearest face) of a
// sphere against the unskipped faces whose boxes touch the bound sphere.
CarCast car_sphere_cast(Vector3 centre, float radius, Vector3 bound_centre, float bound_radius,
                        float limit);
// A sphere of radius 0.5 at `to` with the bound sphere around the segment.
CarCast car_segment_cast(Vector3 from, Vector3 to);

// --- Per-car lists ---------------------------------------------------------

// Empties the touched-object list of every car (the start of a physics frame).
void car_empty_touched_lists();

// Nonzero when every float of the car's dynamic state is finite.
int car_state_is_finite(const CarState& car);

// Test support: the step's module state back to its start.
void car_step_test_reset();
