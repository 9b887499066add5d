// Joysticks and force feedback.
//
// `init_joystick` finds up to four attached joysticks through the joystick
// backend (platform/joystick.h; SDL's unless a test installs a fake), sets
// each present axis to the range -1024..1024 with a dead zone of 1000 (a
// tenth of the travel), and acquires them. Only the first is read, driven
// and asked for its capabilities: `read_joystick` gives its six axes scaled
// to -1..1 and its 32 buttons.
//
// Force feedback (the `ffjoy_` functions) drives one effect on the first
// joystick when it has force feedback: a constant force whose direction and
// magnitude car physics sets, or, on the few wheels of the device table that
// offer one, the device's "Raw Force" effect (unless "force constant force"
// of "input config" is set).
//
// No failure is fatal except a device whose information cannot be read
// ("Call to GetDeviceInfo() failed"): a device that fails any other step is
// released and left out, a failed read gives zeros, and a device without a
// working effect simply receives no force. Main thread only.
#pragma once
#include <cstdint>

namespace plat {
struct JoystickBackend;
struct JoyDevice;
struct JoyCaps;
}  // namespace plat

constexpr int JOY_MAX_DEVICES = 4;
constexpr int JOY_AXIS_COUNT = 6;
constexpr int JOY_BUTTON_COUNT = 32;
// read_joystick's output: six axes, then 32 buttons.
constexpr int JOY_READING_COUNT = JOY_AXIS_COUNT + JOY_BUTTON_COUNT;

void init_joystick();
// Stops force feedback and releases every device.
void release_joysticks();
// 1 when the number of attached joysticks differs from the number found at
// initialisation, or a joystick was attached or removed since (the event
// pump's hot-plug notices), else 0.
int joystick_attached();
// 1 when the event pump has seen a joystick attached or removed since the
// last initialisation; cheaper than joystick_attached, for every frame.
int joy_hotplugged();
// Polls the first joystick into `values` (JOY_READING_COUNT entries): axes
// -1..1 (0 when absent), buttons 1 while down. Untouched without a joystick;
// all zero when the read fails (a lost device is acquired again).
void read_joystick(float* values);
int acquire_joystick(plat::JoyDevice* device);
int unacquire_joystick(plat::JoyDevice* device);

// What init_joystick found.
int joy_count();                 // joysticks stored, 0..4
int joy_is_gamepad();            // the first joystick is a game pad
int joy_has_force_feedback();    // the first joystick supports force feedback
int joy_axis_present(int axis);  // the first joystick has axis 0..5

// Force feedback of the first joystick.
void ffjoy_set_vector(int x, int y, int magnitude);
void ffjoy_zero_force();
void ffjoy_reactivate();
void ffjoy_set_gain(int gain);
void ffjoy_auto_center_off();
void ffjoy_shutdown();

// The backend the module drives (SDL's by default); tests install a fake
// before init_joystick. Null restores SDL's.
void joy_set_backend(const plat::JoystickBackend* backend);
