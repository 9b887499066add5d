/*
 * Opens joysticks through a backend function table and turns polled readings of the first one into
 * floats. init_joystick clears the records, passes each backend index to init_joystick_callback,
 * then copies record 0 into the g_first variables that the reading and capability functions use.
 * It overwrites the records without closing their devices, so release_joysticks has to run before
 * a second initialisation. The hot-plug count taken at initialisation is later compared with the
 * live count to tell whether the handles are stale.
 */
#include "devices/joy.h"

#include "core/etrace.h"
#include "devices/joy_internal.h"

namespace {

using plat::JoyCaps;
using plat::JoyDevice;
using plat::JoyResult;
using plat::JoyState;

// Range and dead zone set on every present axis; readings are scaled back to -1..1.
constexpr int32_t kAxisRangeMin = -1024;
constexpr int32_t kAxisRangeMax = 1024;
constexpr int32_t kAxisDeadZone = 1000;  // of 10000: a tenth of the half travel
// The reciprocal of kAxisRangeMax; the two must change together. A reading of 512 becomes 0.5.
constexpr float kAxisScale = 1.0f / 1024.0f;

// The device type word of a game pad: subtype 4 and no flag bits.
constexpr uint32_t kGamepadTypeMin = 0x400;
// Both ends are inclusive and the low byte is free: 0x4A3 passes, while 0x10400 fails because a
// higher bit is set.
constexpr uint32_t kGamepadTypeMax = 0x4FF;

struct JoystickRecord {
  JoyDevice* device = nullptr;
  bool attached = false;
  int axis_count = 0;
  bool axis_present[JOY_AXIS_COUNT] = {};
  int button_count = 0;
  bool gamepad = false;
  bool force_feedback = false;
};

const plat::JoystickBackend* g_backend = nullptr;
// Set even when no joystick is found, so that one plugged in later is still noticed.
bool g_object = false;  // the backend is open for enumeration
JoystickRecord g_records[JOY_MAX_DEVICES];
int g_found = 0;
// The event pump's count of joystick hot-plug notices when the devices were
// last enumerated: a device unplugged and plugged back leaves the number
// attached as it was, but its old handle reads nothing any more.
uint32_t g_notices = 0;

// Copies of the first joystick's.
JoyDevice* g_first = nullptr;
bool g_first_gamepad = false;
bool g_first_ff = false;
bool g_first_axes[JOY_AXIS_COUNT] = {};

// Fills a record that is still local to the caller, so nothing reaches g_records until the
// remaining steps have succeeded.
void get_joy_caps(JoyDevice* device, JoystickRecord* record) {
  JoyCaps caps;
  if (!joy_backend()->get_caps(device, &caps)) {
    ETRACE_FATAL("Call to GetDeviceInfo() failed");
  }
  record->attached = caps.attached;
  record->force_feedback = caps.force_feedback;
  record->axis_count = caps.axis_count;
  record->button_count = caps.button_count;
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) record->axis_present[a] = caps.axis_present[a];
  record->gamepad = caps.device_type >= kGamepadTypeMin && caps.device_type <= kGamepadTypeMax;
}

bool set_axis_parameters(JoyDevice* device, int axis) {
  const plat::JoystickBackend* b = joy_backend();
  return b->set_axis_range(device, axis, kAxisRangeMin, kAxisRangeMax) &&
         b->set_dead_zone(device, axis, kAxisDeadZone);
}

// Sets one enumerated device up and stores it; a device that fails a step is released.
void init_joystick_callback(int index) {
  // g_found counts stored devices, not tried ones, so a dropped device uses up no slot.
  if (g_found >= JOY_MAX_DEVICES) return;
  const plat::JoystickBackend* b = joy_backend();
  JoyDevice* device = b->open(index);
  if (!device) {
    debug_print("joy: device %d could not be created\n", index);
    return;
  }
  JoystickRecord record;
  record.device = device;
  // ok chains the steps: the first failure skips the rest and ends the axis loop, so only a fully
  // configured device is acquired.
  bool ok = b->set_cooperative(device, true);
  if (ok) get_joy_caps(device, &record);
  for (int a = 0; ok && a < JOY_AXIS_COUNT; ++a)
    if (record.axis_present[a]) ok = set_axis_parameters(device, a);
  if (ok) ok = b->acquire(device);
  if (!ok) {
    debug_print("joy: device %d dropped\n", index);
    b->close(device);
    return;
  }
  if (record.force_feedback) ffjoy_reactivate();
  g_records[g_found++] = record;
}

}  // namespace

const plat::JoystickBackend* joy_backend() {
  return g_backend ? g_backend : plat::joystick_sdl_backend();
}

void joy_set_backend(const plat::JoystickBackend* backend) { g_backend = backend; }

void init_joystick() {
  for (JoystickRecord& r : g_records) r = JoystickRecord{};
  g_object = true;
  g_found = 0;
  // Taken before the devices are counted and opened, so a notice counted from here on makes
  // joy_hotplugged return 1.
  g_notices = plat::joystick_hotplug_notices();
  int attached = joy_backend()->count();
  for (int i = 0; i < attached; ++i) init_joystick_callback(i);
  if (g_found > 0) {
    const JoystickRecord& first = g_records[0];
    g_first = first.device;
    g_first_gamepad = first.gamepad;
    g_first_ff = first.force_feedback;
    for (int a = 0; a < JOY_AXIS_COUNT; ++a) g_first_axes[a] = first.axis_present[a];
    if (g_first_ff) {
      // The record keeps only part of the capabilities and ffjoy_init wants the whole structure,
      // so they are read again. A failure here is not fatal; it just skips ffjoy_init.
      JoyCaps caps;
      if (joy_backend()->get_caps(g_first, &caps)) ffjoy_init(g_first, caps);
      ffjoy_auto_center_off();
    }
  }
  ffjoy_set_gain(10000);
}

void release_joysticks() {
  // Runs first, while the device is still open and g_first_ff is still set.
  if (g_first_ff) ffjoy_shutdown();
  const plat::JoystickBackend* b = joy_backend();
  for (int i = 0; i < g_found; ++i) {
    JoyDevice* device = g_records[i].device;
    b->set_cooperative(device, false);
    b->unacquire(device);
    b->close(device);
    g_records[i] = JoystickRecord{};
  }
  g_found = 0;
  g_first = nullptr;
  g_first_gamepad = g_first_ff = false;
  for (bool& a : g_first_axes) a = false;
  g_object = false;
}

int joystick_attached() {
  if (!g_object) return 0;
  if (joy_hotplugged()) return 1;
  return joy_backend()->count() != g_found ? 1 : 0;
}

int joy_hotplugged() { return g_object && plat::joystick_hotplug_notices() != g_notices ? 1 : 0; }

void read_joystick(float* values) {
  if (!g_first) return;
  JoyState state;
  JoyResult r = joy_backend()->read(g_first, &state);
  if (r != JoyResult::Ok) {
    // The reacquired device is not read again in this call; the caller gets zeros now and real
    // readings from a later poll.
    if (r == JoyResult::Lost) acquire_joystick(g_first);
    for (int i = 0; i < JOY_READING_COUNT; ++i) values[i] = 0.0f;
    return;
  }
  for (int a = 0; a < JOY_AXIS_COUNT; ++a)
    values[a] = g_first_axes[a] ? float(state.axes[a]) * kAxisScale : 0.0f;
  // Only the top bit of a button byte means down. Buttons follow the six axes, so button 3 lands
  // in values[9].
  for (int b = 0; b < JOY_BUTTON_COUNT; ++b)
    values[JOY_AXIS_COUNT + b] = (state.buttons[b] & 0x80) ? 1.0f : 0.0f;
}

int acquire_joystick(JoyDevice* device) {
  if (!device || !joy_backend()->acquire(device)) return 0;
  if (g_first_ff) ffjoy_reactivate();
  return 1;
}

int unacquire_joystick(JoyDevice* device) {
  return device && joy_backend()->unacquire(device) ? 1 : 0;
}

int joy_count() { return g_found; }
// init_joystick writes the g_first copies only when it stored a device, hence the count test in
// these queries.
int joy_is_gamepad() { return g_found > 0 && g_first_gamepad ? 1 : 0; }
int joy_has_force_feedback() { return g_found > 0 && g_first_ff ? 1 : 0; }
int joy_axis_present(int axis) {
  return g_found > 0 && axis >= 0 && axis < JOY_AXIS_COUNT && g_first_axes[axis] ? 1 : 0;
}
