// The driving of the computer drivers: once per physics step, for every car
// whose control source is the computer, the car step asks `ai_step` for the
// car's throttle, brake and steering.
//
// The driver looks ahead along its racing line (blending two lines while it
// changes lines), measures a dozen sensor angles and rates, and turns them
// into a steering value with a fixed weighted sum and a saturating term.
// Throttle and brake follow from the line's target speed, the cars ahead,
// the left-hand boundary (line 2) and a probe ray against the scenery on the
// right. It changes lines to pass the car ahead and backs out when it stops
// making progress along its line.
//
// Steering is positive to the left (the control sample's sign), at most
// 0.9 either way and within 0.3 of the last step's. The physics frame
// number and the race positions come through ai_hooks.h.
//
// Main thread only; the car driven is the physics step's current car.
#pragma once
#include "race/car_physics_hooks.h"

// When `controls` is given: the pace, the line choice, the sensors and the
// controls of this step.
void ai_step(CarControls* controls, int car);

// The steps of ai_step, for the tests.
void ai_choose_line(int car);
void ai_sense(int car);
void ai_control(CarControls* controls, int car);
// 1 when changing from line a to line b passes the car ahead on the side
// away from it.
int ai_line_change_safe(int car, int a, int b);
// The steering bias of the probe ray to the right front of the car.
float ai_side_probe(int car);

// What the car physics reads of a computer-driven car's driver (1 when the
// car has none), and the drivers' wheel-align factor.
float ai_speed_scale(int car);
float ai_power_boost(int car);
float ai_wheel_align();

// Puts the drivers' calls into the slots of `physics` the car physics asks
// of a computer driver; the other slots stay as they are.
void ai_fill_car_physics(CarPhysicsNeighbours* physics);
