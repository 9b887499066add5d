// The network race's rolling start: every racing car placed in a lane
// behind the start line and driven in formation towards it at a fixed speed
// until the track's rolling-start time, when the green flag falls. Every
// client computes the formation of every racing car itself from the grid
// positions the server assigned and the track's "rolling start" section,
// so the formation needs no traffic. Cars are moved by forces and torques
// (critically damped springs per physics frame), except at placement.
//
// Track store, section "rolling start": "left fraction" (0) and "right
// fraction" (1) the lateral places of the outer lanes, "forward spacing"
// (30) between rows, "speed" (required, >= 0, distance per second), "time"
// (required, >= 0, race seconds at which the front row reaches the line),
// "car width" (1..10 lanes), "movement lookahead" (100), "facing
// lookahead" (300), "car ride height" (3).
//
// Grid position g (1-based) gives row g - 1, lane row mod lanes and depth
// row div lanes. A car's lane distance at race time t is the lane's length
// to the start line - ("time" - t) x speed - depth x spacing, wrapped into
// the lane's lap. The grid position from the server is held to 1..16 and to
// the physics snapshots the track has (its row loads snapshot "car<row>.phy").
// A single lane runs down the middle of the left and right fractions.
//
// Fatal (broken track data): "track data source is missing", "rolling start
// speed for track %s missing or negative", "rolling start time for track %s
// missing or negative", "rolling start car width for track %s is invalid
// (found %d, must be between 1 and 10)", "rolling start lane %d of track %s
// has no length".
//
// Main thread only.
#pragma once

struct NetRollingStartNeighbours {
  // The slot's grid position from the server's client list (default: slot + 1).
  int (*grid_position)(int slot);
  // 1 when the slot is in use and racing (default: every slot of the race).
  int (*slot_racing)(int slot);
};
void nre_rolling_start_set_neighbours(const NetRollingStartNeighbours* neighbours);

// Reads the parameters and builds the lanes; once per network race, after LT_Init.
void nre_rolling_start_setup();
// place 1: puts the car on its grid spot for race time t (loading its row's
// snapshot when it is racing); place 0: one physics frame's formation force
// and torque. A lane point without ground below leaves the car untouched.
void nre_rolling_start_car(int place, int slot, float race_time);
// Frees the lanes.
void nre_rolling_start_free();

// For tests: the lanes, the rolling-start time, and a car's lane distance.
int nre_rolling_start_lanes();
float nre_rolling_start_time();
float nre_rolling_start_distance(int slot, float race_time);
void nre_rolling_start_test_reset();
