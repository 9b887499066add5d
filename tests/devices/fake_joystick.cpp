/*
 * Stands in for joystick hardware with a list of devices in memory. A call enters through the
 * kBackend table, dev() turns its handle into a list entry, and the call then answers from what
 * the test set there, stores what the caller chose, or adds a line to the entry's log. The test
 * works on the same list through devices(), so both sides see each change at once. A device has a
 * usable handle only after open().
 */
#include "tests/devices/fake_joystick.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using plat::ForceParams;
using plat::JoyCaps;
using plat::JoyDevice;
using plat::JoyResult;
using plat::JoyState;

// Adding or removing a device can move the others, so a reference into the list holds only until
// the list next changes.
std::vector<FakeJoystick> g_devices;

// A JoyDevice* of the fake is the number its opening gave the device, so a
// handle of a device unplugged (removed from the list) is told from one of
// a device plugged in later: it answers as a blank device, not acquired.
uintptr_t g_last_handle = 0;

FakeJoystick& dev(JoyDevice* d) {
  static FakeJoystick gone;
  const uintptr_t handle = reinterpret_cast<uintptr_t>(d);
  for (FakeJoystick& j : g_devices)
    if (j.handle == handle) return j;
  // Blanked again on every miss, so nothing an earlier stale call wrote here is seen by the next
  // one.
  gone = FakeJoystick{};
  return gone;
}

std::string params_text(const ForceParams& p) {
  char text[64];
  // Three 32-bit numbers take at most 33 characters, and with punctuation and the terminator 38,
  // so the text is never cut.
  std::snprintf(text, sizeof text, "(%d,%d) %d", p.direction[0], p.direction[1], p.magnitude);
  return text;
}

int count() { return int(g_devices.size()); }

JoyDevice* open(int index) {
  // at() throws on an index outside the list instead of reading past it.
  FakeJoystick& j = g_devices.at(size_t(index));
  if (j.fail_open) return nullptr;
  j.opened = true;
  // Counting up before use makes the first handle 1, so a successful opening never returns the
  // null pointer that means failure.
  j.handle = ++g_last_handle;
  return reinterpret_cast<JoyDevice*>(j.handle);
}

void close(JoyDevice* d) {
  // The handle stays in the entry, so a call made after closing still finds this device and its
  // log.
  dev(d).opened = false;
  dev(d).acquired = false;
}

bool set_cooperative(JoyDevice*, bool) { return true; }

bool get_caps(JoyDevice* d, JoyCaps* out) {
  FakeJoystick& j = dev(d);
  if (j.fail_caps) return false;
  *out = JoyCaps{};
  out->attached = true;
  out->force_feedback = j.force_feedback;
  out->axis_count = j.axis_count;
  out->button_count = j.button_count;
  // Present axes run from 0 without gaps: an axis_count of 2 marks axes 0 and 1.
  for (int a = 0; a < plat::JOY_AXES; ++a) out->axis_present[a] = a < j.axis_count;
  out->device_type = j.device_type;
  std::snprintf(out->product_name, sizeof out->product_name, "%s", j.product.c_str());
  return true;
}

bool set_axis_range(JoyDevice* d, int axis, int32_t minimum, int32_t maximum) {
  dev(d).range_min[axis] = minimum;
  dev(d).range_max[axis] = maximum;
  return true;
}

bool set_dead_zone(JoyDevice* d, int axis, int32_t dead_zone) {
  dev(d).dead_zone[axis] = dead_zone;
  return true;
}

bool acquire(JoyDevice* d) {
  FakeJoystick& j = dev(d);
  if (j.fail_acquire) return false;
  j.acquired = true;
  return true;
}

bool unacquire(JoyDevice* d) {
  // Taken before the flag is cleared, so a second release in a row returns false.
  bool was = dev(d).acquired;
  dev(d).acquired = false;
  return was;
}

JoyResult read(JoyDevice* d, JoyState* out) {
  FakeJoystick& j = dev(d);
  // Counted before any outcome is chosen, so lost and failed reads count too. With
  // release_after_reads at 3 the third read already shows the buttons up; the default -1 is never
  // reached.
  ++j.reads;
  if (j.reads == j.release_after_reads)
    for (bool& b : j.buttons) b = false;
  // Works once and also drops the acquisition, so later reads give Failed until acquire() is
  // called again.
  if (j.lose_next_read) {
    j.lose_next_read = false;
    j.acquired = false;
    return JoyResult::Lost;
  }
  if (!j.acquired) return JoyResult::Failed;
  *out = JoyState{};
  for (int a = 0; a < plat::JOY_AXES && a < j.axis_count; ++a)
    out->axes[a] =
        plat::joystick_map_axis(j.axes[a], j.range_min[a], j.range_max[a], j.dead_zone[a]);
  // A held button is reported by the high bit of its byte, as DirectInput does.
  for (int b = 0; b < plat::JOY_BUTTONS && b < j.button_count; ++b)
    out->buttons[b] = j.buttons[b] ? 0x80 : 0;
  return JoyResult::Ok;
}

bool enum_effects(JoyDevice* d, plat::JoyEffectCallback callback, void* context) {
  FakeJoystick& j = dev(d);
  if (j.fail_effects) return false;
  callback(context, "Constant Force", plat::JOY_EFFECT_CONSTANT_FORCE);
  for (size_t i = 0; i < j.extra_effects.size(); ++i)
    callback(context, j.extra_effects[i].c_str(), uint32_t(100 + i));
  return true;
}

// Shared by all devices and not wound back by a release, so an effect created again gets a new
// number that shows in the log.
int g_next_effect = 0;

int create_effect(JoyDevice* d, uint32_t effect_id, const ForceParams& p) {
  dev(d).log.push_back("create " + std::to_string(effect_id) + " " + params_text(p));
  return g_next_effect++;
}

bool set_effect(JoyDevice* d, int effect, const ForceParams& p, bool restart) {
  dev(d).log.push_back("set " + std::to_string(effect) + " " + params_text(p) +
                       (restart ? " restart" : ""));
  return true;
}

bool start_effect(JoyDevice* d, int effect) {
  dev(d).log.push_back("start " + std::to_string(effect));
  return true;
}

bool stop_effect(JoyDevice* d, int effect) {
  dev(d).log.push_back("stop " + std::to_string(effect));
  return true;
}

void release_effect(JoyDevice* d, int effect) {
  dev(d).log.push_back("release " + std::to_string(effect));
}

bool set_gain(JoyDevice* d, int32_t gain) {
  dev(d).log.push_back("gain " + std::to_string(gain));
  return true;
}

bool set_autocenter(JoyDevice* d, bool on) {
  dev(d).log.push_back(std::string("autocenter ") + (on ? "on" : "off"));
  return true;
}

bool actuators_on(JoyDevice* d) {
  dev(d).log.push_back("actuators on");
  return true;
}

// The entries are matched by position, so their order must follow the members of JoystickBackend.
constexpr plat::JoystickBackend kBackend = {
    count,          open,          close,          set_cooperative, get_caps,
    set_axis_range, set_dead_zone, acquire,        unacquire,       read,
    enum_effects,   create_effect, set_effect,     start_effect,    stop_effect,
    release_effect, set_gain,      set_autocenter, actuators_on,
};

}  // namespace

namespace fakejoy {

std::vector<FakeJoystick>& devices() { return g_devices; }
const plat::JoystickBackend* backend() { return &kBackend; }
// g_last_handle keeps counting, so a handle from before the reset cannot match a device added
// after it.
void reset() {
  g_devices.clear();
  g_next_effect = 0;
}
// The two halves of the range differ by one, hence two factors: -1 gives -32768, 1 gives 32767 and
// 0.5 rounds to 16384.
int32_t raw(float share) { return int32_t(std::lround(share * (share < 0 ? 32768.0f : 32767.0f))); }

}  // namespace fakejoy
