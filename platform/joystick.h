// Joysticks and their force feedback, behind a backend table.
//
// The game's joystick code (devices/joy.cpp) drives one table of operations
// shaped like the original platform's joystick device: open by index, read
// its capabilities, set each axis's range and dead zone, acquire, poll a
// state of six axes and 32 buttons, and run force effects. Two backends
// exist: SDL's joystick and haptic APIs (`joystick_sdl_backend`) and the
// fake of the tests (tests/devices/fake_joystick.h), which also plays the
// effects SDL cannot offer.
//
// Axes are X, Y, Z, X rotation, Y rotation, Z rotation; the SDL backend maps
// SDL's joystick axes 0..5 onto them in that order (a device with two axes
// has X and Y only). Readings are reported in the range set for the axis,
// with the dead zone applied around the centre, as the original did: the
// dead zone (0..10000 of the half travel) reads as the centre and the travel
// beyond it is stretched over the whole range. Buttons read 0x80 while down.
//
// Acquisition follows the window's foreground, like the keyboard's: acquiring
// fails while the window lacks the focus, and a device acquired before the
// focus was lost reports `Lost` at its next read and is then unacquired.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr int JOY_AXES = 6;
constexpr int JOY_BUTTONS = 32;
constexpr int JOY_NAME_MAX = 260;

// Device type word: type in the low byte, subtype in the next, flags above.
enum : uint32_t {
  JOY_DEVTYPE_JOYSTICK = 4,
  JOY_SUBTYPE_TRADITIONAL = 2,
  JOY_SUBTYPE_FLIGHTSTICK = 3,
  JOY_SUBTYPE_GAMEPAD = 4,
  JOY_SUBTYPE_RUDDER = 5,
  JOY_SUBTYPE_WHEEL = 6,
};

struct JoyCaps {
  bool attached;
  bool force_feedback;
  int axis_count;
  int button_count;
  bool axis_present[JOY_AXES];
  uint32_t device_type;
  char product_name[JOY_NAME_MAX];
};

struct JoyState {
  int32_t axes[JOY_AXES];        // in the range set per axis; 0 for absent axes
  uint8_t buttons[JOY_BUTTONS];  // 0x80 while down
};

enum class JoyResult { Ok, Lost, Failed };

// A force effect's parameters: Cartesian direction on X and Y and the
// magnitude (-10000..10000).
struct ForceParams {
  int32_t direction[2];
  int32_t magnitude;
};

// The effect every force-feedback device offers; other effects are named by
// the backend's enumeration.
constexpr uint32_t JOY_EFFECT_CONSTANT_FORCE = 1;

struct JoyDevice;

using JoyEffectCallback = void (*)(void* context, const char* name, uint32_t effect_id);

struct JoystickBackend {
  // Number of joysticks attached now.
  int (*count)();
  // Opens the device at that index (0..count-1); nullptr on failure.
  JoyDevice* (*open)(int index);
  void (*close)(JoyDevice* device);
  // Exclusive and foreground (true) or non-exclusive and background (false).
  bool (*set_cooperative)(JoyDevice* device, bool exclusive_foreground);
  // False when the device information cannot be read.
  bool (*get_caps)(JoyDevice* device, JoyCaps* out);
  bool (*set_axis_range)(JoyDevice* device, int axis, int32_t minimum, int32_t maximum);
  bool (*set_dead_zone)(JoyDevice* device, int axis, int32_t dead_zone);  // 0..10000
  bool (*acquire)(JoyDevice* device);
  bool (*unacquire)(JoyDevice* device);
  // Polls the device and reads its state.
  JoyResult (*read)(JoyDevice* device, JoyState* out);

  // Force feedback. Effects are handles >= 0; -1 is none.
  // Calls back once per effect the device offers; false on failure.
  bool (*enum_effects)(JoyDevice* device, JoyEffectCallback callback, void* context);
  // Creates an effect of that kind with infinite duration, without starting it.
  int (*create_effect)(JoyDevice* device, uint32_t effect_id, const ForceParams& params);
  // Changes direction and magnitude; `restart` starts the effect again.
  bool (*set_effect)(JoyDevice* device, int effect, const ForceParams& params, bool restart);
  bool (*start_effect)(JoyDevice* device, int effect);
  bool (*stop_effect)(JoyDevice* device, int effect);
  void (*release_effect)(JoyDevice* device, int effect);
  bool (*set_gain)(JoyDevice* device, int32_t gain);  // 0..10000
  bool (*set_autocenter)(JoyDevice* device, bool on);
  bool (*actuators_on)(JoyDevice* device);
};

const JoystickBackend* joystick_sdl_backend();

// How many joystick hot-plug notices (attached or removed) the event pump
// has seen.
uint32_t joystick_hotplug_notices();

// The range-and-dead-zone mapping of an axis: `raw` in -32768..32767.
int32_t joystick_map_axis(int32_t raw, int32_t minimum, int32_t maximum, int32_t dead_zone);

}  // namespace plat
