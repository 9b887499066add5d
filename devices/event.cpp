/*
 * Turns keyboard, mouse and joystick input into one value per driving action, through a table of
 * bindings held in a single shared state. Input takes two roads: event_dispatch_raw handles single
 * key and mouse events, firing press-once actions and summing mouse steering, while
 * event_update_actions works out the held actions and the joystick from their present state.
 * event_get_controls only reads the resulting values, so an update has to come first. Bindings and
 * calibration are loaded from the game store by event_init and written back by event_shutdown.
 */
#include "devices/event.h"
#include "core/hook_record.h"

#include <cmath>
#include <cstdio>

#include "core/etrace.h"
#include "devices/event_internal.h"
#include "devices/joy.h"
#include "platform/window.h"
#include "store/main_store.h"
#include "store/store.h"

int event_steering_digital = 1;
int event_pedals_digital = 1;

namespace {

constexpr const char* kSection = "input config";

// Whether each action is held (has a value every frame) or fires once per press.
constexpr int32_t kHeld[ACTION_COUNT] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0};

// Multiplies an axis reading before it is clipped to 0..1: the throttle is
// full at 1/1.2 of the pedal travel, the brake at 1/1.3.
constexpr float kAxisScale[ACTION_COUNT] = {1.0f, 1.0f, 1.2f, 1.3f, 1.0f, 1.0f,
                                            1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// About 435 units of mouse travel go from centre to full lock, as 435 x 0.0023 is just over 1.
constexpr float kDefaultSensitivity = 0.0023f;  // steering value per mouse unit
constexpr float kDefaultLinearity = 1.2f;

// What source and value mean depends on the type. Keys and mouse buttons have the raw event kind
// in source and the code or button in value; a joystick button has its number in source; a
// joystick axis has its number in source and the direction, -1 or 1, in value.
struct DefaultBinding {
  int32_t type, source, value;
};

constexpr DefaultBinding key(int32_t code) { return {BIND_KEY, RAW_KEY_DOWN, code}; }

// Keyboard (0), mouse (1) and joystick (2) sets, in action order.
constexpr DefaultBinding kDefaults[3][ACTION_COUNT] = {
    {key(DIK_LEFT), key(DIK_RIGHT), key(DIK_UP), key(DIK_DOWN), key(DIK_X), key(DIK_Z),
     key(DIK_SPACE), key(DIK_LSHIFT), key(DIK_LBRACKET), key(DIK_RBRACKET), key(DIK_T)},
    {{BIND_MOUSE_STEERING, 0, 0},
     {BIND_MOUSE_STEERING, 0, 0},
     {BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 0},
     {BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, 1},
     key(DIK_X),
     key(DIK_Z),
     key(DIK_SPACE),
     key(DIK_LSHIFT),
     key(DIK_LBRACKET),
     key(DIK_RBRACKET),
     key(DIK_T)},
    {{BIND_JOY_AXIS, 0, -1},
     {BIND_JOY_AXIS, 0, 1},
     {BIND_JOY_AXIS, 1, -1},
     {BIND_JOY_AXIS, 1, 1},
     {BIND_JOY_BUTTON, 5, 0},
     {BIND_JOY_BUTTON, 3, 0},
     key(DIK_LSHIFT),
     {BIND_JOY_BUTTON, 2, 0},
     {BIND_JOY_BUTTON, 0, 0},
     {BIND_JOY_BUTTON, 1, 0},
     {BIND_JOY_BUTTON, 4, 0}},
};

using Callback = void (*)();

// Gives usable contents before event_init has run: no action is assigned, and each axis runs from
// -1 to 1 around 0.
EventState g_state = [] {
  EventState s{};
  for (int i = 0; i < ACTION_COUNT; ++i) s.bindings[i] = {kHeld[i], BIND_UNASSIGNED, 0, 0};
  for (AxisCalibration& c : s.calibration) c = {-1.0f, 1.0f, 0.0f};
  s.mouse_sensitivity = kDefaultSensitivity;
  s.steering_linearity = kDefaultLinearity;
  s.use_force_feedback = 1;
  return s;
}();

// Indexed by action; a null entry makes the press do nothing. event_init adds the tear-off
// callback, and event_set_camera_action switches the camera one on and off.
Callback g_callbacks[ACTION_COUNT] = {nullptr,       nullptr,         nullptr, nullptr,
                                      event_gear_up, event_gear_down, nullptr, nullptr,
                                      nullptr,       nullptr,         nullptr};

void no_car(int) {}
int first_car() { return 0; }
void nothing() {}

EventNeighbours g_neighbours = {no_car, no_car, first_car, nothing, nothing, nothing};

// Looks the hook up at the moment of the press, so neighbours installed after event_init take
// effect.
void tear_off() { g_neighbours.visor_tear_off(); }

// Keeps NaN and infinity from the store out of the state. A NaN sensitivity would get through the
// clipping in event_dispatch_raw, where both comparisons are false, and stay in the steering from
// then on.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

const char* key_of(int action, const char* what) {
  return format_static("action %d %s", action, what);
}

// Fallbacks come from the keyboard set, so an action with no stored type or key gets its keyboard
// default.
void load_binding(Store* s, int i) {
  ActionBinding& b = g_state.bindings[i];
  const DefaultBinding& d = kDefaults[0][i];
  int type = store_get_int(s, key_of(i, "type"), d.type);
  if (type < BIND_UNASSIGNED || type > BIND_JOY_AXIS) {
    ETRACE_FATAL("invalid action type %d", type);
  }
  b = {kHeld[i], type, 0, 0};
  // A control out of range would index past the device tables: unassigned.
  switch (type) {
    case BIND_KEY: {
      int code = store_get_int(s, key_of(i, "key val"), d.value);
      // Code 0 is refused as no key, while button and axis numbers start at 0.
      if (code > 0 && code < RAW_KEY_COUNT) {
        b.source = RAW_KEY_DOWN;
        b.value = code;
      } else {
        b.type = BIND_UNASSIGNED;
      }
      break;
    }
    case BIND_MOUSE_BUTTON: {
      int button = store_get_int(s, key_of(i, "mouse button"), 0);
      if (button >= 0 && button < RAW_BUTTON_COUNT) {
        b.source = RAW_BUTTON_DOWN;
        b.value = button;
      } else {
        b.type = BIND_UNASSIGNED;
      }
      break;
    }
    case BIND_JOY_BUTTON: {
      int button = store_get_int(s, key_of(i, "joystick button"), 0);
      if (button >= 0 && button < JOY_BUTTON_COUNT) {
        b.source = button;
        g_state.joystick_bound = 1;
      } else {
        b.type = BIND_UNASSIGNED;
      }
      break;
    }
    case BIND_JOY_AXIS: {
      int axis = store_get_int(s, key_of(i, "joystick axis"), 0);
      int direction = store_get_int(s, key_of(i, "joystick axis direction"), 1);
      if (axis >= 0 && axis < JOY_AXIS_COUNT) {
        b.source = axis;
        b.value = direction;
        g_state.joystick_bound = 1;
      } else {
        b.type = BIND_UNASSIGNED;
      }
      break;
    }
    // Unassigned and mouse steering need no further setting; their source and value stay 0.
    default: break;
  }
}

void load_config() {
  Store* s = main_store;
  // Without a store the bindings stay as they are, which at the first start means all unassigned.
  if (!s) return;
  store_push_section(s, kSection);
  g_state.steering_linearity =
      finite_or(store_get_float(s, "steering linearity", kDefaultLinearity), kDefaultLinearity);
  g_state.mouse_sensitivity = finite_or(
      store_get_float(s, "mouse steering sensitivity", kDefaultSensitivity), kDefaultSensitivity);
  // Cleared first because load_binding only ever sets it.
  g_state.joystick_bound = 0;
  for (int i = 0; i < ACTION_COUNT; ++i) load_binding(s, i);
  // Relies on init_joystick having run: with no joystick found, the bindings just loaded for one
  // are dropped.
  if (!event_joystick_present()) event_unbind_joystick();
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) {
    AxisCalibration& c = g_state.calibration[a];
    c.minimum =
        finite_or(store_get_float(s, format_static("joystick axis %d minimum", a), -1.0f), -1.0f);
    c.maximum =
        finite_or(store_get_float(s, format_static("joystick axis %d maximum", a), 1.0f), 1.0f);
    c.centre =
        finite_or(store_get_float(s, format_static("joystick axis %d centre", a), 0.0f), 0.0f);
  }
  g_state.use_force_feedback = store_get_int(s, "use force feedback", 1);
  g_state.joystick_calibrated = store_get_int(s, "joystick device calibrated", 0);
  store_pop_section(s);
}

// The previous state is cleared too, so a button still held at the next poll counts as newly
// pressed.
void clear_joystick_buttons() {
  for (int b = 0; b < JOY_BUTTON_COUNT; ++b)
    g_state.joy_prev[b] = g_state.joy_current[b] = g_state.joy_pressed[b] = 0;
}

void fire(int action) {
  if (g_callbacks[action]) g_callbacks[action]();
}

// Value of an axis binding: the share of the travel from the centre towards
// the bound end, scaled and clipped to 0..1.
float axis_value(int action, const ActionBinding& b) {
  const AxisCalibration& c = g_state.calibration[b.source];
  float v = g_state.joy_readings[b.source];
  float value = 0.0f;
  // A direction other than 1 counts as the minimum end. For the throttle on an axis with minimum
  // -1 and centre 0, a reading of -0.5 gives 0.5 x 1.2 = 0.6, and -0.9 gives 1.08, clipped to 1.
  // Travel away from the bound end comes out negative and ends as 0, so one axis can serve both
  // throttle and brake.
  if (b.value == 1) {
    // An end equal to the centre leaves no travel to divide by; the value stays 0.
    if (c.maximum != c.centre) value = (v - c.centre) / (c.maximum - c.centre) * kAxisScale[action];
  } else {
    if (c.minimum != c.centre) value = (c.centre - v) / (c.centre - c.minimum) * kAxisScale[action];
  }
  if (!(value > 0.0f)) value = 0.0f;  // also catches a NaN from a degenerate calibration
  if (value > 1.0f) value = 1.0f;
  return value;
}

}  // namespace

// Hands out the live state, not a copy. Code that changes bindings through it needs
// event_recompute_flags afterwards.
EventState& event_state() { return g_state; }

void event_set_neighbours(const EventNeighbours* n) {
  // Hides the table of default bindings of the same name inside this function.
  static constexpr EventNeighbours kDefaults{.car_gear_up = no_car,
                                             .car_gear_down = no_car,
                                             .player_car = first_car,
                                             .visor_tear_off = nothing,
                                             .camera_change_view = nothing,
                                             .camera_change_view_alt = nothing};
  hook_record_install("EventNeighbours", &g_neighbours, n, kDefaults);
}

// The order matters: the devices come before load_config, which asks whether a joystick is
// present, and the digital flags come last because they depend on both the bindings and the kind
// of joystick.
void event_init() {
  init_rawevent(plat::window_main());
  init_joystick();
  clear_joystick_buttons();
  g_callbacks[ACTION_REMOVETEAROFF] = tear_off;
  load_config();
  for (float& v : g_state.values) v = 0.0f;
  event_compute_digital_flags();
}

void event_shutdown() {
  event_save_config();
  destroy_rawevent();
  release_joysticks();
}

void event_save_config() {
  Store* s = main_store;
  if (!s) return;
  store_push_section(s, kSection);
  store_set_float(s, "steering linearity", g_state.steering_linearity);
  store_set_float(s, "mouse steering sensitivity", g_state.mouse_sensitivity);
  for (int i = 0; i < ACTION_COUNT; ++i) {
    const ActionBinding& b = g_state.bindings[i];
    store_set_int(s, key_of(i, "type"), b.type);
    // Writes just the settings that load_binding reads back for the type, under the same keys. A
    // joystick button is saved from source, whereas a key or mouse button is saved from value.
    switch (b.type) {
      case BIND_KEY: store_set_int(s, key_of(i, "key val"), b.value); break;
      case BIND_MOUSE_BUTTON: store_set_int(s, key_of(i, "mouse button"), b.value); break;
      case BIND_JOY_BUTTON: store_set_int(s, key_of(i, "joystick button"), b.source); break;
      case BIND_JOY_AXIS:
        store_set_int(s, key_of(i, "joystick axis"), b.source);
        store_set_int(s, key_of(i, "joystick axis direction"), b.value);
        break;
      default: break;
    }
  }
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) {
    const AxisCalibration& c = g_state.calibration[a];
    store_set_float(s, format_static("joystick axis %d minimum", a), c.minimum);
    store_set_float(s, format_static("joystick axis %d maximum", a), c.maximum);
    store_set_float(s, format_static("joystick axis %d centre", a), c.centre);
  }
  store_set_int(s, "use force feedback", g_state.use_force_feedback);
  store_set_int(s, "joystick device calibrated", g_state.joystick_calibrated);
  store_pop_section(s);
}

const RawEvent* event_next_raw() { return get_rawevent(); }

void event_dispatch_raw(const RawEvent& event) {
  for (int i = 0; i < ACTION_COUNT; ++i) {
    const ActionBinding& b = g_state.bindings[i];
    // Held actions get their value in event_update_actions, and joystick buttons fire there as
    // well, so neither is handled here.
    if (b.held || (b.type != BIND_KEY && b.type != BIND_MOUSE_BUTTON)) continue;
    // The loop goes on after a match: two actions bound to the same key both fire.
    if (b.source == event.kind && b.value == event.value) fire(i);
  }
  if (event.kind == RAW_MOUSE_X) {
    // Positive steering is left, so positive mouse movement steers right: 100 units from the
    // centre give -0.23 at the default sensitivity.
    float v = g_state.mouse_steering - float(event.value) * g_state.mouse_sensitivity;
    // Clipping the running sum keeps movement past full lock from piling up, so moving back takes
    // effect at once.
    g_state.mouse_steering = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
  }
}

void event_poll_joystick() {
  // A joystick plugged in or out: the devices are found afresh, so one
  // plugged back is read again; the bindings stay. Without a joystick the
  // readings rest at 0 instead of the last ones read.
  if (joy_hotplugged()) {
    release_joysticks();
    init_joystick();
    for (float& v : g_state.joy_readings) v = 0.0f;
    // The device found now may differ from the last in being a gamepad, which decides whether a
    // pair of axes counts as digital.
    event_compute_digital_flags();
  }
  read_joystick(g_state.joy_readings);
  for (int b = 0; b < JOY_BUTTON_COUNT; ++b) {
    // The pressed flag lasts for one poll, the one in which the button goes down. A second poll
    // before event_update_actions looks at the flag would lose the press.
    g_state.joy_prev[b] = g_state.joy_current[b];
    // The readings hold the axes first and the buttons after them, so button b is at
    // JOY_AXIS_COUNT + b.
    g_state.joy_current[b] = g_state.joy_readings[JOY_AXIS_COUNT + b] != 0.0f ? 1 : 0;
    g_state.joy_pressed[b] = g_state.joy_current[b] && !g_state.joy_prev[b];
  }
}

void event_update_actions() {
  // Splits the signed mouse steering between the two turn actions: -0.23 becomes 0 for left and
  // 0.23 for right.
  float left_half = g_state.mouse_steering > 0.0f ? g_state.mouse_steering : 0.0f;
  float right_half = g_state.mouse_steering < 0.0f ? -g_state.mouse_steering : 0.0f;
  // Comes before the loop, which reads the axis values and button states that this poll stores.
  if (g_state.joystick_bound) event_poll_joystick();
  for (int i = 0; i < ACTION_COUNT; ++i) {
    const ActionBinding& b = g_state.bindings[i];
    float& value = g_state.values[i];
    switch (b.type) {
      case BIND_UNASSIGNED: break;
      case BIND_KEY:
        // A key gives 0 or 1 and nothing between; press-once keys are left to event_dispatch_raw.
        if (b.held)
          value = rawevent_key_down(b.value) || rawevent_key_latched(b.value) ? 1.0f : 0.0f;
        break;
      case BIND_MOUSE_BUTTON:
        if (b.held)
          value = rawevent_button_down(b.value) || rawevent_button_latched(b.value) ? 1.0f : 0.0f;
        break;
      case BIND_MOUSE_STEERING:
        value = i == ACTION_TURNLEFT ? left_half : i == ACTION_TURNRIGHT ? right_half : 0.0f;
        break;
      case BIND_JOY_BUTTON:
        if (b.held) {
          value = g_state.joy_current[b.source] ? 1.0f : 0.0f;
        } else if (g_state.joy_pressed[b.source]) {
          fire(i);
        }
        break;
      case BIND_JOY_AXIS: value = axis_value(i, b); break;
      default: ETRACE_FATAL("invalid action type %d", b.type);
    }
  }
  // Runs after the loop so that it sees this update's turn values. It caps them and does not halve
  // them: 0.8 becomes 0.5, but 0.3 stays 0.3.
  if (g_state.values[ACTION_HALFLOCK] > 0.5f) {
    for (int i : {ACTION_TURNLEFT, ACTION_TURNRIGHT})
      if (g_state.values[i] > 0.5f) g_state.values[i] = 0.5f;
  }
}

void event_get_controls(ControlSample* sample) {
  const float* v = g_state.values;
  sample->throttle = v[ACTION_ACCELERATE];
  sample->brake = v[ACTION_BRAKE];
  // Runs from -1, full right, to 1, full left; both turn keys held together cancel to 0.
  sample->steering = v[ACTION_TURNLEFT] - v[ACTION_TURNRIGHT];
  sample->handbrake = 0;
  // The casts drop fractions, so a look action bound to an axis counts only at its full value of
  // 1: 0.9 gives 0. The result is 1 for right, -1 for left and 0 for both or neither.
  sample->look_direction = int32_t(v[ACTION_LOOKRIGHT]) - int32_t(v[ACTION_LOOKLEFT]);
}

// Drops all input in progress and sets the force-feedback vector to zero. Bindings, calibration
// and the loaded settings are kept.
void event_reset() {
  g_state.mouse_steering = 0.0f;
  clear_joystick_buttons();
  for (float& v : g_state.values) v = 0.0f;
  ffjoy_set_vector(0, 0, 0);
  clear_rawevent_latches();
  clear_rawevent_state();
}

// Reports a single modifier although the values look like bits: Shift wins over Ctrl and Ctrl over
// Alt, so Shift with Ctrl gives 1, not 3.
int event_get_modifiers() {
  if (rawevent_key_down(DIK_LSHIFT) || rawevent_key_down(DIK_RSHIFT)) return 1;
  if (rawevent_key_down(DIK_LCONTROL) || rawevent_key_down(DIK_RCONTROL)) return 2;
  if (rawevent_key_down(DIK_LMENU) || rawevent_key_down(DIK_RMENU)) return 4;
  return 0;
}

namespace {
void change_view() { g_neighbours.camera_change_view(); }
void change_view_alt() { g_neighbours.camera_change_view_alt(); }
}  // namespace

// The callback pointer doubles as the enabled flag that event_camera_action_enabled reports, so
// there is no second flag to keep in step.
void event_set_camera_action(int enabled, int first) {
  g_callbacks[ACTION_CAMERAVIEW] = !enabled ? nullptr : first ? change_view : change_view_alt;
}

int event_camera_action_enabled() { return g_callbacks[ACTION_CAMERAVIEW] ? 1 : 0; }

void event_gear_up() { g_neighbours.car_gear_up(g_neighbours.player_car()); }
void event_gear_down() { g_neighbours.car_gear_down(g_neighbours.player_car()); }

void event_set_default_bindings(int set) {
  if (set < 0 || set > 2) {
    ETRACE_FATAL("invalid defaults value %d", set);
  }
  // Asking for the joystick set without a joystick leaves the present bindings untouched.
  if (set == 2 && !event_joystick_present()) return;
  for (int i = 0; i < ACTION_COUNT; ++i) {
    const DefaultBinding& d = kDefaults[set][i];
    g_state.bindings[i] = {kHeld[i], d.type, d.source, d.value};
  }
  g_state.joystick_bound = set == 2 ? 1 : 0;
  event_compute_digital_flags();
}

int event_any_unassigned() {
  for (const ActionBinding& b : g_state.bindings)
    if (b.type == BIND_UNASSIGNED) return 1;
  return 0;
}

// Does not touch joystick_bound or the digital flags; event_recompute_flags brings them up to date
// after a change.
void event_unassign(int action) {
  g_state.bindings[action] = {kHeld[action], BIND_UNASSIGNED, 0, 0};
}

// Leaves the digital flags to the caller: event_init and event_redetect_joystick recompute them
// afterwards.
void event_unbind_joystick() {
  for (int i = 0; i < ACTION_COUNT; ++i) {
    int32_t t = g_state.bindings[i].type;
    if (t == BIND_JOY_BUTTON || t == BIND_JOY_AXIS) event_unassign(i);
  }
  g_state.joystick_bound = 0;
}

// A pair counts as analogue only when both actions use mouse steering, or both use joystick axes
// and the device is not a gamepad. A mixed pair, such as a key for left and an axis for right, is
// digital.
void event_compute_digital_flags() {
  auto digital = [](int a, int b) {
    int32_t ta = g_state.bindings[a].type, tb = g_state.bindings[b].type;
    if (ta == BIND_MOUSE_STEERING && tb == BIND_MOUSE_STEERING) return 0;
    if (ta == BIND_JOY_AXIS && tb == BIND_JOY_AXIS) return joy_is_gamepad();
    return 1;
  };
  event_steering_digital = digital(ACTION_TURNLEFT, ACTION_TURNRIGHT);
  event_pedals_digital = digital(ACTION_ACCELERATE, ACTION_BRAKE);
}

void event_recompute_flags() {
  g_state.joystick_bound = 0;
  for (const ActionBinding& b : g_state.bindings)
    if (b.type == BIND_JOY_BUTTON || b.type == BIND_JOY_AXIS) g_state.joystick_bound = 1;
  event_compute_digital_flags();
}

int event_joystick_present() { return joy_count() > 0 ? 1 : 0; }

int event_joystick_axis_count() {
  int n = 0;
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) n += joy_axis_present(a);
  return n;
}

// Unlike event_poll_joystick, which keeps the bindings when a joystick is unplugged, this drops
// them when none is found.
void event_redetect_joystick() {
  if (joystick_attached()) {
    release_joysticks();
    init_joystick();
  }
  if (!event_joystick_present()) {
    event_unbind_joystick();
    event_compute_digital_flags();
  }
}

int event_force_feedback_available() {
  return event_joystick_present() && joy_has_force_feedback() ? 1 : 0;
}
// Gives 0 without a capable joystick, yet the stored preference is kept and counts again once one
// is present.
int event_get_force_feedback() {
  return event_force_feedback_available() ? g_state.use_force_feedback : 0;
}
void event_set_force_feedback(int on) { g_state.use_force_feedback = on; }
// Also needs a joystick binding: with a capable device plugged in but keyboard bindings in use,
// this is 0.
int event_force_feedback_active() {
  return g_state.joystick_bound && event_force_feedback_available() && g_state.use_force_feedback
             ? 1
             : 0;
}

// These getters index without a check, so the action or axis passed must be within its table.
ActionBinding event_get_binding(int action) { return g_state.bindings[action]; }
float event_action_value(int action) { return g_state.values[action]; }
float event_mouse_steering() { return g_state.mouse_steering; }
AxisCalibration event_get_calibration(int axis) { return g_state.calibration[axis]; }
int event_joystick_calibrated() { return g_state.joystick_calibrated; }
float event_steering_linearity() { return g_state.steering_linearity; }
float event_mouse_sensitivity() { return g_state.mouse_sensitivity; }

// Skips the range checks of load_binding, so the caller must pass a source and value that fit the
// type.
void event_test_set_binding(int action, int32_t type, int32_t source, int32_t value) {
  g_state.bindings[action] = {kHeld[action], type, source, value};
  event_recompute_flags();
}

void event_test_set_calibration(int axis, AxisCalibration calibration) {
  g_state.calibration[axis] = calibration;
}
