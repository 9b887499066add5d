// The engine, the gearbox and the brakes of one car step: the differential
// couples the rear wheels, the engine speed follows the driven wheels, the
// automatic gearbox shifts, the throttle turns into wheel spin through the
// gears, and rolling resistance, engine braking, the foot brake and the
// handbrake slow the wheels.
//
// Wheel spin is a rim speed in momentum units per step; engine speed is in
// revolutions per minute. A brake never reverses a wheel within the step: a
// brake that would carry the spin through zero leaves the rest in
// `pending_spin`, which the tyre pass's car_apply_pending_spin settles.
//
// Main thread only.
#pragma once

struct CarState;

// The drivetrain sub-step of the current car (after the wings, before the tyres).
void car_drivetrain();
// The gear actions of the input code and the computer drivers, for any car.
// Nothing happens while gear shifting is off, nor for an automatic car while
// "auto reverse" is on (the step's hold logic chooses reverse then).
void car_gear_up(int car);
void car_gear_down(int car);
