// State the input-action modules share (event.cpp: bindings, loading and
// per-frame values; event_config.cpp: capture, calibration and texts).
#pragma once
#include "devices/event.h"
#include "devices/joy.h"

struct EventState {
  ActionBinding bindings[ACTION_COUNT];
  float values[ACTION_COUNT];
  float mouse_steering;  // -1..1, positive steers left
  int joy_prev[JOY_BUTTON_COUNT];
  int joy_current[JOY_BUTTON_COUNT];
  int joy_pressed[JOY_BUTTON_COUNT];
  float joy_readings[JOY_READING_COUNT];
  AxisCalibration calibration[JOY_AXIS_COUNT];
  float mouse_sensitivity;
  float steering_linearity;
  int joystick_bound;
  int use_force_feedback;
  int joystick_calibrated;
};

EventState& event_state();

// Reads the joystick and updates the three button arrays.
void event_poll_joystick();
// Joystick-bound flag from the bindings, then the two digital flags.
void event_recompute_flags();
void event_compute_digital_flags();
// Every binding of type 4 or 5 becomes unassigned.
void event_unbind_joystick();
void event_unassign(int action);
// Window messages waiting: dispatched; a quit message is posted again and
// makes the result true, so a modal loop ends and the main loop quits.
bool event_pump_messages();
