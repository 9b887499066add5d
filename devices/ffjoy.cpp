// Force feedback of the first joystick: one effect, constant force or the
// device's own raw force, whose direction and magnitude car physics sets.
#include <cstring>

#include "core/etrace.h"
#include "devices/joy.h"
#include "devices/joy_internal.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

using plat::ForceParams;
using plat::JoyDevice;

constexpr int32_t kMaxMagnitude = 10000;

// Wheels whose raw-force effect is driven, by exact product name, with the
// mode that says how the force's sign reaches them.
struct RawForceDevice {
  const char* product_name;
  int mode;
};
constexpr RawForceDevice kRawForceDevices[] = {
    {"Microsoft SideWinder Force Feedback Wheel", 1},
    {"Saitek R4 Force Wheel", 1},
    {"Microsoft SideWinder Force Feedback Pro", 2},
};

struct ForceFeedback {
  // Borrowed from the caller of `ffjoy_init`; shutdown drops the pointer without releasing the
  // device.
  JoyDevice* device = nullptr;
  // Handle from `create_effect`; any negative value means there is no effect, and
  // `ffjoy_set_vector` then does nothing.
  int effect = -1;
  uint32_t raw_force_id = 0;
  // Ends up true only if the device lists an effect named "Raw Force", its product name is in the
  // table and the store does not force constant force.
  bool raw = false;
  int mode = 0;
};

ForceFeedback g_ff;
bool g_active = false;  // g_ff is the active record

// Called back by `enum_effects` while `ffjoy_init` runs; `context` is that function's local
// record, not `g_ff`.
void note_effect(void* context, const char* name, uint32_t effect_id) {
  auto* ff = static_cast<ForceFeedback*>(context);
  if (std::strcmp(name, "Raw Force") == 0) {
    ff->raw_force_id = effect_id;
    ff->raw = true;
  }
}

// Nonzero makes even a listed wheel use the constant force. Without a store the answer is 0, the
// same as the default.
int constant_force_setting() {
  if (!main_store) return 0;
  store_push_section(main_store, "input config");
  int v = store_get_int(main_store, "force constant force", 0);
  store_pop_section(main_store);
  return v;
}

}  // namespace

void ffjoy_init(JoyDevice* device, const plat::JoyCaps& caps) {
  if (!caps.force_feedback) return;
  const plat::JoystickBackend* b = joy_backend();
  // Filled locally and copied to `g_ff` only after both device queries succeed, so a failure
  // leaves the active record untouched.
  ForceFeedback ff;
  ff.device = device;
  if (!b->enum_effects(device, note_effect, &ff)) {
    debug_print("ffjoy: effects could not be listed\n");
    return;
  }
  plat::JoyCaps info;
  if (!b->get_caps(device, &info)) {
    debug_print("ffjoy: device information could not be read\n");
    return;
  }
  bool listed = false;
  for (const RawForceDevice& d : kRawForceDevices) {
    if (std::strcmp(info.product_name, d.product_name) == 0) {
      ff.mode = d.mode;
      listed = true;
      break;
    }
  }
  if (!listed) ff.raw = false;
  if (constant_force_setting()) ff.raw = false;
  g_ff = ff;
  // Must be set before the next call, which returns at once while no record is active.
  g_active = true;
  ffjoy_set_vector_init();
  b->actuators_on(device);
}

void ffjoy_set_vector_init() {
  if (!g_active) return;
  const plat::JoystickBackend* b = joy_backend();
  // `ffjoy_reactivate` comes through here again, so the previous effect is released before its
  // handle is overwritten.
  if (g_ff.effect >= 0) {
    b->release_effect(g_ff.device, g_ff.effect);
    g_ff.effect = -1;
  }
  // The effect starts with magnitude 0, so no force is requested until `ffjoy_set_vector` is
  // called.
  ForceParams params{{1, 0}, 0};
  uint32_t kind = g_ff.raw ? g_ff.raw_force_id : plat::JOY_EFFECT_CONSTANT_FORCE;
  g_ff.effect = b->create_effect(g_ff.device, kind, params);
  if (g_ff.effect < 0) {
    debug_print("ffjoy: the effect could not be created\n");
    return;
  }
  // The constant force runs from the start; the raw force is only updated.
  if (!g_ff.raw) b->start_effect(g_ff.device, g_ff.effect);
}

void ffjoy_reactivate() {
  if (!g_active) return;
  ffjoy_set_vector_init();
  joy_backend()->actuators_on(g_ff.device);
}

void ffjoy_set_vector(int x, int y, int magnitude) {
  if (!g_active || g_ff.effect < 0) return;
  if (magnitude < 0) magnitude = 0;
  if (magnitude > kMaxMagnitude) magnitude = kMaxMagnitude;
  ForceParams params{{x, y}, magnitude};
  // For example, x = -1 with magnitude 4000 sends -4000 along {0, -1}, and y is ignored. The clamp
  // comes before the multiplication, so the result stays within the limit only for x in -1..1.
  if (g_ff.raw && g_ff.mode == 1) {
    // The two wheels take the force's sign in the magnitude, on one axis.
    params.magnitude = magnitude * x;
    params.direction[0] = 0;
    params.direction[1] = -1;
  } else if (x == 0 && y == 0) {
    params.magnitude = 0;
  }
  joy_backend()->set_effect(g_ff.device, g_ff.effect, params, !g_ff.raw);
}

void ffjoy_zero_force() {
  if (g_active && g_ff.effect >= 0) ffjoy_set_vector(0, 0, 0);
}

void ffjoy_auto_center_off() {
  if (!g_active) return;
  const plat::JoystickBackend* b = joy_backend();
  // The autocenter setting is changed between unacquire and acquire, so the device is held again
  // on return.
  b->unacquire(g_ff.device);
  b->set_autocenter(g_ff.device, false);
  b->acquire(g_ff.device);
}

void ffjoy_set_gain(int gain) {
  if (!g_active) return;
  joy_backend()->set_gain(g_ff.device, gain);
}

void ffjoy_shutdown() {
  if (!g_active) return;
  // The force is zeroed while the handle is still valid; clearing the record comes last because
  // the calls before it need the device and effect.
  ffjoy_zero_force();
  const plat::JoystickBackend* b = joy_backend();
  if (g_ff.effect >= 0) {
    b->stop_effect(g_ff.device, g_ff.effect);
    b->release_effect(g_ff.device, g_ff.effect);
  }
  g_ff = ForceFeedback{};
  g_active = false;
}
