// Input actions: the eleven controls of the player's car, their bindings to
// keys, mouse buttons, mouse steering, joystick buttons and joystick axes,
// and the per-frame values that become the player's `ControlSample`.
//
// Bindings, joystick calibration and the input settings persist in section
// "input config" of the game store: `event_init` loads them (checking every
// index, so a bad key, button or axis becomes unassigned, and every float,
// so a value that is not finite keeps its default), `event_save_config`
// writes them back. A stored action type outside 0..5 stops the program
// with "invalid action type %d".
//
// Per frame a mode (race, replay viewer, network race) calls, in order:
// `clear_rawevent_latches`, then `event_next_raw` until it gives none,
// handing each event to `event_dispatch_raw`, then `event_update_actions`
// and `event_get_controls`. Actions that are not held (gear up and down,
// camera view, visor tear-off) fire their callback once per press; held
// actions have a value 0..1 every frame.
//
// The module reaches the race (gear changes of the player's car), the
// cameras and the visor through `EventNeighbours`, a hook record with
// harmless defaults that the program's wiring installs.
//
// Modal loops (binding capture, the calibration's button wait) dispatch the
// window's messages through the one event pump; a quit message ends them and
// is posted again, so the program leaves through its normal shutdown.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "devices/rawevent.h"
#include "race/control_sample.h"

enum InputAction : int {
  ACTION_TURNLEFT = 0,
  ACTION_TURNRIGHT = 1,
  ACTION_ACCELERATE = 2,
  ACTION_BRAKE = 3,
  ACTION_GEARUP = 4,
  ACTION_GEARDOWN = 5,
  ACTION_CAMERAVIEW = 6,
  ACTION_HALFLOCK = 7,
  ACTION_LOOKLEFT = 8,
  ACTION_LOOKRIGHT = 9,
  ACTION_REMOVETEAROFF = 10,
};
constexpr int ACTION_COUNT = 11;

enum BindingType : int32_t {
  BIND_UNASSIGNED = 0,
  BIND_KEY = 1,
  BIND_MOUSE_BUTTON = 2,
  BIND_MOUSE_STEERING = 3,
  BIND_JOY_BUTTON = 4,
  BIND_JOY_AXIS = 5,
};

// One action's control: four 32-bit words.
//   type 1: source RAW_KEY_DOWN, value the key code
//   type 2: source RAW_BUTTON_DOWN, value the mouse button 0..3
//   type 4: source the joystick button 0..31, value 0
//   type 5: source the joystick axis 0..5, value the direction -1 or +1
//   types 0 and 3: source and value 0
// Keeping the raw event kind in `source` lets one comparison against a raw
// event {kind, value} find the bindings it presses.
struct ActionBinding {
  int32_t held;  // fixed per action
  int32_t type;
  int32_t source;
  int32_t value;
};

struct EventNeighbours {
  void (*car_gear_up)(int car);
  void (*car_gear_down)(int car);
  int (*player_car)();  // the car the player drives
  void (*visor_tear_off)();
  void (*camera_change_view)();
  void (*camera_change_view_alt)();
};
// Copies the record; null slots keep their harmless defaults.
void event_set_neighbours(const EventNeighbours* neighbours);

// Read by car physics: 1 when steering (pedals) come from digital controls
// and go through its smoothing.
extern int event_steering_digital;
extern int event_pedals_digital;

// Start-up and shutdown.
void event_init();
void event_shutdown();
void event_save_config();

// Per frame.
const RawEvent* event_next_raw();
void event_dispatch_raw(const RawEvent& event);
void event_update_actions();
void event_get_controls(ControlSample* sample);
void event_reset();
int event_get_modifiers();
void event_set_camera_action(int enabled, int first);
// 1 while the "change camera view" action is armed.
int event_camera_action_enabled();
void event_gear_up();
void event_gear_down();

// Configuration (the input options pages).
const char* event_binding_text(int action);
int event_capture_binding(int action, void (*frame_function)());
void event_set_default_bindings(int set);
int event_any_unassigned();
int event_joystick_present();
void event_redetect_joystick();
int event_joystick_axis_count();
void event_calibration_begin();
int event_calibration_sample(float* minimum, float* maximum, float* current);
void event_calibration_end();
int event_force_feedback_available();
int event_get_force_feedback();
void event_set_force_feedback(int on);
int event_force_feedback_active();

// Inspection, for the options pages and tests.
ActionBinding event_get_binding(int action);
float event_action_value(int action);
float event_mouse_steering();
struct AxisCalibration {
  float minimum, maximum, centre;
};
AxisCalibration event_get_calibration(int axis);
int event_joystick_calibrated();
float event_steering_linearity();
float event_mouse_sensitivity();

// Test support: sets one binding (the held flag stays the action's) and
// recomputes the flags; sets one axis's calibration.
void event_test_set_binding(int action, int32_t type, int32_t source, int32_t value);
void event_test_set_calibration(int axis, AxisCalibration calibration);
