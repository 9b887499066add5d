// What the car physics needs of its neighbours, and the session switches it
// reads.
//
// The physics (car_step.h, wheels.h, drivetrain.h, car_collide.h) links no
// input, sound, camera, replay, network or computer-driver code: it reaches
// them through one hook record with harmless defaults, which the program's
// wiring fills as those modules arrive (a whole race then runs in a test).
// The player's controls reach the physics as `CarControls`, the physics'
// own record of the five control words; the wiring maps the input code's
// sample onto it.
//
// The switches below are plain values that the race session and the race
// scene set; the physics only reads them. The race's options (damage, tyre
// wear, wetness...) are not switches: they live in race_settings.h.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "QS2/qs2_maths.h"

struct CarState;
struct FaceContact;

// The controls of one car for one step: the five words, in this order,
// of the player's control sample.
struct CarControls {
  float throttle;     // 0..1
  float brake;        // 0..1
  float steering;     // -1..1, positive to the left
  int32_t handbrake;  // 0 or 1
  int32_t look;       // -1 left, 0 ahead, +1 right
};
static_assert(sizeof(CarControls) == 20, "five 32-bit words");

// A sample from outside the physics (a recording, the network) made safe:
// a word that is not finite becomes 0, then throttle and brake are clamped
// to 0..1, steering to -1..1, handbrake to 0..1 and look to -1..1.
CarControls car_controls_sanitised(const CarControls& sample);

struct CarPhysicsNeighbours {
  // The player's controls; default: the sample stored in the current
  // physics frame (car_frame.h), all 0 without one.
  void (*player_controls)(CarControls* out);
  // Nonzero while steering is bound to keys or buttons; default 0.
  int (*keyboard_steering)();
  // The player's look direction of the step (-1, 0, 1); default: nothing.
  void (*camera_look_direction)(int direction);
  // Keeps the car's racing-line indices current; default: nothing.
  void (*ai_track_lines)(int car);
  // The computer driver's throttle, brake and steering; default: all 0.
  void (*ai_step)(CarControls* controls, int car);
  // The computer driver's push of car b away from the player's car a;
  // default: nothing.
  void (*ai_push_cars)(int a, int b);
  // The driver's grip scale, drive boost and the drivers' wheel-align
  // factor; defaults 1.
  float (*ai_speed_scale)(int car);
  float (*ai_power_boost)(int car);
  float (*ai_race_wheel_align)();
  // A random number in [-1, 1] from the shared generator; default: the
  // computer drivers' formula over game_rand.
  float (*random_signed)();
  // Dents of an impact at a car-space point; default: nothing.
  void (*damage_apply_impact)(CarState* car, const Vector3* point, const Vector3* direction,
                              float magnitude, float threshold);
  // Mechanical damage of an impact; default: nothing.
  void (*damage_hit)(CarState* car, const Vector3* point, float strength);
  // Nonzero while engine over-revving and gearbox wear apply; default 0.
  int (*engine_wear_enabled)();
  // The grip factor of a worn tyre; default 1.
  float (*tyre_grip_factor)(CarState* car, int wheel);
  // Recorded controls of the shared play counter for car `car`; default: all 0.
  void (*control_record_sample)(int car, CarControls* out);
  // Appends a step's controls to the car's control recording; default: nothing.
  void (*control_record_append)(int car, const CarControls* controls);
  // Stores the car's pose into its path recording; default: nothing.
  void (*path_record_store)(int car);
  // The path recording's point and velocity of a car for this frame;
  // default: the car's reference point and momentum x inverse mass.
  void (*path_predict)(int car, Vector3* point, Vector3* velocity);
  // The network's control sample of a car; default: all 0.
  void (*network_controls)(int car, CarControls* out);
  // A rear wheel throwing dust; default: nothing.
  void (*emit_dust)(int car, int wheel);
  // Nonzero while force feedback is in use; default 0.
  int (*force_feedback_active)();
  // Sends the steering force; default: nothing.
  void (*force_feedback_set)(int force);
  // Contact pre-test of the sphere casts: nonzero when the point lies
  // outside the face's box grown by the margin on every side, so the face
  // cannot touch the sphere; default 0 (the exact box test alone decides).
  int (*point_outside_box)(const Vector3* point, const FaceContact* face, float margin);
};

// Installs the record (copied; null slots take their defaults). Null puts
// every default back.
void car_set_physics_neighbours(const CarPhysicsNeighbours* neighbours);
const CarPhysicsNeighbours& car_physics_neighbours();

// The player's sample stored in the current physics frame (none: all 0),
// and a number in [-1, 1] from the shared generator: the physics' own
// sources of those two slots.
void car_player_frame_controls(CarControls* out);
float car_random_signed();

// --- Session switches -----------------------------------------------------

// The bounding box of the track scene; while `set` is 0 no car is held in.
struct CarTrackBox {
  int set;
  Vector3 min, max;
};
extern CarTrackBox car_track_box;

// Gear changes allowed (0 before the start, 1 from the green flag).
extern int car_gear_shifting;
// The replay viewer's switch: reload each car from its snapshot file after
// each step.
extern int car_snapshot_reload;
// The physics frame being computed.
extern int car_frame_number;

// Test support: defaults back, switches and the race's options back to
// their start values.
void car_physics_test_reset();
