// Remote-car prediction and correction: every remote racer's car is
// simulated by the local physics like any other car, and held close to
// where its owner says it is. Once per physics frame and remote car the
// driver predicts the car's state for the frame from the samples of the
// car-state stream (net_car_state.h), pulls the simulated car towards the
// prediction with critically damped spring forces and torques whose
// stiffness falls with the age of the data, steers it with an input derived
// from the correction, and teleports it to the prediction when the
// correction keeps failing ("frustration"). A drive that follows frames
// the physics skipped (a stall longer than the frame ring) puts the car at
// the prediction at once: the copy stood still through those frames, and
// pulling that error out with the springs flings the car about. A
// prediction's orientation is carried at most a lead limit past its newest
// sample (a stalled owner or a frozen server sends nothing); its position
// goes on along the circle of the newest samples only for as long as
// samples come late, then along the track, at the car's speed and place
// across it; when samples flow again and the copy is more than 2 m from
// the prediction it is placed there, going on at its own speed along the
// owner's heading. Neither a placement nor the springs put the copy into
// another car (two cars racing on one line stand in each other's spot, each
// game seeing the other's car late): where another car stands on the
// prediction, the copy goes to the nearest clear spot on the owner's line,
// behind or ahead of that car; only with none near does a placement wait,
// up to a second. Carried along the track, the prediction turns with it,
// and the torsional spring weakens with the age no further than the
// translational one. A rough sample's height is the
// copy's own (the formats without height), so neither the correction nor a
// placement takes height or vertical motion from it.
//
// Units: frames are physics frames (1/57 s); velocities are world units per
// frame; forces and torques are the physics' momentum changes per frame.
// Spins are radians a frame about their axis, in the car physics' sense
// (angular momentum up turns a car's heading from +z towards -x), the
// rotation vector of from x conjugate(to); a spin becomes the angular
// momentum that turns the car so through the car's own inertia about that
// axis, as its physics turns it. The correction's torques and the car's
// angular momentum are taken over 1900 (the moment of inertia the gains are
// tuned for).
//
// The network control table (16 ControlSample, one per slot) is what the
// car physics reads as a car's controls while its control source is 7
// (nc_network_controls); only throttle and steering are written. The
// steering word is the fraction of the car's lock (-1..1) that the physics
// expects: the correction's steering angle (radians, within the lock)
// divided by the lock.
//
// Main thread only.
#pragma once
#include "QS2/qs2_maths.h"
#include "QS2/quat.h"
#include "race/car_physics_hooks.h"
#include "race/control_sample.h"

// The tuning values, by the names of the program's tuning descriptions.
struct NcTuning {
  float translational_spring;       // "translational spring", 2.4
  float translational_gain_limit;   // 1.2
  float torsional_spring;           // "torsional spring", 2.4
  float torsional_damping_scale;    // "torsional damping scale", 1.1
  float variable_spring_constants;  // "variable spring constants", 1
  float maximum_age_scaling;        // "maximum age scaling (frames)", 40
  float frustration_threshold;      // "frustration threshold", 90
  float curvature_scale;            // "curvature scale", 1.3
  float curvature_switch;           // 0: curved extrapolation on
  float interpolation_rate;         // 1
  float retro_frame_delay_target;   // "retro frame delay target", 18
  float include_y_tether;           // "include y-tether", 0
};
NcTuning& nc_tuning();

// One prediction.
struct NcPrediction {
  float steering, throttle;
  Quaternion orientation;
  Vector3 angular_velocity;  // rotation vector per frame
  Vector3 position, velocity;
  int sample_frame;  // newest prediction sample's frame, -1 none
  int rough;         // that sample's height and orientation were rebuilt by the receiver
  int held;          // the samples are stale: turned only to the lead limit
  int carried;       // carried on along the track past the track lead
  float prediction_frame;
  Vector3 car_velocity, position_error, velocity_error;  // by the driver
  Vector3 ground_normal;
  int contact_count;
  Vector3 correction_acceleration, correction_force, correction_torque, scaled_force;
  float age;  // prediction frame - sample frame, at least 2
};

// The per-frame driver of remote car `slot` at frame `frame`; nothing unless
// its control source is 7. More than one frame after its last drive the car
// is placed at the prediction (position, velocity, orientation, spin).
void nc_drive_remote_car(int frame, int slot);
void nc_predict(int slot, int frame, NcPrediction* out);
void nc_correction_forces(int slot, int timeout_frames_left, NcPrediction* result);
// 1 when the car must be teleported (its frustration is reset to 0).
int nc_update_frustration(int slot, const NcPrediction* result);
void nc_place_on_ground(int slot);
void nc_apply_controls(int slot, const NcPrediction* result, int frame);
// Per car: prediction buffer emptied, frustration 0, last frame 0, new data
// 1, unit velocity 0, teleport pending 0; the tuning's defaults.
void nc_prediction_reset();
// Every car of control source 7: teleport pending, control source (7, 3).
void nc_watch_remote_cars();

// The physics' network controls hook: the slot's table entry.
void nc_network_controls(int slot, CarControls* out);
const ControlSample& nc_network_control(int slot);

// For tests: the car's frustration, and teleports done since the reset.
float nc_frustration(int slot);
int nc_teleports(int slot);
void nc_remote_test_reset();
