/*
 * Drives joysticks and their force feedback through SDL and offers the operations as a table of
 * function pointers. A caller takes the table, opens a device by index, sets ranges and dead
 * zones, acquires it and then polls; each poll maps the raw axes through joystick_map_axis with
 * the settings stored in the JoyDevice. An exclusive device remembers the focus-loss count from
 * its acquisition, and a changed count at the next read ends that acquisition. Force effects go
 * through a haptic handle that may be null, so the force operations test it first.
 */
#include "platform/joystick.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "platform/input_internal.h"

namespace plat {

// Allocated by sdl_open and freed by sdl_close, and owns both SDL handles. Without a haptic handle
// `haptic_features` stays 0. The default ranges equal SDL's raw axis range.
struct JoyDevice {
  SDL_Joystick* joystick = nullptr;
  SDL_Haptic* haptic = nullptr;
  unsigned int haptic_features = 0;
  bool exclusive = false;
  bool acquired = false;
  uint32_t focus_epoch = 0;  // input_focus_losses() when acquired
  int32_t range_min[JOY_AXES] = {-32768, -32768, -32768, -32768, -32768, -32768};
  int32_t range_max[JOY_AXES] = {32767, 32767, 32767, 32767, 32767, 32767};
  int32_t dead_zone[JOY_AXES] = {};
};

namespace {

uint32_t g_hotplug_notices = 0;

// Called by both sdl_count and sdl_open, so either may come first. The SDL_WasInit tests matter
// because SDL counts initialisations per subsystem, and repeated calls would pile up references.
bool ensure_subsystems() {
  // The foreground rule is ours (acquisition); SDL must not drop readings of
  // a window it does not see focused, as the headless drivers never are.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  // Force feedback is optional: without the haptic subsystem devices have none.
  if (!SDL_WasInit(SDL_INIT_HAPTIC)) SDL_InitSubSystem(SDL_INIT_HAPTIC);
  return true;
}

int sdl_count() {
  if (!ensure_subsystems()) return 0;
  SDL_JoystickUpdate();  // notices devices attached or removed since the last look
  int n = SDL_NumJoysticks();
  return n < 0 ? 0 : n;
}

JoyDevice* sdl_open(int index) {
  if (!ensure_subsystems()) return nullptr;
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (!joystick) return nullptr;
  auto* device = new JoyDevice;
  device->joystick = joystick;
  // A failed haptic open is not an error: the joystick still works and its force operations report
  // failure.
  if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == SDL_TRUE) {
    device->haptic = SDL_HapticOpenFromJoystick(joystick);
    if (device->haptic) device->haptic_features = SDL_HapticQuery(device->haptic);
  }
  return device;
}

void sdl_close(JoyDevice* device) {
  if (!device) return;
  // The haptic handle was opened from the joystick, so it is closed while the joystick is still
  // open.
  if (device->haptic) SDL_HapticClose(device->haptic);
  SDL_JoystickClose(device->joystick);
  delete device;
}

bool sdl_set_cooperative(JoyDevice* device, bool exclusive_foreground) {
  // SDL is not told; the flag only decides whether sdl_acquire and sdl_read look at the window
  // focus.
  device->exclusive = exclusive_foreground;
  return true;
}

uint32_t device_type_of(SDL_JoystickType type) {
  uint32_t subtype = JOY_SUBTYPE_TRADITIONAL;
  switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: subtype = JOY_SUBTYPE_GAMEPAD; break;
    case SDL_JOYSTICK_TYPE_WHEEL: subtype = JOY_SUBTYPE_WHEEL; break;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE: subtype = JOY_SUBTYPE_FLIGHTSTICK; break;
    default: break;
  }
  // A wheel gives 4 | 6 << 8 = 0x604, and a type not listed above gives 0x204.
  return JOY_DEVTYPE_JOYSTICK | subtype << 8;
}

bool sdl_get_caps(JoyDevice* device, JoyCaps* out) {
  *out = JoyCaps{};
  int axes = SDL_JoystickNumAxes(device->joystick);
  int buttons = SDL_JoystickNumButtons(device->joystick);
  if (axes < 0 || buttons < 0) return false;
  out->attached = SDL_JoystickGetAttached(device->joystick) == SDL_TRUE;
  out->force_feedback = device->haptic && (device->haptic_features & SDL_HAPTIC_CONSTANT);
  // The device's own count, which may exceed JOY_AXES; `axis_present` and sdl_read cover just the
  // first JOY_AXES.
  out->axis_count = axes;
  out->button_count = buttons;
  for (int a = 0; a < JOY_AXES; ++a) out->axis_present[a] = a < axes;
  out->device_type = device_type_of(SDL_JoystickGetType(device->joystick));
  const char* name = SDL_JoystickName(device->joystick);
  std::snprintf(out->product_name, sizeof out->product_name, "%s", name ? name : "");
  return true;
}

bool sdl_set_axis_range(JoyDevice* device, int axis, int32_t minimum, int32_t maximum) {
  // An empty or reversed range is refused and the old one kept. The values are only stored here
  // and take effect at the next sdl_read.
  if (axis < 0 || axis >= JOY_AXES || minimum >= maximum) return false;
  device->range_min[axis] = minimum;
  device->range_max[axis] = maximum;
  return true;
}

bool sdl_set_dead_zone(JoyDevice* device, int axis, int32_t dead_zone) {
  if (axis < 0 || axis >= JOY_AXES || dead_zone < 0 || dead_zone > 10000) return false;
  device->dead_zone[axis] = dead_zone;
  return true;
}

bool sdl_acquire(JoyDevice* device) {
  // A non-exclusive device can be acquired without the focus and never reports Lost.
  if (device->exclusive && !input_window_has_focus()) return false;
  if (SDL_JoystickGetAttached(device->joystick) != SDL_TRUE) return false;
  device->acquired = true;
  // Comparing counts catches a loss even if the focus is back before the next read. Acquired at
  // count 3, a switch away and back makes it 4: the next read gives Lost, and later ones Failed
  // until the device is acquired again.
  device->focus_epoch = input_focus_losses();
  return true;
}

bool sdl_unacquire(JoyDevice* device) {
  bool was = device->acquired;
  device->acquired = false;
  return was;
}

JoyResult sdl_read(JoyDevice* device, JoyState* out) {
  if (device->acquired && device->exclusive && device->focus_epoch != input_focus_losses()) {
    device->acquired = false;
    return JoyResult::Lost;
  }
  if (!device->acquired) return JoyResult::Failed;
  // Refreshes SDL's view of the device first, so that the attachment test and the values below are
  // current. `*out` is written only after both tests have passed.
  SDL_JoystickUpdate();
  if (SDL_JoystickGetAttached(device->joystick) != SDL_TRUE) return JoyResult::Failed;
  *out = JoyState{};
  int axes = SDL_JoystickNumAxes(device->joystick);
  for (int a = 0; a < JOY_AXES && a < axes; ++a)
    out->axes[a] = joystick_map_axis(SDL_JoystickGetAxis(device->joystick, a), device->range_min[a],
                                     device->range_max[a], device->dead_zone[a]);
  int buttons = SDL_JoystickNumButtons(device->joystick);
  for (int b = 0; b < JOY_BUTTONS && b < buttons; ++b)
    out->buttons[b] = SDL_JoystickGetButton(device->joystick, b) ? 0x80 : 0;
  return JoyResult::Ok;
}

bool sdl_enum_effects(JoyDevice* device, JoyEffectCallback callback, void* context) {
  if (!device->haptic) return false;
  // A haptic device without constant force still returns true, with no callback made.
  if (device->haptic_features & SDL_HAPTIC_CONSTANT)
    callback(context, "Constant Force", JOY_EFFECT_CONSTANT_FORCE);
  return true;
}

void fill_constant(SDL_HapticEffect* effect, const ForceParams& params) {
  *effect = SDL_HapticEffect{};
  effect->type = SDL_HAPTIC_CONSTANT;
  effect->constant.direction.type = SDL_HAPTIC_CARTESIAN;
  effect->constant.direction.dir[0] = params.direction[0];
  effect->constant.direction.dir[1] = params.direction[1];
  effect->constant.length = SDL_HAPTIC_INFINITY;
  // The clamp keeps the scaled level within Sint16: 10000 gives 32767, and 5000 gives 16383
  // because the division truncates. The largest product, 327,670,000, fits in 32 bits.
  int32_t m = params.magnitude < -10000  ? -10000
              : params.magnitude > 10000 ? 10000
                                         : params.magnitude;
  effect->constant.level = Sint16(m * 32767 / 10000);
}

int sdl_create_effect(JoyDevice* device, uint32_t effect_id, const ForceParams& params) {
  if (!device->haptic || effect_id != JOY_EFFECT_CONSTANT_FORCE) return -1;
  SDL_HapticEffect effect;
  fill_constant(&effect, params);
  int id = SDL_HapticNewEffect(device->haptic, &effect);
  // SDL's effect id serves directly as the handle, and any negative result becomes -1, the value
  // for no effect.
  return id < 0 ? -1 : id;
}

bool sdl_set_effect(JoyDevice* device, int effect_handle, const ForceParams& params, bool restart) {
  if (!device->haptic || effect_handle < 0) return false;
  SDL_HapticEffect effect;
  // Rebuilds the whole effect, as SDL replaces all of its parameters. The type stays constant
  // force, the one kind sdl_create_effect makes, and SDL does not allow an update to change the
  // type.
  fill_constant(&effect, params);
  if (SDL_HapticUpdateEffect(device->haptic, effect_handle, &effect) != 0) return false;
  // If the update fails, no restart is tried. Without `restart` the update alone decides the
  // result.
  return !restart || SDL_HapticRunEffect(device->haptic, effect_handle, 1) == 0;
}

bool sdl_start_effect(JoyDevice* device, int effect_handle) {
  return device->haptic && SDL_HapticRunEffect(device->haptic, effect_handle, 1) == 0;
}

bool sdl_stop_effect(JoyDevice* device, int effect_handle) {
  return device->haptic && SDL_HapticStopEffect(device->haptic, effect_handle) == 0;
}

void sdl_release_effect(JoyDevice* device, int effect_handle) {
  if (device->haptic && effect_handle >= 0) SDL_HapticDestroyEffect(device->haptic, effect_handle);
}

bool sdl_set_gain(JoyDevice* device, int32_t gain) {
  if (!device->haptic || !(device->haptic_features & SDL_HAPTIC_GAIN)) return false;
  // SDL takes a gain of 0 to 100, so 5000 becomes 50; the division truncates, and values below 100
  // become 0.
  int percent = gain < 0 ? 0 : gain > 10000 ? 100 : gain / 100;
  return SDL_HapticSetGain(device->haptic, percent) == 0;
}

bool sdl_set_autocenter(JoyDevice* device, bool on) {
  if (!device->haptic || !(device->haptic_features & SDL_HAPTIC_AUTOCENTER)) return false;
  return SDL_HapticSetAutocenter(device->haptic, on ? 100 : 0) == 0;
}

bool sdl_actuators_on(JoyDevice* device) {
  if (!device->haptic) return false;
  // A device that cannot be paused has nothing to resume, which counts as success.
  if (!(device->haptic_features & SDL_HAPTIC_PAUSE)) return true;
  return SDL_HapticUnpause(device->haptic) == 0;
}

// Filled by position, so the order must follow the members of JoystickBackend. Several neighbours
// share a signature, such as acquire and unacquire or start_effect and stop_effect, and swapping
// those would still compile.
constexpr JoystickBackend kSdlBackend = {
    sdl_count,          sdl_open,          sdl_close,          sdl_set_cooperative, sdl_get_caps,
    sdl_set_axis_range, sdl_set_dead_zone, sdl_acquire,        sdl_unacquire,       sdl_read,
    sdl_enum_effects,   sdl_create_effect, sdl_set_effect,     sdl_start_effect,    sdl_stop_effect,
    sdl_release_effect, sdl_set_gain,      sdl_set_autocenter, sdl_actuators_on,
};

}  // namespace

const JoystickBackend* joystick_sdl_backend() { return &kSdlBackend; }

void joystick_note_event(const SDL_Event& event) {
  if (event.type == SDL_JOYDEVICEADDED || event.type == SDL_JOYDEVICEREMOVED) ++g_hotplug_notices;
}

uint32_t joystick_hotplug_notices() { return g_hotplug_notices; }

int32_t joystick_map_axis(int32_t raw, int32_t minimum, int32_t maximum, int32_t dead_zone) {
  // The negative side has one more step than the positive, so each is divided by its own limit:
  // -32768 gives exactly -1 and 32767 exactly 1.
  double n = raw < 0 ? raw / 32768.0 : raw / 32767.0;
  if (n < -1) n = -1;
  if (n > 1) n = 1;
  double dz = dead_zone / 10000.0;
  double a = std::fabs(n);
  // Example: raw 16384 with range -1000..1000 and dead zone 1000 gives a of about 0.5, v = 0.4 /
  // 0.9 or about 0.444, and a result of 444. Subtracting `dz` makes the value grow from the centre
  // without a jump. With a dead zone of 10000 the first branch always applies, so the division by
  // zero is never reached.
  double v = a <= dz ? 0.0 : (a - dz) / (1.0 - dz);
  if (n < 0) v = -v;
  // Computed in double, since the sum or difference of two int32_t limits can overflow.
  double centre = (double(minimum) + double(maximum)) / 2;
  double half = (double(maximum) - double(minimum)) / 2;
  return int32_t(std::lround(centre + v * half));
}

}  // namespace plat
