// The physics frame of the cars: what the race frame does with the cars for
// each physics frame (1/57 s of game time), in this order: car_begin_frame
// with the frame's ring slot, the race logic, car_step for every car in slot
// order 0 .. car_count - 1, then car_collide_cars (car_collide.h).
//
// car_step moves the car by its motion mode and writes its FrameCarRecord
// into the current slot, from which the display, the sounds, the replays
// and the network read the car. Without a current slot the cars still move
// and no record is written. The player's controls of a step are the sample
// stored in the current slot (none: all zero).
//
// Also here: the small accessors of the car module and the wheel render
// table the race scene and the skid marks draw from.
//
// Main thread only.
#pragma once
#include "race/car.h"
#include "race/framering.h"

// What the frame needs of the path recordings: a car in motion mode 1 takes
// this frame's pose from its recording into its record of the current slot.
// Default: the record is left as it was.
struct CarFrameNeighbours {
  void (*path_playback)(int car, FrameCarRecord* record);
};
void car_set_frame_neighbours(const CarFrameNeighbours* neighbours);

// Does nothing (the race frame and the network race call it).
void car_frame_trace();
// Counts frames; nothing reads the count.
void car_count_frame();
int car_frame_count();

// Empties every car's touched-face list and makes `slot` (or none) the
// current frame slot; the physics frame number becomes the slot's.
void car_begin_frame(PhysicsFrame* slot);
// The current frame slot, or null.
PhysicsFrame* car_frame_slot();
// One physics frame of car `car`: motion mode 0 simulated, 1 from its path
// recording, others still; then its record written (not for modes 1 and 2).
void car_step(int car);
// The record of the car into the current slot (spin angles advanced).
void car_write_frame_record(int car);

int car_get_motion_mode(int car);
void car_get_cockpit_pos(Vector3* out, int car);
// Makes the viewed car the current car record (the current index stays) and
// returns the heading atan2(forward.z, forward.x) of its orientation.
float car_get_view_car_heading();

// One record per car slot: where its wheels are drawn and what they leave.
struct CarWheelRender {
  float x[kCarWheels], y[kCarWheels], z[kCarWheels];  // wheel centres
  int terrain[kCarWheels];                            // terrain under each wheel, -1 none
  float skid[kCarWheels];    // 0.03 x the frame's skid level, all four alike
  float rear_tyre_force[3];  // the frame's rear tyre force, negated
  float surface_u[kCarWheels], surface_v[kCarWheels];
};
extern CarWheelRender car_wheel_render[kCarSlots];
// Fills the table from the displayed frame (framering_display).
void car_fill_wheel_render_data();

// Test support.
void car_frame_test_reset();
