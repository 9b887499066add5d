// The input options pages' side of the input actions: binding texts, the
// capture of a new binding and the joystick calibration.
#include <cstdio>

#include "devices/event.h"
#include "devices/event_internal.h"
#include "devices/joy.h"
#include "platform/window.h"

namespace {

constexpr float kCaptureTravel = 0.5f;  // share of the travel that binds an axis
constexpr float kPedalEnd = 0.1f;       // a centre this close to one end measures from it
constexpr float kCalibrationStart = 10000000.0f;

char g_text[64];

// The calibration as it stood when the page opened, and whether a sample
// has been taken since.
AxisCalibration g_saved_calibration[JOY_AXIS_COUNT];
bool g_calibrating = false;
bool g_calibration_sampled = false;

bool same_axis(const ActionBinding& b, int axis) {
  return b.type == BIND_JOY_AXIS && b.source == axis;
}

void bind(int action, int32_t type, int32_t source, int32_t value) {
  ActionBinding& b = event_state().bindings[action];
  b.type = type;
  b.source = source;
  b.value = value;
}

// Binds `action` to the axis and keeps the other bindings of that axis sound.
void bind_axis(int action, int axis, int direction) {
  ActionBinding* all = event_state().bindings;
  bind(action, BIND_JOY_AXIS, axis, direction);
  int partner = -1;  // the action that may share the axis
  if (action == ACTION_TURNLEFT || action == ACTION_TURNRIGHT) {
    partner = action == ACTION_TURNLEFT ? ACTION_TURNRIGHT : ACTION_TURNLEFT;
    bind(partner, BIND_JOY_AXIS, axis, -direction);
  } else if (action == ACTION_ACCELERATE || action == ACTION_BRAKE) {
    partner = action == ACTION_ACCELERATE ? ACTION_BRAKE : ACTION_ACCELERATE;
    // One axis may carry both pedals, in opposite directions.
    if (same_axis(all[partner], axis) && all[partner].value == direction) event_unassign(partner);
  }
  for (int i = 0; i < ACTION_COUNT; ++i) {
    if (i == action || i == partner) continue;
    if (same_axis(all[i], axis)) event_unassign(i);
  }
}

// Looks for an axis moved more than half-way from its centre: towards the
// minimum first, then towards the maximum. True when one binds the action.
bool capture_axis(int action) {
  const EventState& s = event_state();
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) {
    const AxisCalibration& c = s.calibration[a];
    float v = s.joy_readings[a];
    if (c.minimum != c.centre && (c.centre - v) / (c.centre - c.minimum) > kCaptureTravel) {
      bind_axis(action, a, -1);
      return true;
    }
    if (c.maximum != c.centre && (v - c.centre) / (c.maximum - c.centre) > kCaptureTravel) {
      bind_axis(action, a, 1);
      return true;
    }
  }
  return false;
}

// Mouse steering is bound to both turn actions or to neither.
void pair_mouse_steering() {
  ActionBinding* b = event_state().bindings;
  if (b[ACTION_TURNLEFT].type == BIND_MOUSE_STEERING &&
      b[ACTION_TURNRIGHT].type != BIND_MOUSE_STEERING)
    event_unassign(ACTION_TURNLEFT);
  if (b[ACTION_TURNRIGHT].type == BIND_MOUSE_STEERING &&
      b[ACTION_TURNLEFT].type != BIND_MOUSE_STEERING)
    event_unassign(ACTION_TURNRIGHT);
}

void unassign_others(int action, int32_t type, int32_t source, int32_t value) {
  const ActionBinding* all = event_state().bindings;
  for (int i = 0; i < ACTION_COUNT; ++i)
    if (i != action && all[i].type == type && all[i].source == source && all[i].value == value)
      event_unassign(i);
}

enum class Capture { Waiting, Done };

Capture capture_raw(int action, const RawEvent& e) {
  if (e.kind == RAW_KEY_DOWN) {
    if (e.value == DIK_ESCAPE) return Capture::Done;
    if (e.value == DIK_LWIN || e.value == DIK_RWIN || e.value == DIK_F4) return Capture::Waiting;
    bind(action, BIND_KEY, RAW_KEY_DOWN, e.value);
    unassign_others(action, BIND_KEY, RAW_KEY_DOWN, e.value);
    return Capture::Done;
  }
  if (e.kind == RAW_BUTTON_DOWN) {
    bind(action, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, e.value);
    unassign_others(action, BIND_MOUSE_BUTTON, RAW_BUTTON_DOWN, e.value);
    return Capture::Done;
  }
  return Capture::Waiting;
}

Capture capture_joystick(int action) {
  if (!event_joystick_present()) return Capture::Waiting;
  event_poll_joystick();
  const EventState& s = event_state();
  for (int b = 0; b < JOY_BUTTON_COUNT; ++b) {
    if (!s.joy_pressed[b]) continue;
    bind(action, BIND_JOY_BUTTON, b, 0);
    unassign_others(action, BIND_JOY_BUTTON, b, 0);
    return Capture::Done;
  }
  if (s.bindings[action].held && capture_axis(action)) return Capture::Done;
  return Capture::Waiting;
}

}  // namespace

bool event_pump_messages() {
  plat::Message msg;
  while (plat::msg_peek(&msg)) {
    if (!plat::msg_get(&msg)) {
      // Leave through the main loop's shutdown, which sees the quit again.
      plat::msg_post_quit(int(msg.wparam));
      return true;
    }
    plat::msg_translate(msg);
    plat::msg_dispatch(msg);
  }
  return false;
}

const char* event_binding_text(int action) {
  const ActionBinding& b = event_state().bindings[action];
  switch (b.type) {
    case BIND_UNASSIGNED: std::snprintf(g_text, sizeof g_text, "Unassigned"); break;
    case BIND_KEY: std::snprintf(g_text, sizeof g_text, "%s", rawevent_key_name(b.value)); break;
    case BIND_MOUSE_BUTTON:
      std::snprintf(g_text, sizeof g_text, "%s", rawevent_button_name(b.value));
      break;
    case BIND_MOUSE_STEERING: std::snprintf(g_text, sizeof g_text, "Mouse"); break;
    case BIND_JOY_BUTTON:
      std::snprintf(g_text, sizeof g_text, "Joystick Button %d", b.source + 1);
      break;
    case BIND_JOY_AXIS: {
      int ordinal = 1;  // among the axes the joystick has
      for (int a = 0; a < b.source && a < JOY_AXIS_COUNT; ++a) ordinal += joy_axis_present(a);
      const char* mark = b.value == -1 ? " <" : b.value == 1 ? " >" : " !";
      std::snprintf(g_text, sizeof g_text, "Joystick Axis %d%s", ordinal, mark);
      break;
    }
    default: g_text[0] = '\0'; break;
  }
  return g_text;
}

int event_capture_binding(int action, void (*frame_function)()) {
  event_reset();
  while (event_next_raw()) {
  }
  for (bool done = false; !done;) {
    if (frame_function) frame_function();
    if (event_pump_messages()) break;
    if (const RawEvent* e = event_next_raw()) {
      if (capture_raw(action, *e) == Capture::Done) break;
    }
    done = capture_joystick(action) == Capture::Done;
  }
  pair_mouse_steering();
  event_recompute_flags();
  return joy_is_gamepad();
}

void event_calibration_begin() {
  event_reset();
  EventState& s = event_state();
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) {
    g_saved_calibration[a] = s.calibration[a];
    s.calibration[a].minimum = kCalibrationStart;
    s.calibration[a].maximum = -kCalibrationStart;
  }
  g_calibrating = true;
  g_calibration_sampled = false;
}

int event_calibration_sample(float* minimum, float* maximum, float* current) {
  EventState& s = event_state();
  event_poll_joystick();
  g_calibration_sampled = true;
  int n = 0;
  for (int a = 0; a < JOY_AXIS_COUNT; ++a) {
    AxisCalibration& c = s.calibration[a];
    float v = s.joy_readings[a];
    c.centre = v;
    if (v < c.minimum) c.minimum = v;
    if (v > c.maximum) c.maximum = v;
    if (!joy_axis_present(a)) continue;
    minimum[n] = c.minimum;
    maximum[n] = c.maximum;
    current[n] = v;
    ++n;
  }
  for (int b = 0; b < JOY_BUTTON_COUNT; ++b) {
    if (!s.joy_pressed[b]) continue;
    // Wait for the release, so the page the press leads to does not see it.
    while (s.joy_current[b] && event_joystick_present()) {
      if (event_pump_messages()) break;
      event_poll_joystick();
    }
    return 1;
  }
  while (const RawEvent* e = event_next_raw())
    if (e->kind == RAW_KEY_DOWN) return 1;
  return 0;
}

void event_calibration_end() {
  EventState& s = event_state();
  if (!g_calibrating) return;
  g_calibrating = false;
  if (!g_calibration_sampled) {
    // Left without a sample: the old calibration stands.
    for (int a = 0; a < JOY_AXIS_COUNT; ++a) s.calibration[a] = g_saved_calibration[a];
    return;
  }
  for (AxisCalibration& c : s.calibration) {
    if (c.minimum == c.maximum) continue;
    float range = c.maximum - c.minimum;
    if ((c.centre - c.minimum) / range < kPedalEnd) {
      c.centre = c.minimum;
    } else if ((c.maximum - c.centre) / range < kPedalEnd) {
      c.centre = c.maximum;
    }
  }
  s.joystick_calibrated = 1;
}
